// The real MIB modules the tests read: the net-snmp set copied into
// tests/data/mib/net-snmp.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qm-mib/mib_set.h"

namespace qm {

inline std::filesystem::path net_snmp_mib_dir() { return std::filesystem::path(QM_TEST_DATA) / "mib" / "net-snmp"; }

// Every *.txt module of a directory, in name order, labelled by file name.
std::vector<MibFile> read_mib_dir(const std::filesystem::path& dir);
// One module of that set.
MibFile read_test_mib(const std::string& name);
// The first object of that name, or nullptr.
const MibObject* find_object(const MibSet& set, std::string_view name);

}  // namespace qm
