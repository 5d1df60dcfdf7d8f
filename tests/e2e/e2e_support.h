// What the end-to-end tests share: a sandbox that gives the built quillctl
// its own contexts file, cache and home in a temporary directory, and a run
// on a pseudo-terminal, which run_process does not offer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/process.h"

namespace qm::test {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  // QUILLCTL_CONFIG of every run.
  std::string config_path() const { return file("config.toml"); }

  // HOME, XDG_CACHE_HOME, QUILLCTL_CONFIG and PATH, plus `extra` (which wins).
  std::map<std::string, std::string> env(const std::map<std::string, std::string>& extra = {}) const;

  // Runs quillctl in the sandbox directory.
  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "",
                    const std::map<std::string, std::string>& extra_env = {},
                    const std::optional<std::string>& stdout_path = std::nullopt) const;

 private:
  std::string dir_;
};

struct TerminalRun {
  ProcessResult result;        // `out` is standard output (a pipe), `err` stays empty
  std::string terminal;        // everything the terminal showed: echo, prompts, the error stream
  bool echo_restored = false;  // the terminal echoes again once the program has ended
};

// Runs the program on a pseudo-terminal (standard input and error) with
// standard output on a pipe. Each time the terminal shows the next text of
// `waits`, the matching text of `typed` is typed.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::vector<std::string>& waits,
                            const std::vector<std::string>& typed);

// The requests the service saw, in order, as "METHOD target" lines with
// " body" appended when the request had one.
std::vector<std::string> request_lines(const FakeService& service);

// The whole content of a file ("" when it cannot be read).
std::string read_file_text(const std::string& path);

// The pristine base of the working copy at `root`, read as the binary reads
// it (whatever its layout), or {{"<error>", why}} when it cannot be read.
std::map<std::string, std::string> pristine_base(const std::string& root);

}  // namespace qm::test
