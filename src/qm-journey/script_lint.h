// The lint of journey scripts: keeps a script that compiles inside the
// journey API (synchronous, no modules, no host globals, no other browser-
// automation framework, only the app.* operations the runners offer).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "qm-journey/script_tokens.h"

namespace qm {

// One message per offending identifier, in token order, consecutive repeats
// dropped ("line 3: fetch is not available in journey scripts").
std::vector<std::string> lint_journey_tokens(const std::vector<ScriptToken>& tokens);

// Whether `const`, `let` or `var` directly followed by the same name occurs
// at or before the token at `index`. Scopes are not considered.
bool is_declared_before(const std::vector<ScriptToken>& tokens, size_t index);

// Whether the tokens after `app.assert` open a call whose first argument is a
// literal: a string, number, regular expression or template without
// substitutions followed by ',' or ')', or an object literal.
bool is_literal_assert_condition(std::span<const ScriptToken> following);

}  // namespace qm
