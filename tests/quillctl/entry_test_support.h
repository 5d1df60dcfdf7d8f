// Process streams in memory for the entry routine's tests: what the routine
// writes stays readable after it has taken the streams over and dropped them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qm-core/io.h"
#include "quillctl/entry.h"
#include "quillctl/scratch.h"
#include "support/fake_clock.h"

namespace qm::test {

// Appends to a text the test keeps.
class SinkWriter : public Writer {
 public:
  explicit SinkWriter(std::shared_ptr<std::string> sink) : sink_(std::move(sink)) {}
  Status write_all(std::string_view text) override {
    sink_->append(text);
    return {};
  }

 private:
  std::shared_ptr<std::string> sink_;
};

struct CapturedIo {
  std::shared_ptr<std::string> out = std::make_shared<std::string>();
  std::shared_ptr<std::string> err = std::make_shared<std::string>();
  FakeClock clock;

  // Streams over `input`; `interactive` as if standard input were a terminal.
  ProcessIo make(std::string input = "", bool interactive = false) {
    ProcessIo io;
    io.start_dir = ".";
    io.input = std::make_unique<StringReader>(std::move(input));
    io.out = std::make_unique<SinkWriter>(out);
    io.err = std::make_unique<SinkWriter>(err);
    io.interactive = interactive;
    io.clock = &clock;
    return io;
  }
};

// An environment made of the given variables only.
inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The loopback fake service is reached directly, whatever proxy the
// environment of the test run names.
inline void unset_proxies(ScopedEnv& env) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.unset(name);
  }
}

}  // namespace qm::test
