#include "qm-commands/cmds/journey_args.h"

namespace qm {

void define_explore_commands(Command& cmd) {
  Command& start = cmd.subcommand("start").about("Open a session at URL, or at a Journey file's startUrl");
  start.group("Start", {"url", "app", "journey", "allow", "viewport", "runner", "screenshot"});
  start.positional("url");
  start.option("app").conflicts_with("url").help(
      "Start this app on a runner that explores desktop apps (instead of a URL)");
  start.option("journey").path().help("Take startUrl, allowHosts and viewport (or the app) from this Journey file");
  start.option("allow").value_name("HOST").multiple().help(
      "Allowed host besides the start URL's (repeatable; *.example.com for subdomains)");
  start.option("viewport").help("Viewport WIDTHxHEIGHT (default 1280x800)");
  start.option("runner").help("Exploration runner: host name or agent id (default: picked by the server)");
  start.option("screenshot").path().value_name("FILE").help("Save a screenshot of the page (PNG)");

  Command& run = cmd.subcommand("do").about("Run a script fragment against the session's page");
  run.group("Do", {"script", "file", "screenshot", "session"});
  run.positional("script").help("Journey API calls, e.g. 'app.click({ role: \"button\", name: \"Next\" })'");
  run.option("file").path().help("Read the fragment from this file instead");
  run.option("screenshot").path().value_name("FILE").help("Save a screenshot of the page after the fragment (PNG)");
  run.option("session");

  Command& snapshot = cmd.subcommand("snapshot").about("The page without acting");
  snapshot.group("Snapshot", {"screenshot", "session"});
  snapshot.option("screenshot").path().value_name("FILE");
  snapshot.option("session");

  Command& stop = cmd.subcommand("stop").about("End the session");
  stop.group("Stop", {"session"});
  stop.option("session");

  cmd.subcommand("list").about("Your open sessions");
  cmd.subcommand("runners").about("Exploration runners you may use");
  cmd.subcommand("pair").about("A pairing code and the command that lends this computer as your exploration runner");
}

Result<ExploreCommand> extract_explore_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "start") {
    return ExploreCommand{explore_cmd::Start{m.get_text("url"), m.get_text("app"), m.get_path("journey"),
                                             m.get_texts("allow"), m.get_text("viewport"), m.get_text("runner"),
                                             m.get_path("screenshot")}};
  }
  if (sub->name == "do") {
    return ExploreCommand{
        explore_cmd::Do{m.get_text("script"), m.get_path("file"), m.get_path("screenshot"), m.get_text("session")}};
  }
  if (sub->name == "snapshot") {
    return ExploreCommand{explore_cmd::Snapshot{m.get_path("screenshot"), m.get_text("session")}};
  }
  if (sub->name == "stop") return ExploreCommand{explore_cmd::Stop{m.get_text("session")}};
  if (sub->name == "list") return ExploreCommand{explore_cmd::List{}};
  if (sub->name == "runners") return ExploreCommand{explore_cmd::Runners{}};
  if (sub->name == "pair") return ExploreCommand{explore_cmd::Pair{}};
  return unrecognized_subcommand_error(sub->name);
}

void define_journey_commands(Command& cmd) {
  Command& list = cmd.subcommand("list").about("Journeys with runners and latest results");
  list.group("List", {"status"});
  list.option("status");

  Command& show = cmd.subcommand("show").about("A journey");
  show.group("Show", {"name"});
  show.positional("name").required();

  Command& run = cmd.subcommand("run").about("Run a journey now on its runners, or one");
  run.group("Run", {"name", "runner"});
  run.positional("name").required();
  run.option("runner").help("One runner: host name or agent id (default: all runners of the journey)");

  Command& runs = cmd.subcommand("runs").about("Failed runs of a journey");
  runs.group("Runs", {"name", "all"});
  runs.positional("name").required();
  runs.flag("all").help("Also passed runs");

  Command& run_show = cmd.subcommand("run-show").about("A run; --evidence downloads screenshot and snapshot");
  run_show.group("RunShow", {"run", "evidence"});
  run_show.positional("run").required();
  run_show.option("evidence").path();

  Command& try_file = cmd.subcommand("try").about("Run a Journey file once on an exploration runner");
  try_file.group("Try", {"file", "out", "runner"});
  try_file.positional("file").path().required();
  try_file.option("out").path().help("Write result.json, a snapshot per step and the last screenshot here");
  try_file.option("runner").help("Exploration runner: host name or agent id (default: picked by the server)");

  Command& explore = cmd.subcommand("explore");
  explore.subcommand_required().help_on_empty();
  define_explore_commands(explore);
  explore.about("Explore a target on an exploration runner");

  Command& import = cmd.subcommand("import-chrome").about("Convert a Chrome Recorder export into a Journey file");
  import.group("ImportChrome", {"name", "file", "owner", "selector", "interval"});
  import.positional("name").required();
  import.positional("file").path().required();
  import.option("owner").help("Owner team (default: a placeholder to fill in)");
  import.option("selector").help("Runner selector in the short form");
  import.option("interval");
}

Result<JourneyCommand> extract_journey_command(const ArgMatches& matches) {
  QM_TRY_ASSIGN(const SubcommandMatches* sub, matches.required_subcommand());
  const ArgMatches& m = *sub->matches;
  if (sub->name == "list") return JourneyCommand{journey_cmd::List{m.get_text("status")}};
  if (sub->name == "show") {
    QM_TRY_ASSIGN(std::string name, m.required_text("name"));
    return JourneyCommand{journey_cmd::Show{std::move(name)}};
  }
  if (sub->name == "run") {
    QM_TRY_ASSIGN(std::string name, m.required_text("name"));
    return JourneyCommand{journey_cmd::Run{std::move(name), m.get_text("runner")}};
  }
  if (sub->name == "runs") {
    QM_TRY_ASSIGN(std::string name, m.required_text("name"));
    QM_TRY_ASSIGN(bool all, m.get_flag("all"));
    return JourneyCommand{journey_cmd::Runs{std::move(name), all}};
  }
  if (sub->name == "run-show") {
    QM_TRY_ASSIGN(std::string run, m.required_text("run"));
    return JourneyCommand{journey_cmd::RunShow{std::move(run), m.get_path("evidence")}};
  }
  if (sub->name == "try") {
    QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
    return JourneyCommand{journey_cmd::Try{std::move(file), m.get_path("out"), m.get_text("runner")}};
  }
  if (sub->name == "explore") {
    QM_TRY_ASSIGN(ExploreCommand command, extract_explore_command(m));
    return JourneyCommand{journey_cmd::Explore{std::move(command)}};
  }
  if (sub->name == "import-chrome") {
    QM_TRY_ASSIGN(std::string name, m.required_text("name"));
    QM_TRY_ASSIGN(std::filesystem::path file, m.required_path("file"));
    return JourneyCommand{journey_cmd::ImportChrome{std::move(name), std::move(file), m.get_text("owner"),
                                                    m.get_text("selector"), m.get_text("interval")}};
  }
  return unrecognized_subcommand_error(sub->name);
}

}  // namespace qm
