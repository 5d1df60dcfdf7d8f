#include "qm-commands/list_output.h"

#include <exception>
#include <utility>

#include "qm-commands/api_list.h"
#include "qm-core/json_text.h"

namespace qm {

std::string& JsonItemsText::next_piece(size_t size_hint) {
  if (items_.empty() || items_.back().size() >= kPiece) {
    items_.emplace_back();
    items_.back().reserve(kPiece + size_hint + size_hint / 4);
  }
  std::string& piece = items_.back();
  piece += any_ ? ",\n    " : "    ";
  any_ = true;
  return piece;
}

void JsonItemsText::add(const Json& item) {
  // An element of the top-level "items" sits two levels deep: four spaces
  // before each of its lines. Line breaks in the pretty text are structure
  // only (a string's own are escaped), so indenting every line shifts it.
  const std::string text = pretty_json(item);
  std::string& piece = next_piece(text.size());
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    piece.append(text, from, at + 1 - from);
    piece += "    ";
    from = at + 1;
  }
  piece.append(text, from, std::string::npos);
}

void JsonItemsText::add_text(std::string_view item_text) {
  append_pretty_json(next_piece(item_text.size()), item_text, 4);
}

Status JsonItemsText::write(Writer& out, Json answer) const {
  if (!answer.is_object()) answer = Json::object();
  answer["items"] = Json::array();
  QM_TRY_ASSIGN(std::string text, json_document_text(answer));
  if (!any_) return out.write_all(text);
  // The one top-level member "items": at two spaces, on a line of its own.
  constexpr std::string_view kEmptyItems = "\n  \"items\": []";
  const size_t at = text.find(kEmptyItems);
  if (at == std::string::npos) return Error::msg("writing JSON: the list has no items member");
  const std::string_view whole = text;
  QM_TRY(out.write_all(whole.substr(0, at + kEmptyItems.size() - 1)));
  QM_TRY(out.write_all("\n"));
  for (const std::string& piece : items_) QM_TRY(out.write_all(piece));
  QM_TRY(out.write_all("\n  ]"));
  return out.write_all(whole.substr(at + kEmptyItems.size()));
}

Status print_paged_table(CommandContext& ctx, std::string_view path, std::vector<std::string> headers,
                         const ItemRow& row, const ListShape& shape, std::span<const std::string_view> row_members) {
  if (ctx.json) {
    JsonItemsText items;
    const PageItemTextsSink take = [&](std::span<const std::string_view> page) {
      try {
        for (std::string_view text : page) {
          if (!shape.item) {
            items.add_text(text);
            continue;
          }
          Json item = json_from_text(text);
          if (shape.item(item)) items.add(item);
        }
      } catch (const std::exception& e) {
        return Status(Error::msg(std::string("writing JSON: ") + e.what()));
      }
      return ok_status();
    };
    QM_TRY_ASSIGN(Json answer, api_list_page_texts(ctx, path, take));
    if (shape.answer) shape.answer(answer);
    return items.write(*ctx.out, std::move(answer));
  }
  std::vector<TableRow> rows;
  const PageItemTextsSink take = [&](std::span<const std::string_view> page) {
    for (std::string_view text : page) {
      if (shape.item) {
        Json item = json_from_text(text);
        if (shape.item(item)) rows.push_back(row(item));
      } else if (row_members.empty()) {
        rows.push_back(row(json_from_text(text)));
      } else {
        rows.push_back(row(json_with_members(text, row_members)));
      }
    }
    return ok_status();
  };
  QM_TRY(api_list_page_texts(ctx, path, take));
  return print_text(ctx, render_table(headers, rows));
}

Status print_paged_list(CommandContext& ctx, std::string_view path, std::span<const ColumnSpec> columns,
                        const ListShape& shape) {
  std::vector<std::string> headers;
  headers.reserve(columns.size());
  for (const ColumnSpec& column : columns) headers.emplace_back(column.header);
  // The member each column reads: its key, or a pointer's first step.
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const ColumnSpec& column : columns) {
    if (column.key.empty() || column.key[0] != '/') {
      names.emplace_back(column.key);
      continue;
    }
    const std::string_view step = column.key.substr(1, column.key.find('/', 1) - 1);
    std::string name;
    for (size_t i = 0; i < step.size(); ++i) {
      if (step[i] == '~' && i + 1 < step.size() && (step[i + 1] == '0' || step[i + 1] == '1')) {
        name += step[++i] == '0' ? '~' : '/';
      } else {
        name += step[i];
      }
    }
    names.push_back(std::move(name));
  }
  const std::vector<std::string_view> members(names.begin(), names.end());
  return print_paged_table(
      ctx, path, std::move(headers), [&](const Json& item) { return table_row(item, columns); }, shape, members);
}

}  // namespace qm
