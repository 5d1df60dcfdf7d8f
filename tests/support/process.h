// Runs a program as a child process with a chosen environment and standard
// input, and collects what it wrote and how it ended.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

struct ProcessOptions {
  // The whole environment of the child (nothing is inherited).
  std::map<std::string, std::string> env;
  std::string stdin_text;
  std::optional<std::string> cwd;
  // Standard output goes to this file instead of a pipe (e.g. "/dev/full").
  std::optional<std::string> stdout_path;
  // The child starts with its standard output closed (wins over stdout_path).
  bool close_stdout = false;
  int timeout_seconds = 60;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if any
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options);

// Starts the program with its standard streams on /dev/null and returns its
// pid, for a test that ends it itself (wait_for_exit with a deadline).
int spawn_process(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options);

// Reaps the child, killing it once `deadline` has passed, and records how it
// ended.
void wait_for_exit(int pid, std::chrono::steady_clock::time_point deadline, ProcessResult& result);

}  // namespace qm::test
