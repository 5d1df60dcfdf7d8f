#include "qm-workcopy/stat_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "qm-core/file.h"
#include "qm-core/io.h"
#include "qm-core/temp_name.h"
#include "qm-workcopy/tree.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kIndexFile = "stat-index";
constexpr std::string_view kIndexHeader = "quillctl stat index 2";
// Longer than the coarse clock the kernel stamps files with.
constexpr uint64_t kRacyMarginNs = 100'000'000;

struct CleanEntry {
  SpecFileStat work;
  SpecFileStat base;
};
using CleanEntries = std::map<std::string, CleanEntry, std::less<>>;

uint64_t now_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

bool read_number(std::string_view& line, uint64_t& out) {
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), out);
  if (error != std::errc() || end == line.data() + line.size() || *end != ' ') return false;
  line.remove_prefix(static_cast<size_t>(end - line.data()) + 1);
  return true;
}

// The entries of the index text; none at all when any line is not one.
CleanEntries parse_index(std::string_view text) {
  CleanEntries entries;
  if (!text.starts_with(kIndexHeader) || text.size() == kIndexHeader.size() || text[kIndexHeader.size()] != '\n')
    return entries;
  text.remove_prefix(kIndexHeader.size() + 1);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    CleanEntry e;
    auto read_stat = [&line](SpecFileStat& stat) {
      return read_number(line, stat.size) && read_number(line, stat.mtime_ns) && read_number(line, stat.ctime_ns) &&
             read_number(line, stat.inode) && read_number(line, stat.device);
    };
    if (!read_stat(e.work) || !read_stat(e.base) || line.empty()) return {};
    entries.emplace(std::string(line), e);
  }
  return entries;
}

std::string index_text(const CleanEntries& entries) {
  std::string text = std::string(kIndexHeader) + "\n";
  for (const auto& [path, e] : entries) {
    text +=
        fmt::format("{} {} {} {} {} {} {} {} {} {} {}\n", e.work.size, e.work.mtime_ns, e.work.ctime_ns, e.work.inode,
                    e.work.device, e.base.size, e.base.mtime_ns, e.base.ctime_ns, e.base.inode, e.base.device, path);
  }
  return text;
}

// Written whole or not at all; a store the command may not write to keeps
// the old index.
void write_index(const fs::path& root, const CleanEntries& entries) {
  const fs::path store = root / kWorkingCopyDir;
  const fs::path temp = store / temporary_file_name();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string text = index_text(entries);
  const bool ok = FdWriter(fd).write_all(text).ok();
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), (store / kIndexFile).c_str()) != 0) ::unlink(temp.c_str());
}

// Whether a comparison made now may be recorded: the file was not written
// within the clock's granularity of now.
bool settled(const SpecFileStat& stat, uint64_t now) {
  return stat.mtime_ns + kRacyMarginNs < now && stat.ctime_ns + kRacyMarginNs < now;
}

}  // namespace

Result<ChangedTrees> read_changed_trees(const WorkingCopy& copy) {
  const uint64_t started = now_ns();
  QM_TRY_ASSIGN(const auto work_stats, stat_spec_tree(copy.root));
  QM_TRY_ASSIGN(const auto base_stats, stat_spec_tree(base_directory(copy.root)));
  const fs::path index_path = copy.root / kWorkingCopyDir / kIndexFile;
  auto index_text_read = read_file_if_exists(index_path, ReadLimit{64u << 20, true});
  const CleanEntries old = index_text_read.ok() && *index_text_read ? parse_index(**index_text_read) : CleanEntries();

  ChangedTrees trees;
  CleanEntries fresh;
  auto known_clean = [&](const std::string& path, const SpecFileStat& work, const SpecFileStat& base) {
    auto entry = old.find(path);
    return entry != old.end() && entry->second.work == work && entry->second.base == base;
  };
  for (const auto& [path, work] : work_stats) {
    auto base = base_stats.find(path);
    if (base != base_stats.end() && known_clean(path, work, base->second)) {
      fresh.emplace(path, CleanEntry{work, base->second});
      continue;
    }
    QM_TRY_ASSIGN(std::string text, read_spec_file(copy.root / path));
    if (base != base_stats.end()) {
      QM_TRY_ASSIGN(std::string base_text, read_spec_file(base_directory(copy.root) / path));
      // Only equal bytes are recorded: a cosmetic edit is judged by the local
      // check each time, and the check runs once, in the caller.
      if (text == base_text && settled(work, started) && settled(base->second, started))
        fresh.emplace(path, CleanEntry{work, base->second});
      trees.base.emplace(path, std::move(base_text));
    }
    trees.work.emplace(path, std::move(text));
  }
  for (const auto& [path, base] : base_stats) {
    if (work_stats.contains(path)) continue;
    QM_TRY_ASSIGN(std::string base_text, read_spec_file(base_directory(copy.root) / path));
    trees.base.emplace(path, std::move(base_text));
  }
  if (fresh.size() != old.size() || !std::equal(fresh.begin(), fresh.end(), old.begin(), [](auto& a, auto& b) {
        return a.first == b.first && a.second.work == b.second.work && a.second.base == b.second.base;
      }))
    write_index(copy.root, fresh);
  return trees;
}

}  // namespace qm
