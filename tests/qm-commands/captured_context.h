// A CommandContext whose standard output and error are captured in memory.
#pragma once

#include <memory>

#include "qm-commands/context.h"
#include "qm-core/io.h"

namespace qm {

struct Streams {
  CommandContext ctx;
  StringWriter* out;
  StringWriter* err;

  Streams() {
    auto o = std::make_unique<StringWriter>();
    auto e = std::make_unique<StringWriter>();
    out = o.get();
    err = e.get();
    ctx.out = std::move(o);
    ctx.err = std::move(e);
  }
};

}  // namespace qm
