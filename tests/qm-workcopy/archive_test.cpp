#include "qm-workcopy/archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tar_gz.h"

namespace qm {
namespace {

using test::tar_gz;
using test::TarEntry;

std::string failure(const Result<SpecFiles>& result) { return result.ok() ? "ok" : result.error().display_alternate(); }

TarEntry entry(std::string path, std::string content, char type = '0', std::string link = "") {
  return TarEntry{std::move(path), std::move(content), type, std::move(link)};
}

std::string pax_record(const std::string& key, const std::string& value) {
  // The length counts itself, so find the fixed point.
  std::string body = " " + key + "=" + value + "\n";
  size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

TEST(UnpackBundle, KeepsRegularFilesOnly) {
  const std::string long_path = "layers/" + std::string(150, 'l') + ".toml";
  auto files = unpack_bundle(tar_gz({
      entry("layers/", "", '5'), entry("layers/a/", "", '5'), entry("layers/a/x.toml", "x = 1\n"),
      entry("layers/old.toml", "old", '\0'), entry("layers/link.toml", "", '2', "/etc/passwd"),
      entry("layers/hard.toml", "", '1', "layers/a/x.toml"), entry("layers/contiguous.toml", "c", '7'),
      entry("layers/fifo.toml", "", '6'), entry("layers/dev.toml", "", '3'), entry("layers/sparse.toml", "", 'S'),
      entry("layers/unknown.toml", "", 'Z'), entry("pax_global_header", pax_record("path", "../evil.toml"), 'g'),
      entry("././@LongLink", long_path + std::string(1, '\0'), 'L'), entry("layers/truncated-name", "long"),
      entry("PaxHeaders/x", pax_record("mtime", "1") + pax_record("path", "routes/pax.toml"), 'x'),
      entry("routes/ignored.toml", "pax"), entry("bundles/b.toml", std::string("\xff\xfe", 2)),
      entry("layers/a/x.toml", "x = 2\n"),  // a later duplicate wins
  }));
  ASSERT_TRUE(files.ok()) << failure(files);
  EXPECT_EQ(*files, (SpecFiles{{"bundles/b.toml", std::string("\xff\xfe", 2)},
                               {"layers/a/x.toml", "x = 2\n"},
                               {long_path, "long"},
                               {"layers/old.toml", "old"},
                               {"routes/pax.toml", "pax"}}));
  EXPECT_EQ(failure(unpack_bundle(tar_gz({}))), "ok");
  EXPECT_TRUE(unpack_bundle(tar_gz({}))->empty());
}

TEST(UnpackBundle, RefusesPathsOutsideTheTree) {
  const std::pair<std::vector<TarEntry>, std::string> cases[] = {
      {{entry("../x.toml", "x")}, "archive contains an invalid path ../x.toml"},
      {{entry("/etc/x.toml", "x")}, "archive contains an invalid path /etc/x.toml"},
      {{entry("./layers/x.toml", "x")}, "archive contains an invalid path ./layers/x.toml"},
      {{entry("layers//x.toml", "x")}, "archive contains an invalid path layers//x.toml"},
      {{entry("layers\\x.toml", "x")}, "archive contains an invalid path layers\\x.toml"},
      {{entry("layers/x.yaml", "x")}, "archive contains an invalid path layers/x.yaml"},
      {{entry("PaxHeaders/x", pax_record("path", "../../etc/cron.d/x.toml"), 'x'), entry("layers/ok.toml", "x")},
       "archive contains an invalid path ../../etc/cron.d/x.toml"},
      {{entry("././@LongLink", "/abs/" + std::string(120, 'a') + ".toml", 'L'), entry("x.toml", "x")},
       "archive contains an invalid path /abs/" + std::string(120, 'a') + ".toml"},
      {{entry("layers/\xff.toml", "x")}, "tar entry path is not valid UTF-8"},
  };
  for (const auto& [entries, message] : cases) EXPECT_EQ(failure(unpack_bundle(tar_gz(entries))), message);
}

TEST(UnpackBundle, DamagedOrOversizedInputIsAnError) {
  const std::string good = tar_gz({entry("layers/a.toml", std::string(4000, 'a')), entry("layers/b.toml", "b")});
  EXPECT_EQ(failure(unpack_bundle(good)), "ok");
  EXPECT_EQ(failure(unpack_bundle(good.substr(0, good.size() / 2))), "truncated gzip input");
  // Only the trailer (checksum and length) cut off: the tar blocks are all there.
  EXPECT_EQ(failure(unpack_bundle(good.substr(0, good.size() - 4))), "truncated gzip input");
  EXPECT_EQ(failure(unpack_bundle("")), "truncated gzip input");
  EXPECT_EQ(failure(unpack_bundle(test::tar_stream({entry("layers/a.toml", "a")}))),
            "invalid gzip data: incorrect header check");

  std::string tar = test::tar_stream({entry("layers/a.toml", "a")});
  tar[10] ^= 1;
  EXPECT_EQ(failure(unpack_bundle(test::gzip(tar))), "invalid tar header checksum");
  std::string cut = test::tar_stream({entry("layers/a.toml", std::string(2000, 'a'))}).substr(0, 1024);
  EXPECT_EQ(failure(unpack_bundle(test::gzip(cut))), "truncated tar archive (entry content)");

  ArchiveLimits small{64 * 1024, 3};
  EXPECT_EQ(failure(unpack_bundle(tar_gz({entry("layers/a.toml", std::string(100000, 'a'))}), small)),
            "the archive inflates to more than 64 KiB, the limit");
  EXPECT_EQ(
      failure(unpack_bundle(
          tar_gz({entry("a/", "", '5'), entry("b/", "", '5'), entry("c/", "", '5'), entry("d/", "", '5')}), small)),
      "the archive holds more than 3 entries, the limit");
}

}  // namespace
}  // namespace qm
