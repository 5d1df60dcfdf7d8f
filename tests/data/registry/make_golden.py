#!/usr/bin/env python3
"""Writes the golden registry documents (registry.json, registry-assistant.json).

Every command, argument and text below is written out by hand; nothing here
reads the program's sources. The usage line follows the documented form:
path, "[OPTIONS]", the required options ("--long <VALUE>") in declaration
order (members of a required one-of group shown once as "<a|b>"), then the
positionals ("<NAME>" required, "[NAME]" optional, "..." when they take
several values); `agents`, whose subcommand is optional and excluded by its
arguments, has a second line for the subcommand form.

Run: python3 make_golden.py   (writes both files beside this script)
"""

import json
import os

PROGRAM = "quillctl"
VERSION = "1.0.0-rc.2"

AGENT_KINDS = ["telegraf", "elastic-agent", "quillmarsh-agent", "vector"]
ENROLL_AGENTS = ["telegraf", "vector", "helper"]
DECISIONS = ["approve", "reject", "comment"]


def opt(name, help="", long=None, short=None, value=None, required=False,
        multiple=False, values=None, default=None, group=None):
    return {
        "name": name, "long": long or name.replace("_", "-"), "short": short,
        "value_name": value or name.upper(), "required": required,
        "takes_value": True, "multiple": multiple, "values": values or [],
        "default": default, "help": help, "group": group,
    }


def flag(name, help="", long=None, group=None):
    return {
        "name": name, "long": long or name.replace("_", "-"), "short": None,
        "value_name": name.upper(), "required": False, "takes_value": False,
        "multiple": False, "values": [], "default": "false", "help": help,
        "group": group,
    }


def pos(name, help="", required=False, multiple=False, values=None, value=None):
    return {
        "name": name, "long": None, "short": None,
        "value_name": value or name.upper(), "required": required,
        "takes_value": True, "multiple": multiple, "values": values or [],
        "default": None, "help": help, "group": None,
    }


AGENT_REF = [
    pos("host", required=True),
    opt("kind", "Agent kind (default: the host's only agent)", values=AGENT_KINDS),
]
ROLLOUT_ACT = [pos("ro", required=True), opt("reason")]
IMPORT_COMMON = [
    opt("owner", "Owner team of the layers", default="admins"),
    opt("selector", "Selector of the layers, short form (default: every host)"),
    opt("precedence", default="400"),
    opt("prefix", "Directory of the layers in the working copy", default="layers/imported"),
]
TRY_RUNNER = "Exploration runner: host name or agent id (default: picked by the server)"

# (path, effect, about, args, has_optional_subcommand), in walk order.
COMMANDS = [
    ("login", "remote-read", "Store a context (server and API token) and make it current", [
        opt("server", "Tenant (or platform) URL, e.g. https://acme.example.com", required=True),
        opt("name", "Context name (default: the server's host name)"),
        opt("ca_cert", "CA certificates (PEM) to trust for the server, kept with the context (a private CA)",
            value="FILE"),
    ]),
    ("context list", "local-read", "List contexts", []),
    ("context use", "local-stage", "Make a context current", [pos("name", required=True)]),
    ("commands", "local-read", "Print the command registry (names, arguments, effects)", [
        flag("json", "Print the registry as JSON (for the browser assistant)"),
        flag("assistant", "Only the commands the assistant's shell offers"),
    ]),
    ("spec pull", "remote-read", "Write the spec tree of a revision into a directory (default: latest revision)", [
        pos("dir", "Directory (default: the current directory)"),
        opt("revision", "Revision (default: the latest)"),
    ]),
    ("status", "local-read", "Changed files against the base; the change set and its state", []),
    ("diff", "local-read", "Diff of the overlay", [
        pos("paths", "Limit the diff to these files or directories", multiple=True),
        flag("stat", "Summary per file; repeated replacements are grouped"),
    ]),
    ("log", "remote-read", "Revisions that changed a file, or the whole spec", [
        pos("path", "A file; without it, the revisions of the whole spec"),
        opt("limit", default="20"),
    ]),
    ("restore", "local-stage", "Write the files' content at revision N into the working copy", [
        opt("revision", "Revision to take the content from", required=True),
        pos("paths", "Files to restore", required=True, multiple=True),
    ]),
    ("rebase", "local-stage", "Move the working copy to the latest revision, merging the overlay three-way", []),
    ("validate", "remote-read", "L0–L2 diagnostics of the base plus the overlay", [
        pos("paths", "Only report diagnostics of these files", multiple=True),
    ]),
    ("render", "remote-read", "Render the config of a host's agent", [
        pos("host", required=True),
        opt("kind", "Agent kind (default: the host's only agent)", values=AGENT_KINDS),
        opt("version", "Render for a hypothetical agent of this version"),
        flag("base", "Preview the base alone, without the overlay"),
    ]),
    ("explain", "remote-read", "Provenance of an instance or option", [
        pos("host", required=True),
        pos("key", "Instance key, optionally with an option path: inputs.cpu.options.percpu", required=True),
        opt("kind", values=AGENT_KINDS),
        flag("base", "Explain the base alone, without the overlay"),
    ]),
    ("impact", "remote-read", "The impact set and the approval requirements that would apply", [
        opt("by", "Group by these keys, e.g. owner,stage,version", multiple=True),
    ]),
    ("changeset submit", "remote-stage",
     "Create or update the change set from the overlay, validate it and submit it for review", [
         opt("message", "Title of the change set", short="m", required=True),
     ]),
    ("changeset validate", "remote-stage", "Validate the current digest without submitting", [pos("cs")]),
    ("changeset revert", "remote-stage", "Create a draft that undoes revision REV", [
        pos("rev", required=True),
        opt("message", "Title of the draft", short="m", required=True),
    ]),
    ("changeset list", "remote-read", "Change sets", [
        opt("state"),
        flag("mine", "Only mine"),
        flag("needs_review", "Only those I can approve"),
    ]),
    ("changeset show", "remote-read", "State, approval, validation, impact, requirements, reviews", [pos("cs")]),
    ("changeset review", "remote-write", "Review the current digest", [
        pos("cs", required=True),
        pos("decision", required=True, values=DECISIONS),
        opt("message", short="m"),
        opt("acting_as", "Teams the approval counts for", long="as", multiple=True),
    ]),
    ("changeset merge", "remote-write",
     "Merge; --rollout starts a rollout for each affected agent kind without an active one", [
         pos("cs"),
         flag("rollout"),
     ]),
    ("changeset close", "remote-write", "Close without merging", [pos("cs")]),
    ("hosts", "remote-read", "Hosts with their labels; also the way to test a selector", [
        opt("selector", "Selector in the short form, e.g. 'stage in (prod),!decommissioned'"),
        opt("kind", "Host kind (server, client, pod)"),
        opt("sort", "Order: name, kind, owner or last_seen_at; a leading '-' descends"),
    ]),
    ("host show", "remote-read", "Labels by source, agents, matching layers", [pos("host", required=True)]),
    ("host label", "remote-write", "Set (KEY=VALUE) or remove (KEY-) manual labels", [
        pos("host", required=True),
        pos("labels", required=True, multiple=True),
    ]),
    ("host forget", "remote-write", "Forget the host and revoke its agents' credentials",
     [pos("host", required=True)]),
    ("agents", "remote-read", "Agent instances", [
        opt("selector"),
        opt("kind", values=AGENT_KINDS),
        opt("health"),
        opt("sync"),
        opt("version"),
        opt("sort", "Order: external_id, host_name, kind, health, sync, version, applied_revision or "
                    "last_seen_at; a leading '-' descends"),
    ], True),
    ("agents summary", "remote-read", "Counts grouped by health, sync, version, revisions or label keys", [
        opt("by", required=True, multiple=True),
        opt("selector"),
        opt("kind", values=AGENT_KINDS),
    ]),
    ("agent show", "remote-read", "Health, sync and reason, desired/served/applied, flags, identity", AGENT_REF),
    ("agent config", "remote-read", "A rendered config of the agent", AGENT_REF + [
        flag("desired", group="which"),
        flag("served", group="which"),
        flag("applied", group="which"),
    ]),
    ("agent logs", "remote-read", "Heartbeat logs, or component and unit state for Elastic Agent",
     AGENT_REF + [opt("level")]),
    ("agent events", "remote-read", "Status transitions", AGENT_REF),
    ("agent approve", "remote-write", "Approve a pending enrollment, optionally setting manual labels",
     AGENT_REF + [pos("labels", "KEY=VALUE manual labels", multiple=True)]),
    ("agent quarantine", "remote-write", "Stop config and secret delivery",
     AGENT_REF + [opt("reason", required=True)]),
    ("agent release", "remote-write", "Resume config and secret delivery", AGENT_REF),
    ("agent action", "remote-write", "Queue an action (Elastic Agent), e.g. settings log_level=debug", AGENT_REF + [
        pos("action", "settings or unenroll", required=True),
        pos("data", "KEY=VALUE data", multiple=True),
    ]),
    ("agent revoke-credential", "remote-write", "Force re-enrollment", AGENT_REF),
    ("agent forget", "remote-write", "Forget the instance", AGENT_REF),
    ("agent enroll", "remote-write", "Enroll this machine and write the env file", [
        pos("agent", required=True, values=ENROLL_AGENTS),
        opt("token", "Enrollment token (qme_…)", required=True),
        opt("cert", "Client certificate (PEM) for mTLS"),
        opt("key", "Client key (PEM) for mTLS"),
        opt("out", "Env file to write (default: stdout); vector: the bootstrap only"),
        flag("reuse", "Keep the --out file while the server accepts its token, enrolling only when it is missing "
                      "or refused (telegraf, vector), so a pod or a configuration run can repeat the command"),
        opt("root", "vector: the root the bootstrap, /etc/default/vector, the systemd drop-in and the identity "
                    "files are written under", default="/"),
        opt("ca_file", "vector: CA file on this host for the agent listener's certificate"),
        opt("hostname", "Host name to enroll as (default: this machine's)"),
        opt("agent_url", "Agent listener URL (default: the server's, port 8444 for 8443)"),
    ]),
    ("placements", "remote-read", "Placements with their picks and shortfall", []),
    ("releases", "remote-read", "The release pointer per agent kind", []),
    ("rollout list", "remote-read", "Rollouts", [opt("state")]),
    ("rollout show", "remote-read", "Stages with agents and guardrail values", [pos("ro", required=True)]),
    ("rollout start", "remote-write", "Start a rollout (default: to the latest revision)", [
        pos("kind", required=True, values=AGENT_KINDS),
        opt("to"),
        opt("policy"),
    ]),
    ("rollout pause", "remote-write", "Pause a rollout", ROLLOUT_ACT),
    ("rollout resume", "remote-write", "Resume a paused or halted rollout", ROLLOUT_ACT),
    ("rollout advance", "remote-write", "Advance to the next stage", ROLLOUT_ACT),
    ("rollout abort", "remote-write", "Abort a rollout", ROLLOUT_ACT),
    ("rollout wait", "remote-read", "Wait until the rollout completes (exit 0), halts or is aborted (exit 3)",
     [pos("ro", required=True)]),
    ("pin list", "remote-read", "Pins, including scheduled ones", []),
    ("pin create", "remote-write", "Pin agents to a revision", [
        opt("revision", required=True),
        opt("selector"),
        opt("kind", multiple=True, values=AGENT_KINDS),
        opt("agent", "Pin one agent (host name)"),
        opt("reason", required=True),
        opt("from", "Start time (RFC 3339)"),
        opt("until", "End time (RFC 3339)"),
    ]),
    ("pin delete", "remote-write", "Remove a pin; its agents follow the release again", [pos("id", required=True)]),
    ("secret list", "remote-read", "Secrets with owner, current version and use; never values", [
        opt("owner"),
        flag("unset", "Only referenced secrets without a value"),
    ]),
    ("secret show", "remote-read", "Versions and the agents that reference it", [pos("name", required=True)]),
    ("secret set", "remote-write", "Write a new version, read from stdin or a file", [
        pos("name", required=True),
        opt("from_file"),
        opt("message", short="m"),
    ]),
    ("secret disable", "remote-write", "Disable a version; agents fall back to the previous one", [
        pos("name", required=True),
        pos("version", required=True),
    ]),
    ("secret deliveries", "remote-read", "Delivery audit", [pos("name", required=True)]),
    ("journey list", "remote-read", "Journeys with runners and latest results", [opt("status")]),
    ("journey show", "remote-read", "A journey", [pos("name", required=True)]),
    ("journey run", "remote-run", "Run a journey now on its runners, or one", [
        pos("name", required=True),
        opt("runner", "One runner: host name or agent id (default: all runners of the journey)"),
    ]),
    ("journey runs", "remote-read", "Failed runs of a journey", [
        pos("name", required=True),
        flag("all", "Also passed runs"),
    ]),
    ("journey run-show", "remote-read", "A run; --evidence downloads screenshot and snapshot", [
        pos("run", required=True),
        opt("evidence"),
    ]),
    ("journey try", "remote-run", "Run a Journey file once on an exploration runner", [
        pos("file", required=True),
        opt("out", "Write result.json, a snapshot per step and the last screenshot here"),
        opt("runner", TRY_RUNNER),
    ]),
    ("journey explore start", "remote-run", "Open a session at URL, or at a Journey file's startUrl", [
        pos("url"),
        opt("app", "Start this app on a runner that explores desktop apps (instead of a URL)"),
        opt("journey", "Take startUrl, allowHosts and viewport (or the app) from this Journey file"),
        opt("allow", "Allowed host besides the start URL's (repeatable; *.example.com for subdomains)",
            value="HOST", multiple=True),
        opt("viewport", "Viewport WIDTHxHEIGHT (default 1280x800)"),
        opt("runner", TRY_RUNNER),
        opt("screenshot", "Save a screenshot of the page (PNG)", value="FILE"),
    ]),
    ("journey explore do", "remote-run", "Run a script fragment against the session's page", [
        pos("script", "Journey API calls, e.g. 'app.click({ role: \"button\", name: \"Next\" })'"),
        opt("file", "Read the fragment from this file instead"),
        opt("screenshot", "Save a screenshot of the page after the fragment (PNG)", value="FILE"),
        opt("session"),
    ]),
    ("journey explore snapshot", "remote-run", "The page without acting", [
        opt("screenshot", value="FILE"),
        opt("session"),
    ]),
    ("journey explore stop", "remote-run", "End the session", [opt("session")]),
    ("journey explore list", "remote-read", "Your open sessions", []),
    ("journey explore runners", "remote-read", "Exploration runners you may use", []),
    ("journey explore pair", "remote-write",
     "A pairing code and the command that lends this computer as your exploration runner", []),
    ("journey import-chrome", "local-stage", "Convert a Chrome Recorder export into a Journey file", [
        pos("name", required=True),
        pos("file", required=True),
        opt("owner", "Owner team (default: a placeholder to fill in)"),
        opt("selector", "Runner selector in the short form"),
        opt("interval"),
    ]),
    ("telegraf-parse", "local-read", "Run a Telegraf parser on samples in local wasm", [
        opt("version", "Telegraf version (default: the most common among the tenant's Telegraf agents)"),
        opt("parser", "Parser (data_format), e.g. json_v2", required=True),
        opt("config", "Parser config (TOML)", required=True),
        opt("metric_name"),
        opt("time", "Time for metrics without a timestamp (RFC 3339)"),
        pos("samples", required=True, multiple=True),
    ]),
    ("vector-vrl", "local-read", "Run a VRL program (a remap source) on events in local wasm", [
        opt("version", "Vector version (default: the most common among the tenant's Vector agents)"),
        opt("program", "The VRL program (the `source` of a remap transform)", required=True),
        opt("time", "What now() returns (RFC 3339; default: the current time)"),
        opt("timezone", "Timezone for functions taking one (IANA name; default UTC)"),
        pos("events", "Event files: a JSON array, one JSON value, or JSON lines", required=True, multiple=True),
    ]),
    ("mib", "local-read", "Numeric OIDs of SNMP MIB files; inputs.snmp options for chosen objects", [
        opt("objects", "Only these objects and those below them; with --telegraf, the objects to poll",
            long="object", value="NAME", multiple=True),
        flag("telegraf", "Print inputs.snmp options with numeric OIDs for the objects"),
        opt("instance", "Instance key of the printed options", value="KEY", default="inputs.snmp"),
        pos("files", "MIB files; names resolve across them and the SNMPv2-SMI roots", required=True,
            multiple=True, value="FILE"),
    ]),
    ("import telegraf", "local-stage", "Turn a Telegraf config directory into layers",
     [pos("dir", "telegraf.conf or a directory of *.conf files", required=True)] + IMPORT_COMMON),
    ("import vector", "local-stage", "Turn a Vector config file or config directory into layers",
     [pos("path", "A Vector config file (TOML, YAML, JSON) or a config directory", required=True)]
     + IMPORT_COMMON),
    ("catalog search", "remote-read", "Search plugins", [
        pos("query", required=True),
        opt("kind", values=AGENT_KINDS, default="telegraf"),
        opt("version"),
    ]),
    ("catalog show", "remote-read", "A plugin: options, schema, sample and docs", [
        pos("kind", required=True, values=AGENT_KINDS),
        pos("plugin", "SECTION.PLUGIN, e.g. inputs.cpu", required=True),
        opt("version"),
    ]),
    ("user list", "remote-read", "Tenant members", []),
    ("user add", "remote-write", "Add a local user as a member", [pos("username", required=True)]),
    ("user disable", "remote-write", "Disable a member", [pos("user", required=True)]),
    ("user enable", "remote-write", "Enable a member", [pos("user", required=True)]),
    ("team list", "remote-read", "Teams", []),
    ("team show", "remote-read", "A team with its members", [pos("team", required=True)]),
    ("team create", "remote-write", "Create a team", [
        pos("slug", required=True), opt("display_name"), opt("external_id"),
    ]),
    ("team update", "remote-write", "Update a team", [
        pos("team", required=True), opt("display_name"), opt("external_id"),
    ]),
    ("team delete", "remote-write", "Delete a team", [pos("team", required=True)]),
    ("team member add", "remote-write", "Add a member", [pos("team", required=True), pos("user", required=True)]),
    ("team member remove", "remote-write", "Remove a member",
     [pos("team", required=True), pos("user", required=True)]),
    ("role-binding list", "remote-read", "Role bindings", []),
    ("role-binding create", "remote-write", "Bind a role", [
        opt("user", required=True, group="subject"),
        opt("team", required=True, group="subject"),
        opt("role", required=True),
        flag("tenant", group="scope"),
        opt("owner", group="scope"),
        opt("selector", group="scope"),
    ]),
    ("role-binding delete", "remote-write", "Delete a role binding", [pos("id", required=True)]),
    ("service-account list", "remote-read", "Service accounts", []),
    ("service-account create", "remote-write", "Create a service account", [
        pos("name", required=True), opt("description"), opt("owner"),
    ]),
    ("service-account delete", "remote-write", "Delete a service account", [pos("account", required=True)]),
    ("token list", "remote-read", "API tokens", []),
    ("token create", "remote-write", "Create a token; prints it once", [
        pos("name", required=True),
        opt("service_account", "Owner service account (default: yourself)"),
        opt("roles", long="role", multiple=True),
        opt("expires", "Expiry (RFC 3339)"),
    ]),
    ("token revoke", "remote-write", "Revoke a token", [pos("id", required=True)]),
    ("enrollment-token list", "remote-read", "Enrollment tokens", []),
    ("enrollment-token create", "remote-write", "Create an enrollment token; prints it and install snippets once", [
        pos("name", required=True),
        opt("kind", required=True, values=AGENT_KINDS),
        opt("labels", "KEY=VALUE enrollment labels", long="label", multiple=True),
        opt("host_kind"),
        opt("mode", "enroll or class"),
        flag("requires_approval"),
        opt("max_uses"),
        opt("expires"),
    ]),
    ("enrollment-token revoke", "remote-write", "Revoke an enrollment token", [pos("id", required=True)]),
    ("trust-anchor list", "remote-read", "Trust anchors", []),
    ("trust-anchor create", "remote-write", "Add a trust anchor", [
        pos("name", required=True),
        opt("ca_file", "CA certificate(s), PEM", required=True),
        opt("crl_url"),
        opt("host_mapping"),
    ]),
    ("trust-anchor delete", "remote-write", "Delete a trust anchor", [pos("id", required=True)]),
    ("zone list", "remote-read", "Network zones", []),
    ("zone create", "remote-write", "Create a zone: CIDR KEY=VALUE…", [
        pos("cidr", required=True),
        pos("labels", required=True, multiple=True),
    ]),
    ("zone delete", "remote-write", "Delete a zone", [pos("id", required=True)]),
    ("audit events", "remote-read", "Audit events", [
        opt("object", "KIND/ID"),
        opt("actor"),
        opt("since", "RFC 3339"),
        opt("action"),
    ]),
    ("audit sink list", "remote-read", "Audit sinks", []),
    ("audit sink create", "remote-write", "Create a sink from a JSON file (kind, config, credential, start_after_seq)",
     [pos("file", required=True)]),
    ("audit sink update", "remote-write", "Update a sink from a JSON file",
     [pos("id", required=True), pos("file", required=True)]),
    ("audit sink delete", "remote-write", "Delete a sink", [pos("id", required=True)]),
    ("assistant providers get", "remote-read", "The providers", []),
    ("assistant providers set", "remote-write", "Replace the provider list from a JSON file ({\"items\": [...]})",
     [pos("file", required=True)]),
    ("tenant show", "remote-read", "Limits and usage", []),
    ("platform tenant list", "remote-read", "Tenants", []),
    ("platform tenant show", "remote-read", "A tenant", [pos("tenant", required=True)]),
    ("platform tenant update", "remote-write", "Update a tenant (JSON patch body from a file)",
     [pos("tenant", required=True), pos("file", required=True)]),
    ("platform tenant delete", "remote-write", "Delete a tenant", [pos("tenant", required=True)]),
    ("platform catalog import", "remote-write", "Import a signed catalog bundle", [pos("file", required=True)]),
    ("platform audit", "remote-read", "Platform audit events", [opt("tenant"), opt("action")]),
]

GLOBAL_ARGS = [
    opt("output", "Output format: tables for people, or the API response unchanged", short="o",
        values=["table", "json"], default="table"),
    flag("no_wait", "Print the operation id instead of waiting for long operations"),
    opt("context", "Context to use instead of the current one"),
]

NOT_FOR_ASSISTANT = {"login", "commands", "context use", "context list"}


def usage(path, args, optional_subcommand):
    line = f"{PROGRAM} {path} [OPTIONS]"
    shown_groups = []
    for a in args:
        if a["long"] is None or not a["required"]:
            continue
        if a["group"]:
            if a["group"] in shown_groups:
                continue
            shown_groups.append(a["group"])
            members = [m for m in args if m["group"] == a["group"]]
            line += " <" + "|".join(f"--{m['long']} <{m['value_name']}>" for m in members) + ">"
            continue
        line += f" --{a['long']} <{a['value_name']}>"
    for a in args:
        if a["long"] is not None:
            continue
        text = f"<{a['value_name']}>" if a["required"] else f"[{a['value_name']}]"
        if a["multiple"]:
            text += "..."
        line += " " + text
    if optional_subcommand:
        line += f"\n       {PROGRAM} {path} <COMMAND>"
    return line


def arg_json(a):
    out = {
        "name": a["name"],
        "positional": a["long"] is None and a["short"] is None,
        "required": a["required"],
        "takes_value": a["takes_value"],
        "multiple": a["multiple"],
        "help": a["help"],
    }
    if a["long"] is not None:
        out["long"] = a["long"]
    if a["short"] is not None:
        out["short"] = a["short"]
    if a["values"]:
        out["values"] = a["values"]
    if a["default"] is not None:
        out["default"] = a["default"]
    return out


def command_json(row):
    path, effect, about, args = row[:4]
    optional_subcommand = len(row) > 4 and row[4]
    return {
        "name": path,
        "effect": effect,
        "about": about,
        "usage": usage(path, args, optional_subcommand),
        "args": [arg_json(a) for a in args],
        "assistant": effect != "remote-write" and path not in NOT_FOR_ASSISTANT,
    }


def document(assistant):
    commands = [command_json(row) for row in COMMANDS]
    if assistant:
        commands = [c for c in commands if c["assistant"]]
    return {
        "program": "qm" if assistant else PROGRAM,
        "version": VERSION,
        "global_args": [arg_json(a) for a in GLOBAL_ARGS],
        "commands": commands,
    }


def write(name, value):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, name), "w", encoding="utf-8") as f:
        f.write(json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n")


def main():
    assert len(COMMANDS) == 121, len(COMMANDS)
    full = document(False)
    assistant = document(True)
    assert len(assistant["commands"]) == 68, len(assistant["commands"])
    write("registry.json", full)
    write("registry-assistant.json", assistant)


if __name__ == "__main__":
    main()
