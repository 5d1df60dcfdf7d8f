// The real MIB modules the tests read: copies in tests/data/mib and the
// whole net-snmp set of the shared fixtures.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qm-mib/mib_set.h"

namespace qm {

inline std::filesystem::path net_snmp_mib_dir() {
  return std::filesystem::path(QM_SHARED_FIXTURES) / "mib" / "net-snmp";
}

// Every *.txt module of a directory, in name order, labelled by file name.
std::vector<MibFile> read_mib_dir(const std::filesystem::path& dir);
// One file of tests/data/mib.
MibFile read_test_mib(const std::string& name);
// The first object of that name, or nullptr.
const MibObject* find_object(const MibSet& set, std::string_view name);

}  // namespace qm
