#include "qm-commands/output.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "qm-core/text.h"

namespace qm {

namespace {

// C0 controls, DEL and the C1 controls U+0080 to U+009F (lead byte 0xC2).
// Returns the code point and its length in bytes at `i`, or 0 length.
std::pair<unsigned, size_t> control_at(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return {c, 1};
  if (c == 0xC2 && i + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return {next, 2};
  }
  return {0, 0};
}

// Where the first byte that may start a control is (tabs and line feeds
// aside when they are kept); the size when none is.
size_t first_control_start(std::string_view text, bool keep_tab_and_line_feed = false) {
  size_t first = 0;
  while (first < text.size()) {
    const auto c = static_cast<unsigned char>(text[first]);
    if ((c < 0x20 && !(keep_tab_and_line_feed && (c == '\t' || c == '\n'))) || c == 0x7F || c == 0xC2) break;
    ++first;
  }
  return first;
}

std::string escape_controls(std::string_view text, bool keep_tab_and_line_feed) {
  // Most text holds no byte that may start a control: copied at once.
  const size_t first = first_control_start(text, keep_tab_and_line_feed);
  if (first == text.size()) return std::string(text);
  std::string out;
  size_t copied = 0;
  for (size_t i = first; i < text.size();) {
    auto [code, length] = control_at(text, i);
    if (length == 0 || (keep_tab_and_line_feed && (code == '\t' || code == '\n'))) {
      i += length == 0 ? 1 : length;
      continue;
    }
    if (out.empty()) out.reserve(text.size() + 16);
    out.append(text.substr(copied, i - copied));
    out += fmt::format("\\u{{{:x}}}", code);
    i += length;
    copied = i;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string terminal_safe_text(std::string_view text) { return escape_controls(text, true); }
std::string terminal_safe_cell(std::string_view text) { return escape_controls(text, false); }

Status print_text(CommandContext& ctx, std::string_view text) { return ctx.out->write_all(terminal_safe_text(text)); }

Status print_line(CommandContext& ctx, std::string_view text) {
  QM_TRY(ctx.out->write_all(terminal_safe_text(text)));
  return ctx.out->write_all("\n");
}

void print_err_line(CommandContext& ctx, std::string_view text) {
  if (!ctx.err) return;
  // The newline is attempted even when the text failed.
  (void)ctx.err->write_all(terminal_safe_text(text));
  (void)ctx.err->write_all("\n");
}

Status print_content(CommandContext& ctx, std::string_view text) {
  if (ctx.out->is_terminal()) return ctx.out->write_all(terminal_safe_text(text));
  return ctx.out->write_all(text);
}

std::string pretty_json(const Json& value) {
  // The replacing handler: server text with invalid UTF-8 must not throw.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> json_document_text(const Json& value) {
  std::string buffer;
  try {
    buffer = pretty_json(value);
  } catch (const std::exception& e) {
    return Error::msg(std::string("writing JSON: ") + e.what());
  }
  buffer += '\n';
  return buffer;
}

Status print_json(CommandContext& ctx, const Json& value) {
  QM_TRY_ASSIGN(std::string text, json_document_text(value));
  return ctx.out->write_all(text);
}

Status print_ok(CommandContext& ctx, const Json& answer, std::string_view message) {
  if (!ctx.json) return print_line(ctx, message);
  if (answer.is_null()) return print_json(ctx, Json{{"ok", true}});
  return print_json(ctx, answer);
}

std::string format_fields(const FieldPairs& pairs) {
  size_t width = 0;
  for (const auto& [label, value] : pairs) width = std::max(width, label.size());
  std::string out;
  for (const auto& [label, value] : pairs) {
    out.append(label);
    out += ':';
    out.append(width - label.size() + 1, ' ');
    out += value;
    out += '\n';
  }
  return out;
}

std::vector<size_t> header_widths(const std::vector<std::string>& headers) {
  std::vector<size_t> widths;
  widths.reserve(headers.size());
  for (const auto& header : headers) widths.push_back(scalar_count(header));
  return widths;
}

namespace {

// Length of the text without its trailing Unicode white space.
size_t trimmed_end(std::string_view text) {
  // Padding spaces first, without decoding: table rows end in many of them.
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string_view kept = trim_white_space(text);
  return kept.empty() ? 0 : static_cast<size_t>(kept.data() - text.data()) + kept.size();
}

bool is_time_key(std::string_view key) { return key.size() >= 3 && key.ends_with("_at"); }

// An RFC 6901 array index: "0" or digits without a leading zero.
bool parse_index(std::string_view token, size_t& out) {
  if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0')) return false;
  size_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  out = value;
  return true;
}

// "~0" is "~" and "~1" is "/"; any other "~" makes the pointer malformed.
bool unescape_token(std::string_view token, std::string& out) {
  out.clear();
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out += token[i];
      continue;
    }
    if (i + 1 >= token.size()) return false;
    char next = token[++i];
    if (next == '0') {
      out += '~';
    } else if (next == '1') {
      out += '/';
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// The cell as terminal_safe_cell makes it, copied only when that changes it.
std::string_view safe_cell(const std::string& cell, std::string& changed) {
  if (first_control_start(cell) == cell.size()) return cell;
  changed = terminal_safe_cell(cell);
  return changed;
}

}  // namespace

void render_row(const std::vector<size_t>& widths, const TableRow& cells, std::string& out) {
  std::string line;
  std::string changed;
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string_view cell = safe_cell(cells[i], changed);
    line += cell;
    if (i + 1 == cells.size()) break;
    size_t count = scalar_count(cell);
    size_t width = i < widths.size() ? std::max(widths[i], count) : count;
    line.append(width - count + 2, ' ');
  }
  line.resize(trimmed_end(line));
  out += line;
  out += '\n';
}

std::string render_table(const std::vector<std::string>& headers, const std::vector<TableRow>& rows) {
  std::vector<size_t> widths = header_widths(headers);
  std::string changed;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], scalar_count(safe_cell(row[i], changed)));
    }
  }
  // Room for every padded line up front: long tables grow by one copy of
  // themselves per doubling otherwise.
  size_t line_bytes = 1;
  for (size_t width : widths) line_bytes += width + 2;
  std::string out;
  out.reserve(line_bytes * (rows.size() + 1));
  render_row(widths, headers, out);
  for (const auto& row : rows) render_row(widths, row, out);
  return out;
}

TableRow table_row(const Json& item, std::span<const ColumnSpec> specs) {
  TableRow row;
  row.reserve(specs.size());
  for (const auto& spec : specs) {
    row.push_back(is_time_key(spec.key) ? time_cell(item, spec.key) : cell_text(item, spec.key));
  }
  return row;
}

std::vector<TableRow> table_rows(const Json::array_t& items, std::span<const ColumnSpec> specs) {
  std::vector<TableRow> rows;
  rows.reserve(items.size());
  for (const auto& item : items) rows.push_back(table_row(item, specs));
  return rows;
}

std::string table_from_items(const Json& items, std::span<const ColumnSpec> specs) {
  std::vector<TableRow> rows;
  if (items.is_array()) rows = table_rows(items.get_ref<const Json::array_t&>(), specs);
  std::vector<std::string> headers;
  headers.reserve(specs.size());
  for (const auto& spec : specs) headers.emplace_back(spec.header);
  return render_table(headers, rows);
}

std::vector<std::string> object_entry_texts(const Json& object) {
  std::vector<std::string> texts;
  if (!object.is_object()) return texts;
  for (const auto& [key, value] : object.items()) texts.push_back(key + "=" + value_text(value));
  return texts;
}

std::string value_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? "yes" : "no";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value.dump();
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      return s.empty() ? "-" : s;
    }
    case Json::value_t::array: {
      if (value.empty()) return "-";
      std::vector<std::string> parts;
      parts.reserve(value.size());
      for (const auto& element : value) parts.push_back(value_text(element));
      return join(parts, ",");
    }
    case Json::value_t::object: {
      if (value.empty()) return "-";
      auto name = value.find("display_name");
      if (name != value.end() && name->is_string()) return name->get<std::string>();
      return join(object_entry_texts(value), ",");
    }
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "-";
}

const Json* find_pointer(const Json& value, std::string_view pointer) {
  if (pointer.empty()) return &value;
  if (pointer[0] != '/') return nullptr;
  const Json* current = &value;
  std::string token;
  std::string_view rest = pointer.substr(1);
  for (;;) {
    size_t slash = rest.find('/');
    if (!unescape_token(rest.substr(0, slash), token)) return nullptr;
    if (current->is_object()) {
      auto it = current->find(token);
      if (it == current->end()) return nullptr;
      current = &*it;
    } else if (current->is_array()) {
      size_t index = 0;
      if (!parse_index(token, index) || index >= current->size()) return nullptr;
      current = &(*current)[index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return current;
    rest.remove_prefix(slash + 1);
  }
}

std::string cell_text(const Json& item, std::string_view key) {
  const Json* found = nullptr;
  if (!key.empty() && key[0] == '/') {
    found = find_pointer(item, key);
  } else if (item.is_object()) {
    auto it = item.find(key);
    if (it != item.end()) found = &*it;
  }
  return found ? value_text(*found) : "-";
}

std::string time_cell(const Json& item, std::string_view key) {
  std::string text = cell_text(item, key);
  if (text.size() <= 19 || text[10] != 'T') return text;
  // Never cut inside a character; service timestamps are ASCII anyway.
  if ((static_cast<unsigned char>(text[19]) & 0xC0) == 0x80) return text;
  text.resize(19);
  text += 'Z';
  return text;
}

}  // namespace qm
