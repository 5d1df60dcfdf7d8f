#include "qm-core/unicode.h"

namespace qm {
namespace {

#include "qm-core/unicode_tables.inc"

}  // namespace

bool is_unicode_white_space(char32_t c) { return in_unicode_ranges(kWhiteSpace, c); }

bool is_unicode_alphabetic(char32_t c) { return in_unicode_ranges(kAlphabetic, c); }

bool is_unicode_numeric(char32_t c) { return in_unicode_ranges(kNumeric, c); }

}  // namespace qm
