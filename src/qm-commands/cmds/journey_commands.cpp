// The journey commands, exploration sessions included: a row per command,
// its arguments bound to its options' fields.
#include "qm-commands/arg_binder.h"
#include "qm-commands/cmds/explore.h"
#include "qm-commands/cmds/journey.h"
#include "qm-commands/cmds/journey_import.h"
#include "qm-commands/command_table.h"

namespace qm {

namespace {

using E = Effect;

// ---------------------------------------------------------------------------
// journey

void bind_list(ArgBinder<journey_cmd::List>& b) {
  b.group("List");
  b.option("status", &journey_cmd::List::status);
}

void bind_run(ArgBinder<journey_cmd::Run>& b) {
  b.group("Run");
  b.positional("name", &journey_cmd::Run::name).required();
  b.option("runner", &journey_cmd::Run::runner)
      .help("One runner: host name or agent id (default: all runners of the journey)");
}

void bind_runs(ArgBinder<journey_cmd::Runs>& b) {
  b.group("Runs");
  b.positional("name", &journey_cmd::Runs::name).required();
  b.flag("all", &journey_cmd::Runs::all).help("Also passed runs");
}

void bind_run_show(ArgBinder<journey_cmd::RunShow>& b) {
  b.group("RunShow");
  b.positional("run", &journey_cmd::RunShow::run).required();
  b.option("evidence", &journey_cmd::RunShow::evidence);
}

void bind_try(ArgBinder<journey_cmd::Try>& b) {
  b.group("Try");
  b.positional("file", &journey_cmd::Try::file).required();
  b.option("out", &journey_cmd::Try::out).help("Write result.json, a snapshot per step and the last screenshot here");
  b.option("runner", &journey_cmd::Try::runner)
      .help("Exploration runner: host name or agent id (default: picked by the server)");
}

void bind_import_chrome(ArgBinder<journey_cmd::ImportChrome>& b) {
  b.group("ImportChrome");
  b.positional("name", &journey_cmd::ImportChrome::name).required();
  b.positional("file", &journey_cmd::ImportChrome::file).required();
  b.option("owner", &journey_cmd::ImportChrome::owner).help("Owner team (default: a placeholder to fill in)");
  b.option("selector", &journey_cmd::ImportChrome::selector).help("Runner selector in the short form");
  b.option("interval", &journey_cmd::ImportChrome::interval);
}

// ---------------------------------------------------------------------------
// journey explore

void bind_explore_start(ArgBinder<explore_cmd::Start>& b) {
  b.group("Start");
  b.positional("url", &explore_cmd::Start::url);
  b.option("app", &explore_cmd::Start::app)
      .conflicts_with("url")
      .help("Start this app on a runner that explores desktop apps (instead of a URL)");
  b.option("journey", &explore_cmd::Start::journey)
      .help("Take startUrl, allowHosts and viewport (or the app) from this Journey file");
  b.option("allow", &explore_cmd::Start::allow)
      .value_name("HOST")
      .help("Allowed host besides the start URL's (repeatable; *.example.com for subdomains)");
  b.option("viewport", &explore_cmd::Start::viewport).help("Viewport WIDTHxHEIGHT (default 1280x800)");
  b.option("runner", &explore_cmd::Start::runner)
      .help("Exploration runner: host name or agent id (default: picked by the server)");
  b.option("screenshot", &explore_cmd::Start::screenshot)
      .value_name("FILE")
      .help("Save a screenshot of the page (PNG)");
}

void bind_explore_do(ArgBinder<explore_cmd::Do>& b) {
  b.group("Do");
  b.positional("script", &explore_cmd::Do::script)
      .help("Journey API calls, e.g. 'app.click({ role: \"button\", name: \"Next\" })'");
  b.option("file", &explore_cmd::Do::file).help("Read the fragment from this file instead");
  b.option("screenshot", &explore_cmd::Do::screenshot)
      .value_name("FILE")
      .help("Save a screenshot of the page after the fragment (PNG)");
  b.option("session", &explore_cmd::Do::session);
}

void bind_explore_snapshot(ArgBinder<explore_cmd::Snapshot>& b) {
  b.group("Snapshot");
  b.option("screenshot", &explore_cmd::Snapshot::screenshot).value_name("FILE");
  b.option("session", &explore_cmd::Snapshot::session);
}

void bind_explore_stop(ArgBinder<explore_cmd::Stop>& b) {
  b.group("Stop");
  b.option("session", &explore_cmd::Stop::session);
}

constexpr CommandRow kRows[] = {
    group_row("journey", "Journeys"),
    {"journey list", E::RemoteRead, "Journeys with runners and latest results", bound<bind_list>,
     body<run_journey_list>},
    {"journey show", E::RemoteRead, "A journey", bound<bind_one_positional<"Show", "name", &journey_cmd::Show::name>>,
     body<run_journey_show>},
    {"journey run", E::RemoteRun, "Run a journey now on its runners, or one", bound<bind_run>, body<run_journey_run>},
    {"journey runs", E::RemoteRead, "Failed runs of a journey", bound<bind_runs>, body<run_journey_runs>},
    {"journey run-show", E::RemoteRead, "A run; --evidence downloads screenshot and snapshot", bound<bind_run_show>,
     body<run_journey_run_show>},
    {"journey try", E::RemoteRun, "Run a Journey file once on an exploration runner", bound<bind_try>,
     body<run_journey_try>},
    group_row("journey explore", "Explore a target on an exploration runner"),
    {"journey explore start", E::RemoteRun, "Open a session at URL, or at a Journey file's startUrl",
     bound<bind_explore_start>, body<run_explore_start>},
    {"journey explore do", E::RemoteRun, "Run a script fragment against the session's page", bound<bind_explore_do>,
     body<run_explore_do>},
    {"journey explore snapshot", E::RemoteRun, "The page without acting", bound<bind_explore_snapshot>,
     body<run_explore_snapshot>},
    {"journey explore stop", E::RemoteRun, "End the session", bound<bind_explore_stop>, body<run_explore_stop>},
    {"journey explore list", E::RemoteRead, "Your open sessions", no_args, body<run_explore_list>},
    {"journey explore runners", E::RemoteRead, "Exploration runners you may use", no_args, body<run_explore_runners>},
    {"journey explore pair", E::RemoteWrite,
     "A pairing code and the command that lends this computer as your exploration runner", no_args,
     body<run_explore_pair>},
    {"journey import-chrome", E::LocalStage, "Convert a Chrome Recorder export into a Journey file",
     bound<bind_import_chrome>, body<run_journey_import_chrome>},
};

}  // namespace

std::span<const CommandRow> journey_commands() { return kRows; }

}  // namespace qm
