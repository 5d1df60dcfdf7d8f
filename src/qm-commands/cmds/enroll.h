// `agent enroll`: an agent credential from the agent listener, and the files
// an agent starts from (an environment file, or Vector's bootstrap, identity,
// defaults line and systemd drop-in). Files holding a credential or a key
// are created 0600 (0640 for group vector where Vector reads them), written
// whole and renamed into place, never through a symbolic link and never over
// anything but a regular file; every output is checked before the listener
// is asked for the credential.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qm-commands/cli_values.h"
#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// `agent enroll AGENT`. `token` is a secret: never print or log it.
struct EnrollArgs {
  EnrollAgent agent{};
  std::string token;
  std::optional<std::filesystem::path> cert;
  std::optional<std::filesystem::path> key;
  std::optional<std::filesystem::path> out;
  bool reuse = false;
  std::filesystem::path root = "/";
  std::optional<std::string> ca_file;
  std::optional<std::string> hostname;
  std::optional<std::string> agent_url;
  bool operator==(const EnrollArgs&) const = default;
};

Status run_agent_enroll(const EnrollArgs& args, CommandContext& ctx);

// The agent-listener URL of a server URL: an explicit port 8443 becomes 8444
// (and the URL its serialised form); then trailing '/' go. A text that is no
// URL is kept as it is, less its trailing '/'.
std::string default_agent_url(std::string_view server);

// The helper agent's environment file for a listener answer.
std::string format_helper_env(const Json& answer, std::string_view agent_url);

// The lines of an old /etc/default/vector that stay: every line but those
// setting VECTOR_CONFIG, each ended by a line feed.
std::string vector_default_lines(std::string_view old_text);

// The listener's answer as `agent enroll` shows it in JSON: without the
// members that carry the credential (`token`, `env`, `bootstrap`), which
// went to the files.
Json enroll_answer_for_output(const Json& answer);

}  // namespace qm
