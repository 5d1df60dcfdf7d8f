#include "qm-workcopy/line_diff.h"

#include <cstdint>
#include <unordered_map>

namespace qm {

Lines split_lines_lf(std::string_view text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

Lines split_lines(std::string_view text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      end = text.size();
    } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

namespace {

// Myers' linear-space refinement: find a point on a shortest edit path
// half-way through it (the forward and backward searches meet there), then
// solve the two halves on their own. Memory stays linear in the input, and
// each level of the recursion halves the edit distance left to find.
class MyersDiff {
 public:
  MyersDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<bool>& a_changed,
            std::vector<bool>& b_changed)
      : a_(a), b_(b), a_changed_(a_changed), b_changed_(b_changed) {}

  void compare(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
    while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
    if (a0 == a1 || b0 == b1) {
      mark(a0, a1, b0, b1);
      return;
    }
    int64_t x = 0;
    int64_t y = 0;
    if (!middle(a0, a1, b0, b1, x, y)) {
      mark(a0, a1, b0, b1);
      return;
    }
    compare(a0, x, b0, y);
    compare(x, a1, y, b1);
  }

 private:
  void mark(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    for (int64_t i = a0; i < a1; ++i) a_changed_[i] = true;
    for (int64_t j = b0; j < b1; ++j) b_changed_[j] = true;
  }

  // Finds where the forward search from the start and the backward search
  // from the end of the box [a0, a1) x [b0, b1) first overlap.
  bool middle(int64_t a0, int64_t a1, int64_t b0, int64_t b1, int64_t& split_x, int64_t& split_y) {
    const uint32_t* a = a_.data() + a0;
    const uint32_t* b = b_.data() + b0;
    const int64_t n = a1 - a0;
    const int64_t m = b1 - b0;
    const int64_t max_d = (n + m + 1) / 2;
    const int64_t offset = max_d + 1;
    const size_t length = static_cast<size_t>(2 * max_d + 3);
    forward_.assign(length, -1);
    backward_.assign(length, -1);
    forward_[offset + 1] = 0;
    backward_[offset + 1] = 0;
    const int64_t delta = n - m;
    const bool front = (delta & 1) != 0;
    int64_t k1_start = 0, k1_end = 0, k2_start = 0, k2_end = 0;
    for (int64_t d = 0; d < max_d; ++d) {
      for (int64_t k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
        const int64_t i1 = offset + k1;
        int64_t x1 =
            (k1 == -d || (k1 != d && forward_[i1 - 1] < forward_[i1 + 1])) ? forward_[i1 + 1] : forward_[i1 - 1] + 1;
        int64_t y1 = x1 - k1;
        while (x1 < n && y1 < m && a[x1] == b[y1]) ++x1, ++y1;
        forward_[i1] = x1;
        if (x1 > n) {
          k1_end += 2;
        } else if (y1 > m) {
          k1_start += 2;
        } else if (front) {
          const int64_t i2 = offset + delta - k1;
          if (i2 >= 0 && i2 < static_cast<int64_t>(length) && backward_[i2] != -1 && x1 >= n - backward_[i2]) {
            split_x = a0 + x1;
            split_y = b0 + y1;
            return true;
          }
        }
      }
      for (int64_t k2 = -d + k2_start; k2 <= d - k2_end; k2 += 2) {
        const int64_t i2 = offset + k2;
        int64_t x2 = (k2 == -d || (k2 != d && backward_[i2 - 1] < backward_[i2 + 1])) ? backward_[i2 + 1]
                                                                                      : backward_[i2 - 1] + 1;
        int64_t y2 = x2 - k2;
        while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1]) ++x2, ++y2;
        backward_[i2] = x2;
        if (x2 > n) {
          k2_end += 2;
        } else if (y2 > m) {
          k2_start += 2;
        } else if (!front) {
          const int64_t i1 = offset + delta - k2;
          if (i1 >= 0 && i1 < static_cast<int64_t>(length) && forward_[i1] != -1) {
            const int64_t x1 = forward_[i1];
            const int64_t y1 = x1 - (i1 - offset);
            if (x1 >= n - x2) {
              split_x = a0 + x1;
              split_y = b0 + y1;
              return true;
            }
          }
        }
      }
    }
    return false;
  }

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  std::vector<bool>& a_changed_;
  std::vector<bool>& b_changed_;
  std::vector<int64_t> forward_;
  std::vector<int64_t> backward_;
};

// A line that occurs only on one side can be in no common subsequence, so
// leaving such lines out before the search keeps the script shortest while
// most edits (new or rewritten lines) then cost nothing to find.
struct Reduced {
  std::vector<uint32_t> ids;
  std::vector<size_t> origin;  // index in the full list of each kept line
};

Reduced keep_shared(const std::vector<uint32_t>& ids, const std::vector<uint32_t>& other_counts,
                    std::vector<bool>& changed) {
  Reduced kept;
  kept.ids.reserve(ids.size());
  kept.origin.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (other_counts[ids[i]] == 0) {
      changed[i] = true;
    } else {
      kept.ids.push_back(ids[i]);
      kept.origin.push_back(i);
    }
  }
  return kept;
}

}  // namespace

std::vector<DiffOp> diff_lines(const Lines& old_lines, const Lines& new_lines) {
  std::unordered_map<std::string_view, uint32_t> intern;
  intern.reserve(old_lines.size() + new_lines.size());
  auto ids_of = [&](const Lines& lines) {
    std::vector<uint32_t> ids;
    ids.reserve(lines.size());
    for (auto line : lines) ids.push_back(intern.try_emplace(line, static_cast<uint32_t>(intern.size())).first->second);
    return ids;
  };
  const std::vector<uint32_t> a = ids_of(old_lines);
  const std::vector<uint32_t> b = ids_of(new_lines);

  std::vector<uint32_t> a_counts(intern.size(), 0), b_counts(intern.size(), 0);
  for (auto id : a) ++a_counts[id];
  for (auto id : b) ++b_counts[id];

  std::vector<bool> a_changed(a.size(), false), b_changed(b.size(), false);
  const Reduced ra = keep_shared(a, b_counts, a_changed);
  const Reduced rb = keep_shared(b, a_counts, b_changed);
  std::vector<bool> ra_changed(ra.ids.size(), false), rb_changed(rb.ids.size(), false);
  MyersDiff(ra.ids, rb.ids, ra_changed, rb_changed)
      .compare(0, static_cast<int64_t>(ra.ids.size()), 0, static_cast<int64_t>(rb.ids.size()));
  for (size_t i = 0; i < ra_changed.size(); ++i) {
    if (ra_changed[i]) a_changed[ra.origin[i]] = true;
  }
  for (size_t j = 0; j < rb_changed.size(); ++j) {
    if (rb_changed[j]) b_changed[rb.origin[j]] = true;
  }

  // The unchanged lines of both sides pair up in order; whatever lies
  // between two pairs is one change block.
  std::vector<DiffOp> ops;
  size_t i = 0, j = 0;
  const size_t n = a.size(), m = b.size();
  while (i < n || j < m) {
    const size_t i0 = i, j0 = j;
    if (i < n && j < m && !a_changed[i] && !b_changed[j]) {
      while (i < n && j < m && !a_changed[i] && !b_changed[j]) ++i, ++j;
      ops.push_back({DiffTag::Equal, i0, i, j0, j});
      continue;
    }
    while (i < n && a_changed[i]) ++i;
    while (j < m && b_changed[j]) ++j;
    if (i == i0 && j == j0) {
      // Unpaired unchanged lines cannot occur; should they, the rest is one
      // change rather than an endless loop.
      i = n;
      j = m;
    }
    const DiffTag tag = i == i0 ? DiffTag::Insert : j == j0 ? DiffTag::Delete : DiffTag::Replace;
    ops.push_back({tag, i0, i, j0, j});
  }
  return ops;
}

}  // namespace qm
