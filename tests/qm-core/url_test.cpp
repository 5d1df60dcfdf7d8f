#include "qm-core/url.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qm {
namespace {

TEST(Url, SerialisesAsBrowsersDo) {
  struct Case {
    std::string input;
    std::string href;
    std::optional<std::string> host;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"https://Example.COM/login?x=1#top", "https://example.com/login?x=1#top", "example.com", "/login"},
      {"https://example.com", "https://example.com/", "example.com", "/"},
      {"HTTP://example.com:80/a", "http://example.com/a", "example.com", "/a"},
      {"https://example.com:8443/", "https://example.com:8443/", "example.com", "/"},
      {"http://example.com:/", "http://example.com/", "example.com", "/"},
      {"  http://a.b/c d\t\n  ", "http://a.b/c%20d", "a.b", "/c%20d"},
      {"http://a.b/x/./y/../z/..", "http://a.b/x/", "a.b", "/x/"},
      {"http://a.b/%2e%2E/c", "http://a.b/c", "a.b", "/c"},
      {"http:\\\\a.b\\c\\d", "http://a.b/c/d", "a.b", "/c/d"},
      {"https:///a.b/c", "https://a.b/c", "a.b", "/c"},
      {"http://user:p@ss@a.b/", "http://user:p%40ss@a.b/", "a.b", "/"},
      {"http://a.b/?q=a b'c#f g", "http://a.b/?q=a%20b%27c#f%20g", "a.b", "/"},
      {"http://a.b/\xc3\xa9", "http://a.b/%C3%A9", "a.b", "/%C3%A9"},
      // Hosts: IPv4 in every form, IPv6 compressed, percent-decoded names.
      {"http://192.168.0.1:8080/", "http://192.168.0.1:8080/", "192.168.0.1", "/"},
      {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", "/"},
      {"http://3232235521/", "http://192.168.0.1/", "192.168.0.1", "/"},
      {"http://0300.0250.0.01/", "http://192.168.0.1/", "192.168.0.1", "/"},
      {"http://[2001:DB8:0:0:0:0:0:1]:443/", "http://[2001:db8::1]:443/", "[2001:db8::1]", "/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]", "/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", "/"},
      {"http://[::]/", "http://[::]/", "[::]", "/"},
      {"http://ex%41mple.com/", "http://example.com/", "example.com", "/"},
      // Schemes that are not special.
      {"about:blank", "about:blank", std::nullopt, "blank"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com", std::nullopt, "Someone@Example.com"},
      {"x-app://Host:99/p", "x-app://Host:99/p", "Host", "/p"},
      {"x://", "x://", "", ""},
      {"x:/a/../b", "x:/b", std::nullopt, "/b"},
      {"file:///etc/hosts", "file:///etc/hosts", "", "/etc/hosts"},
      {"file://localhost/etc", "file:///etc", "", "/etc"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().display_alternate();
    EXPECT_EQ(url->serialize(), c.href) << c.input;
    EXPECT_EQ(url->host, c.host) << c.input;
    EXPECT_EQ(url->path, c.path) << c.input;
  }
}

TEST(Url, InternationalHostsGetTheirAsciiForm) {
  auto url = parse_url("https://B\xc3\xbc\x63her.example/");
  ASSERT_TRUE(url.ok()) << url.error().display_alternate();
  EXPECT_EQ(url->host, "xn--bcher-kva.example");
}

TEST(Url, RejectsWhatBrowsersReject) {
  const std::vector<std::string> inputs = {
      "",
      "/relative/path",
      "example.com/x",
      "1http://a/",
      "http://",
      "http:///",
      "http://a.b:65536/",
      "http://a.b:8o/",
      "http://a b/",
      "http://a<b/",
      "http://%zz/",
      "http://256.0.0.1/",
      "http://1.2.3.4.5/",
      "http://[1::2::3]/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[::1/",
      "http://[::1.2.3]/",
      "http://[0::01.2.3.4]/",
      "http://0x100000000/",
      "x://us@/",
  };
  for (const auto& input : inputs) EXPECT_FALSE(parse_url(input).ok()) << input;
  auto error = parse_url("/login");
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().display_alternate(), "invalid URL \"/login\": relative URL without a base");
}

TEST(Url, Ports) {
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("x"), std::nullopt);

  EXPECT_TRUE(has_explicit_port("http://h:80/"));
  EXPECT_TRUE(has_explicit_port("https://[::1]:8443"));
  EXPECT_TRUE(has_explicit_port("x://u:p@h:1/"));
  EXPECT_FALSE(has_explicit_port("http://h/"));
  EXPECT_FALSE(has_explicit_port("http://h:/"));
  EXPECT_FALSE(has_explicit_port("https://[::1]/"));
  EXPECT_FALSE(has_explicit_port("http://u:p@h/"));
  EXPECT_FALSE(has_explicit_port("not a url:1"));

  auto url = parse_url("https://agents.example:8443/x?q");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->host_and_port(), "agents.example:8443");
  url->set_port(443);
  EXPECT_EQ(url->serialize(), "https://agents.example/x?q");
  url->set_port(9000);
  EXPECT_EQ(url->serialize(), "https://agents.example:9000/x?q");
  url->set_port(std::nullopt);
  EXPECT_EQ(url->host_and_port(), "agents.example");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Seeded mutations of URL texts: parsing never crashes, and a parsed URL's
// serialisation parses back to itself.
TEST(Url, SerialisationIsAFixedPointUnderMutation) {
  const std::vector<std::string> seeds = {"https://user:pw@Example.COM:8443/a/./b/../c?q=1#f",
                                          "http://[2001:db8::1]:80/x",
                                          "http://0x7f.1/",
                                          "about:blank",
                                          "mailto:a@b",
                                          "x-app://h:9/p?q#f",
                                          "file:///etc/hosts",
                                          "http://a.b/%2e%2E/c",
                                          "ws://h/",
                                          "http:\\\\a\\b",
                                          "x:/a/../b",
                                          "http://B\xc3\xbc\x63her.example/"};
  const std::string pieces = ":/?#@[]%.\\ \t0123456789abcdefxX\x7f\xc3\xa9";
  std::mt19937 rng(3986);
  auto pick = [&](size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(rng); };
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[round % seeds.size()];
    for (int edits = 1 + static_cast<int>(pick(3)); edits > 0 && !text.empty(); --edits) {
      const size_t at = pick(text.size());
      switch (pick(3)) {
        case 0:
          text[at] = pieces[pick(pieces.size())];
          break;
        case 1:
          text.insert(at, 1, pieces[pick(pieces.size())]);
          break;
        default:
          text.erase(at, 1 + pick(3));
      }
    }
    auto url = parse_url(text);
    if (!url.ok()) continue;
    const std::string href = url->serialize();
    auto again = parse_url(href);
    ASSERT_TRUE(again.ok()) << text << " -> " << href << ": " << again.error().display_alternate();
    EXPECT_EQ(again->serialize(), href) << text;
  }
}

}  // namespace
}  // namespace qm
