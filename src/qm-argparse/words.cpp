#include "qm-argparse/words.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "qm-core/text.h"

namespace qm::argparse_detail {

namespace {

size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

const std::vector<std::string>& no_values() {
  static const std::vector<std::string> none;
  return none;
}

std::string kebab(std::string_view id) {
  std::string out(id);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::optional<std::string> closest(std::string_view given, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  size_t best_distance = kUnbounded;
  size_t allowed = std::max<size_t>(1, given.size() / 3);
  for (const auto& c : candidates) {
    // The distance is at least the difference in length: skipping those
    // keeps a huge typed word from costing a full distance per candidate.
    if (given.size() > c.size() + allowed || c.size() > given.size() + allowed) continue;
    if (equals_ignoring_ascii_case(given, c)) return c;
    size_t d = edit_distance(given, c);
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  if (best && best_distance <= allowed) return best;
  return std::nullopt;
}

[[noreturn]] void programming_error(std::string_view what, std::string_view id) {
  std::fprintf(stderr, "quillctl: internal error: %.*s `%.*s`\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(id.size()), id.data());
  std::abort();
}

}  // namespace qm::argparse_detail
