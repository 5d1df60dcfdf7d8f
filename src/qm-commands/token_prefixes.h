// The fixed prefixes of the service's secrets: every API token begins with
// `kApiTokenPrefix`, every enrollment token with `kEnrollmentTokenPrefix`.
#pragma once

#include <string_view>

namespace qm {

inline constexpr std::string_view kApiTokenPrefix = "qmt_";
inline constexpr std::string_view kEnrollmentTokenPrefix = "qme_";

}  // namespace qm
