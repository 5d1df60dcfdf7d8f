#include "qm-workcopy/diff_output.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qm-core/text.h"
#include "qm-workcopy/line_diff.h"

namespace qm {
namespace {

constexpr size_t kContext = 3;

std::vector<std::vector<DiffOp>> group_hunks(std::vector<DiffOp> ops) {
  std::vector<std::vector<DiffOp>> hunks;
  if (std::none_of(ops.begin(), ops.end(), [](const DiffOp& op) { return op.tag != DiffTag::Equal; })) return hunks;
  // Leading and trailing unchanged lines are cut down to the context.
  if (DiffOp& first = ops.front(); first.tag == DiffTag::Equal && first.old_end - first.old_start > kContext) {
    const size_t cut = first.old_end - first.old_start - kContext;
    first.old_start += cut;
    first.new_start += cut;
  }
  if (DiffOp& last = ops.back(); last.tag == DiffTag::Equal && last.old_end - last.old_start > kContext) {
    const size_t cut = last.old_end - last.old_start - kContext;
    last.old_end -= cut;
    last.new_end -= cut;
  }
  std::vector<DiffOp> hunk;
  for (const DiffOp& op : ops) {
    if (op.tag == DiffTag::Equal && op.old_end - op.old_start > 2 * kContext) {
      // A long unchanged run closes the hunk after its first lines and
      // opens the next one with its last lines.
      hunk.push_back({DiffTag::Equal, op.old_start, op.old_start + kContext, op.new_start, op.new_start + kContext});
      hunks.push_back(std::move(hunk));
      hunk = {{DiffTag::Equal, op.old_end - kContext, op.old_end, op.new_end - kContext, op.new_end}};
    } else {
      hunk.push_back(op);
    }
  }
  if (!(hunk.size() == 1 && hunk.front().tag == DiffTag::Equal)) hunks.push_back(std::move(hunk));
  return hunks;
}

std::string range_text(size_t start, size_t count) {
  if (count == 1) return fmt::format("{}", start + 1);
  if (count == 0) return fmt::format("{},0", start);
  return fmt::format("{},{}", start + 1, count);
}

void append_line(std::string& out, char tag, std::string_view line) {
  out += tag;
  out += line;
  if (line.empty() || (line.back() != '\n' && line.back() != '\r')) out += "\n\\ No newline at end of file\n";
}

// The text without its trailing Unicode white space.
std::string trim_end_white_space(std::string_view text) {
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char ch = decode_utf8(text, pos);
    pos += ch.length;
    if (!is_white_space(ch.value)) end = pos;
  }
  return std::string(text.substr(0, end));
}

// Removed and added lines of one change block, trimmed.
using Replacement = std::pair<std::vector<std::string>, std::vector<std::string>>;

}  // namespace

std::string_view classify_change(const SpecFiles& base, std::string_view path,
                                 const std::optional<std::string>& change) {
  if (base.find(std::string(path)) == base.end()) return "added";
  if (!change) return "deleted";
  return "modified";
}

std::string unified_diff(std::string_view path, std::string_view old_text, std::string_view new_text) {
  const Lines old_lines = split_lines(old_text);
  const Lines new_lines = split_lines(new_text);
  const auto hunks = group_hunks(diff_lines(old_lines, new_lines));
  if (hunks.empty()) return {};
  std::string out = fmt::format("--- a/{}\n+++ b/{}\n", path, path);
  for (const auto& hunk : hunks) {
    const DiffOp& first = hunk.front();
    const DiffOp& last = hunk.back();
    out += fmt::format("@@ -{} +{} @@\n", range_text(first.old_start, last.old_end - first.old_start),
                       range_text(first.new_start, last.new_end - first.new_start));
    for (const DiffOp& op : hunk) {
      if (op.tag == DiffTag::Equal) {
        for (size_t i = op.old_start; i < op.old_end; ++i) append_line(out, ' ', old_lines[i]);
        continue;
      }
      for (size_t i = op.old_start; i < op.old_end; ++i) append_line(out, '-', old_lines[i]);
      for (size_t j = op.new_start; j < op.new_end; ++j) append_line(out, '+', new_lines[j]);
    }
  }
  return out;
}

std::string diff_stat(const SpecFiles& base, const WorkingChanges& changes) {
  std::map<Replacement, std::set<std::string>> replacements;
  std::string files;
  for (const auto& [path, change] : changes) {
    const auto in_base = base.find(path);
    const std::string_view old_text = in_base == base.end() ? std::string_view() : std::string_view(in_base->second);
    const std::string_view new_text = change ? std::string_view(*change) : std::string_view();
    const Lines old_lines = split_lines(old_text);
    const Lines new_lines = split_lines(new_text);
    uint32_t inserted = 0, deleted = 0;
    for (const DiffOp& op : diff_lines(old_lines, new_lines)) {
      if (op.tag == DiffTag::Equal) continue;
      Replacement key;
      for (size_t i = op.old_start; i < op.old_end; ++i) key.first.push_back(trim_end_white_space(old_lines[i]));
      for (size_t j = op.new_start; j < op.new_end; ++j) key.second.push_back(trim_end_white_space(new_lines[j]));
      deleted += static_cast<uint32_t>(op.old_end - op.old_start);
      inserted += static_cast<uint32_t>(op.new_end - op.new_start);
      replacements[std::move(key)].insert(path);
    }
    const char* label = !change ? " (deleted)" : in_base == base.end() ? " (added)" : "";
    if (!files.empty()) files += '\n';
    files += fmt::format(" {} | +{} -{}{}", path, inserted, deleted, label);
  }
  std::string out = std::move(files);
  if (!out.empty()) out += '\n';
  out += fmt::format(" {} file(s) changed\n", changes.size());
  bool heading = false;
  for (const auto& [key, paths] : replacements) {
    if (paths.size() < 2) continue;
    if (!heading) out += "repeated replacements:\n";
    heading = true;
    out += fmt::format(" {} files:\n", paths.size());
    for (const auto& line : key.first) out += fmt::format("   -{}\n", line);
    for (const auto& line : key.second) out += fmt::format("   +{}\n", line);
  }
  return out;
}

}  // namespace qm
