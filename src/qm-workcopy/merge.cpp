#include "qm-workcopy/merge.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace qm {
namespace {

void end_with_newline(std::string& out) {
  if (!out.empty() && out.back() != '\n') out += '\n';
}

void append_lines(std::string& out, const Lines& lines) {
  for (auto line : lines) out += line;
}

void append_base(std::string& out, const Lines& base, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) out += base[i];
  end_with_newline(out);
}

void append_conflict(std::string& out, const Lines& ours, const Lines& theirs, std::string_view label_ours,
                     std::string_view label_theirs) {
  out += fmt::format("<<<<<<< {}\n", label_ours);
  append_lines(out, ours);
  end_with_newline(out);
  out += "=======\n";
  append_lines(out, theirs);
  end_with_newline(out);
  out += fmt::format(">>>>>>> {}\n", label_theirs);
}

bool ends_with_newline(std::string_view text) { return !text.empty() && text.back() == '\n'; }

}  // namespace

std::vector<MergeHunk> merge3_hunks(const Lines& base, const Lines& side) {
  std::vector<MergeHunk> hunks;
  for (const DiffOp& op : diff_lines(base, side)) {
    if (op.tag == DiffTag::Equal) continue;
    Lines lines(side.begin() + static_cast<ptrdiff_t>(op.new_start), side.begin() + static_cast<ptrdiff_t>(op.new_end));
    if (!hunks.empty() && hunks.back().end == op.old_start) {
      MergeHunk& previous = hunks.back();
      previous.lines.insert(previous.lines.end(), lines.begin(), lines.end());
      previous.end = op.old_end;
    } else {
      hunks.push_back({op.old_start, op.old_end, std::move(lines)});
    }
  }
  return hunks;
}

Lines merge3_apply(const Lines& base, size_t start, size_t end, std::span<const MergeHunk> hunks) {
  Lines out;
  size_t at = start;
  for (const MergeHunk& hunk : hunks) {
    out.insert(out.end(), base.begin() + static_cast<ptrdiff_t>(at), base.begin() + static_cast<ptrdiff_t>(hunk.start));
    out.insert(out.end(), hunk.lines.begin(), hunk.lines.end());
    at = hunk.end;
  }
  out.insert(out.end(), base.begin() + static_cast<ptrdiff_t>(at), base.begin() + static_cast<ptrdiff_t>(end));
  return out;
}

MergeResult merge3(std::string_view base, std::string_view ours, std::string_view theirs, std::string_view label_ours,
                   std::string_view label_theirs) {
  if (ours == theirs || theirs == base) return {std::string(ours), 0};
  if (ours == base) return {std::string(theirs), 0};

  const Lines base_lines = split_lines_lf(base);
  const std::vector<MergeHunk> ours_hunks = merge3_hunks(base_lines, split_lines_lf(ours));
  const std::vector<MergeHunk> theirs_hunks = merge3_hunks(base_lines, split_lines_lf(theirs));

  MergeResult result;
  std::string& out = result.text;
  size_t pos = 0;
  size_t oi = 0, ti = 0;
  while (oi < ours_hunks.size() || ti < theirs_hunks.size()) {
    const size_t o_first = oi, t_first = ti;
    const bool seed_ours =
        ti == theirs_hunks.size() || (oi < ours_hunks.size() && ours_hunks[oi].start <= theirs_hunks[ti].start);
    const MergeHunk& seed = seed_ours ? ours_hunks[oi++] : theirs_hunks[ti++];
    const size_t region_start = seed.start;
    size_t region_end = seed.end;
    // Hunks that begin inside the region or right where it ends join it, so
    // changes that merely touch are decided together.
    for (bool grew = true; grew;) {
      grew = false;
      for (; oi < ours_hunks.size() && ours_hunks[oi].start <= region_end; ++oi, grew = true) {
        region_end = std::max(region_end, ours_hunks[oi].end);
      }
      for (; ti < theirs_hunks.size() && theirs_hunks[ti].start <= region_end; ++ti, grew = true) {
        region_end = std::max(region_end, theirs_hunks[ti].end);
      }
    }
    append_base(out, base_lines, pos, region_start);

    const std::span<const MergeHunk> ours_region(ours_hunks.data() + o_first, oi - o_first);
    const std::span<const MergeHunk> theirs_region(theirs_hunks.data() + t_first, ti - t_first);
    const Lines ours_side = merge3_apply(base_lines, region_start, region_end, ours_region);
    const Lines theirs_side = merge3_apply(base_lines, region_start, region_end, theirs_region);
    if (theirs_region.empty() || ours_side == theirs_side) {
      append_lines(out, ours_side);
      end_with_newline(out);
    } else if (!ours_region.empty()) {
      append_conflict(out, ours_side, theirs_side, label_ours, label_theirs);
      ++result.conflicts;
    } else {
      append_lines(out, theirs_side);
      end_with_newline(out);
    }
    pos = region_end;
  }
  append_base(out, base_lines, pos, base_lines.size());

  if (!ends_with_newline(base) && !ends_with_newline(ours) && !ends_with_newline(theirs) && result.conflicts == 0 &&
      ends_with_newline(out)) {
    out.pop_back();
  }
  return result;
}

RebaseResult rebase_working_copy(const SpecFiles& base, const SpecFiles& working, const SpecFiles& incoming,
                                 int64_t revision, const SameContent& same) {
  std::set<std::string_view> paths;
  for (const auto* files : {&base, &working, &incoming}) {
    for (const auto& entry : *files) paths.insert(entry.first);
  }
  auto lookup = [](const SpecFiles& files, std::string_view path) -> const std::string* {
    auto it = files.find(std::string(path));
    return it == files.end() ? nullptr : &it->second;
  };
  const std::string theirs_label = fmt::format("r{}", revision);

  RebaseResult result;
  for (std::string_view path : paths) {
    const std::string* b = lookup(base, path);
    const std::string* w = lookup(working, path);
    const std::string* i = lookup(incoming, path);
    const std::string key(path);

    auto take_incoming = [&] {
      if (!(w && *w == *i)) result.changes[key] = *i;
    };
    auto merge = [&](std::string_view base_text) {
      MergeResult merged = merge3(base_text, *w, *i, kWorkingCopyLabel, theirs_label);
      if (merged.conflicts > 0) result.conflicts.push_back(key);
      if (merged.text != *w) result.changes[key] = std::move(merged.text);
    };
    auto delete_conflict = [&](const std::string* ours, const std::string* theirs) {
      auto side = [](const std::string* text) {
        if (!text) return std::string(kDeletedPlaceholder);
        std::string out = *text;
        if (!ends_with_newline(out)) out += '\n';
        return out;
      };
      result.changes[key] = fmt::format("<<<<<<< {}\n{}=======\n{}>>>>>>> {}\n", kWorkingCopyLabel, side(ours),
                                        side(theirs), theirs_label);
      result.conflicts.push_back(key);
    };

    if (b) {
      if (w && same(path, *w, *b)) {
        if (i) {
          take_incoming();
        } else {
          result.changes[key] = std::nullopt;
        }
      } else if (w) {
        if (!i) {
          delete_conflict(w, nullptr);
        } else if (*i != *b && *i != *w) {
          merge(*b);
        }
      } else if (i && *i != *b) {
        delete_conflict(nullptr, i);
      }
    } else if (i) {
      if (!w) {
        take_incoming();
      } else if (*i != *w) {
        merge(std::string_view());
      }
    }
  }
  return result;
}

}  // namespace qm
