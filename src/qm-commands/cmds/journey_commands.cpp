// The journey commands, exploration sessions included.
#include "qm-commands/cmds/explore.h"
#include "qm-commands/cmds/journey.h"
#include "qm-commands/cmds/journey_args.h"
#include "qm-commands/cmds/journey_import.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// ---------------------------------------------------------------------------
// journey

void define_list(Command& cmd) {
  cmd.group("List", {"status"});
  cmd.option("status");
}

Result<journey_cmd::List> extract_list(const ArgMatches& m) { return journey_cmd::List{m.get_text("status")}; }

void define_show(Command& cmd) {
  cmd.group("Show", {"name"});
  cmd.positional("name").required();
}

Result<journey_cmd::Show> extract_show(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string name, m.required_text("name"));
  return journey_cmd::Show{std::move(name)};
}

void define_run(Command& cmd) {
  cmd.group("Run", {"name", "runner"});
  cmd.positional("name").required();
  cmd.option("runner").help("One runner: host name or agent id (default: all runners of the journey)");
}

Result<journey_cmd::Run> extract_run(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string name, m.required_text("name"));
  return journey_cmd::Run{std::move(name), m.get_text("runner")};
}

void define_runs(Command& cmd) {
  cmd.group("Runs", {"name", "all"});
  cmd.positional("name").required();
  cmd.flag("all").help("Also passed runs");
}

Result<journey_cmd::Runs> extract_runs(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string name, m.required_text("name"));
  QM_TRY_ASSIGN(bool all, m.get_flag("all"));
  return journey_cmd::Runs{std::move(name), all};
}

void define_run_show(Command& cmd) {
  cmd.group("RunShow", {"run", "evidence"});
  cmd.positional("run").required();
  cmd.option("evidence").path();
}

Result<journey_cmd::RunShow> extract_run_show(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string run, m.required_text("run"));
  return journey_cmd::RunShow{std::move(run), m.get_path("evidence")};
}

void define_try(Command& cmd) {
  cmd.group("Try", {"file", "out", "runner"});
  cmd.positional("file").path().required();
  cmd.option("out").path().help("Write result.json, a snapshot per step and the last screenshot here");
  cmd.option("runner").help("Exploration runner: host name or agent id (default: picked by the server)");
}

Result<journey_cmd::Try> extract_try(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
  return journey_cmd::Try{std::move(file), m.get_path("out"), m.get_text("runner")};
}

void define_import_chrome(Command& cmd) {
  cmd.group("ImportChrome", {"name", "file", "owner", "selector", "interval"});
  cmd.positional("name").required();
  cmd.positional("file").path().required();
  cmd.option("owner").help("Owner team (default: a placeholder to fill in)");
  cmd.option("selector").help("Runner selector in the short form");
  cmd.option("interval");
}

Result<journey_cmd::ImportChrome> extract_import_chrome(const ArgMatches& m) {
  QM_TRY_ASSIGN(std::string name, m.required_text("name"));
  QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
  return journey_cmd::ImportChrome{std::move(name), std::move(file), m.get_text("owner"), m.get_text("selector"),
                                   m.get_text("interval")};
}

// ---------------------------------------------------------------------------
// journey explore

void define_explore_start(Command& cmd) {
  cmd.group("Start", {"url", "app", "journey", "allow", "viewport", "runner", "screenshot"});
  cmd.positional("url");
  cmd.option("app").conflicts_with("url").help(
      "Start this app on a runner that explores desktop apps (instead of a URL)");
  cmd.option("journey").path().help("Take startUrl, allowHosts and viewport (or the app) from this Journey file");
  cmd.option("allow").value_name("HOST").multiple().help(
      "Allowed host besides the start URL's (repeatable; *.example.com for subdomains)");
  cmd.option("viewport").help("Viewport WIDTHxHEIGHT (default 1280x800)");
  cmd.option("runner").help("Exploration runner: host name or agent id (default: picked by the server)");
  cmd.option("screenshot").path().value_name("FILE").help("Save a screenshot of the page (PNG)");
}

Result<explore_cmd::Start> extract_explore_start(const ArgMatches& m) {
  return explore_cmd::Start{m.get_text("url"),      m.get_text("app"),    m.get_path("journey"),   m.get_texts("allow"),
                            m.get_text("viewport"), m.get_text("runner"), m.get_path("screenshot")};
}

void define_explore_do(Command& cmd) {
  cmd.group("Do", {"script", "file", "screenshot", "session"});
  cmd.positional("script").help("Journey API calls, e.g. 'app.click({ role: \"button\", name: \"Next\" })'");
  cmd.option("file").path().help("Read the fragment from this file instead");
  cmd.option("screenshot").path().value_name("FILE").help("Save a screenshot of the page after the fragment (PNG)");
  cmd.option("session");
}

Result<explore_cmd::Do> extract_explore_do(const ArgMatches& m) {
  return explore_cmd::Do{m.get_text("script"), m.get_path("file"), m.get_path("screenshot"), m.get_text("session")};
}

void define_explore_snapshot(Command& cmd) {
  cmd.group("Snapshot", {"screenshot", "session"});
  cmd.option("screenshot").path().value_name("FILE");
  cmd.option("session");
}

Result<explore_cmd::Snapshot> extract_explore_snapshot(const ArgMatches& m) {
  return explore_cmd::Snapshot{m.get_path("screenshot"), m.get_text("session")};
}

void define_explore_stop(Command& cmd) {
  cmd.group("Stop", {"session"});
  cmd.option("session");
}

Result<explore_cmd::Stop> extract_explore_stop(const ArgMatches& m) { return explore_cmd::Stop{m.get_text("session")}; }

constexpr CommandRow kRows[] = {
    group_row("journey", "Journeys"),
    {"journey list", E::RemoteRead, "Journeys with runners and latest results", args_of<define_list, extract_list>,
     body<run_journey_list>},
    {"journey show", E::RemoteRead, "A journey", args_of<define_show, extract_show>, body<run_journey_show>},
    {"journey run", E::RemoteRun, "Run a journey now on its runners, or one", args_of<define_run, extract_run>,
     body<run_journey_run>},
    {"journey runs", E::RemoteRead, "Failed runs of a journey", args_of<define_runs, extract_runs>,
     body<run_journey_runs>},
    {"journey run-show", E::RemoteRead, "A run; --evidence downloads screenshot and snapshot",
     args_of<define_run_show, extract_run_show>, body<run_journey_run_show>},
    {"journey try", E::RemoteRun, "Run a Journey file once on an exploration runner", args_of<define_try, extract_try>,
     body<run_journey_try>},
    group_row("journey explore", "Explore a target on an exploration runner"),
    {"journey explore start", E::RemoteRun, "Open a session at URL, or at a Journey file's startUrl",
     args_of<define_explore_start, extract_explore_start>, body<run_explore_start>},
    {"journey explore do", E::RemoteRun, "Run a script fragment against the session's page",
     args_of<define_explore_do, extract_explore_do>, body<run_explore_do>},
    {"journey explore snapshot", E::RemoteRun, "The page without acting",
     args_of<define_explore_snapshot, extract_explore_snapshot>, body<run_explore_snapshot>},
    {"journey explore stop", E::RemoteRun, "End the session", args_of<define_explore_stop, extract_explore_stop>,
     body<run_explore_stop>},
    {"journey explore list", E::RemoteRead, "Your open sessions", args_of<nullptr, no_arguments<explore_cmd::List>>,
     body<run_explore_list>},
    {"journey explore runners", E::RemoteRead, "Exploration runners you may use",
     args_of<nullptr, no_arguments<explore_cmd::Runners>>, body<run_explore_runners>},
    {"journey explore pair", E::RemoteWrite,
     "A pairing code and the command that lends this computer as your exploration runner",
     args_of<nullptr, no_arguments<explore_cmd::Pair>>, body<run_explore_pair>},
    {"journey import-chrome", E::LocalStage, "Convert a Chrome Recorder export into a Journey file",
     args_of<define_import_chrome, extract_import_chrome>, body<run_journey_import_chrome>},
};

}  // namespace

std::span<const CommandRow> journey_commands() { return kRows; }

}  // namespace qm
