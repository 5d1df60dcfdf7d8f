// Helpers shared by the object-model tests: TOML snippets as value trees.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "qm-spec/objects.h"
#include "qm-spec/parse.h"

namespace qm::testing {

// The value tree of a TOML text (a test fixture, so it must parse).
inline Json toml(std::string_view text) {
  auto parsed = parse_spec_text(text);
  if (!parsed.ok()) {
    ADD_FAILURE() << "fixture does not parse: " << parsed.error().display() << "\n" << text;
    return Json::object();
  }
  return std::move(parsed).value();
}

// The message of a failed result, or "ok".
template <class T>
std::string message_of(const Result<T>& result) {
  return result.ok() ? std::string("ok") : result.error().display();
}

}  // namespace qm::testing
