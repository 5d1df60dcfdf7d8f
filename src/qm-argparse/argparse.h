// The declarative command-line engine: a tree of command definitions that
// the parser reads the process arguments against, the matches it produces
// (values by argument id, per command level), and the help, usage and error
// texts it prints. Commands declare themselves with `define_*` functions on a
// `Command&` and read their values back with `extract_*` functions on the
// `ArgMatches` of their level.
//
// A finished tree (`Command::finalize`) can be walked: commands with their
// name, path, about text and usage; arguments with every declared setting.
#pragma once

#include "qm-argparse/arg.h"
#include "qm-argparse/command.h"
#include "qm-argparse/matches.h"
#include "qm-argparse/parser.h"
