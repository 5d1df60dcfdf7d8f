#include "e2e/e2e_support.h"

#include "qm-workcopy/store.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qm::test {
namespace {

struct Exec {
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  std::vector<char*> argv;
  std::vector<char*> envp;

  Exec(const std::string& program, const std::vector<std::string>& args,
       const std::map<std::string, std::string>& env) {
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

// Appends what the descriptor has; false at its end (or on a pty, EIO).
bool drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillctl-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  dir_ = pattern;
  std::filesystem::create_directories(file("home"));
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::string> Sandbox::env(const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> vars = {
      {"HOME", file("home")},
      {"XDG_CACHE_HOME", file("cache")},
      {"QUILLCTL_CONFIG", config_path()},
      {"PATH", "/usr/bin:/bin"},
  };
  for (const auto& [k, v] : extra) vars[k] = v;
  return vars;
}

ProcessResult Sandbox::run(const std::vector<std::string>& args, const std::string& input,
                           const std::map<std::string, std::string>& extra_env,
                           const std::optional<std::string>& stdout_path) const {
  ProcessOptions options;
  options.env = env(extra_env);
  options.stdin_text = input;
  options.cwd = dir_;
  options.stdout_path = stdout_path;
  return run_process(QUILLCTL_BIN, args, options);
}

TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::vector<std::string>& waits,
                            const std::vector<std::string>& typed) {
  TerminalRun run;
  Exec exec(program, args, env);
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return run;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return run;
  }
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);

  // Bounded, so a program that never prompts fails the test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t next = 0;
  size_t searched_from = 0;
  bool terminal_open = true, out_open = true;
  while ((terminal_open || out_open) && std::chrono::steady_clock::now() < give_up) {
    pollfd fds[2] = {{terminal_open ? master : -1, POLLIN, 0}, {out_open ? out_pipe[0] : -1, POLLIN, 0}};
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
    if (terminal_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      terminal_open = drain(master, run.terminal);
    }
    if (out_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      out_open = drain(out_pipe[0], run.result.out);
    }
    if (next < waits.size()) {
      auto at = run.terminal.find(waits[next], searched_from);
      if (at != std::string::npos) {
        searched_from = at + waits[next].size();
        (void)!::write(master, typed[next].data(), typed[next].size());
        ++next;
      }
    }
  }
  // Both ends close when the program ends; one still running at give_up is killed.
  wait_for_exit(pid, give_up, run.result);
  while (drain(master, run.terminal)) {
  }
  termios mode{};
  run.echo_restored = ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
  ::close(master);
  ::close(out_pipe[0]);
  return run;
}

std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> request_lines(const FakeService& service) {
  std::vector<std::string> lines;
  for (const auto& r : service.requests()) {
    lines.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
  }
  return lines;
}

std::map<std::string, std::string> pristine_base(const std::string& root) {
  auto base = read_base_tree(std::filesystem::path(root));
  if (!base.ok()) return {{"<error>", base.error().display_alternate()}};
  return {base->begin(), base->end()};
}

}  // namespace qm::test
