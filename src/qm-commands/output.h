// Output writers on the CommandContext and the table engine of every list
// view. The builders only make text; the writers print it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm-commands/context.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// Terminal safety. Text that comes from the service or from files must not
// drive the user's terminal: C0 and C1 control characters (and DEL) are
// shown as "\u{1b}"-style escapes. Free text keeps its tabs and line feeds;
// a table cell escapes those too, so a name cannot break its table. Invalid
// UTF-8 is left as it is.
std::string terminal_safe_text(std::string_view text);
std::string terminal_safe_cell(std::string_view text);

// Writers. A failed write on `out` is the command's error (a closed pipe, a
// full disk); failures on `err` are dropped so error reports never fail.
// The text writers pass everything through terminal_safe_text; only
// print_json and print_content write bytes unchanged.

// The text in one complete write.
Status print_text(CommandContext& ctx, std::string_view text);
// The text and "\n"; after a failed text no newline is attempted.
Status print_line(CommandContext& ctx, std::string_view text);
// The text and "\n" on the error stream; never fails.
void print_err_line(CommandContext& ctx, std::string_view text);
// Content a command prints as it is (an agent's config, a rendered config):
// byte for byte, except on a terminal, where it is made terminal safe.
Status print_content(CommandContext& ctx, std::string_view text);
// The value as pretty JSON (2-space indent, keys sorted) and "\n", in one
// write. Invalid UTF-8 in strings is written as U+FFFD rather than failing.
Status print_json(CommandContext& ctx, const Json& value);
// The result of a command that changes something: the service's answer in
// JSON mode ({"ok": true} for an empty answer), else the message line.
Status print_ok(CommandContext& ctx, const Json& answer, std::string_view message);

// The pretty JSON text print_json writes, without the final newline.
std::string pretty_json(const Json& value);
// What print_json writes: the pretty JSON text and "\n".
Result<std::string> json_document_text(const Json& value);

// One column of a table view. A key beginning with "/" is a JSON pointer
// into the item; any other key names a member of the item.
struct ColumnSpec {
  std::string_view header;
  std::string_view key;
};

using FieldPairs = std::vector<std::pair<std::string_view, std::string>>;
using TableRow = std::vector<std::string>;

// "label:" padded so every value starts in the same column (widths in bytes),
// one line per pair; empty for no pairs.
std::string format_fields(const FieldPairs& pairs);
// A table of the items of a JSON array (anything else: the header line alone).
std::string table_from_items(const Json& items, std::span<const ColumnSpec> specs);
// Columns at least two characters apart, the last one unpadded, trailing
// white space removed; widths counted in characters. Headers and cells are
// made terminal safe (terminal_safe_cell) before they are measured.
std::string render_table(const std::vector<std::string>& headers, const std::vector<TableRow>& rows);
// Appends one laid-out row to `out`.
void render_row(const std::vector<size_t>& widths, const TableRow& cells, std::string& out);

// One row per item, one cell per spec; keys ending in "_at" get time_cell.
std::vector<TableRow> table_rows(const Json::array_t& items, std::span<const ColumnSpec> specs);
// The row of one item.
TableRow table_row(const Json& item, std::span<const ColumnSpec> specs);
// The character count of each header.
std::vector<size_t> header_widths(const std::vector<std::string>& headers);
// "{key}={value_text}" for each member of an object, in key order.
std::vector<std::string> object_entry_texts(const Json& object);

// The cell text of any JSON value: "-" for null and empty values, yes/no,
// numbers as JSON, strings as they are, arrays and objects joined by ",".
std::string value_text(const Json& value);
// The value_text of the item's member (or JSON pointer) `key`, "-" when missing.
std::string cell_text(const Json& item, std::string_view key);
// cell_text cut to whole seconds: a date-time longer than 19 bytes becomes its
// first 19 bytes and "Z" (the offset dropped, not applied).
std::string time_cell(const Json& item, std::string_view key);

// RFC 6901 look-up that never throws: nullptr for a malformed pointer or a
// path that leads nowhere. "" is the value itself.
const Json* find_pointer(const Json& value, std::string_view pointer);

}  // namespace qm
