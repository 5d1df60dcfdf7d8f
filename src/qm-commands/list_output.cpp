#include "qm-commands/list_output.h"

#include <exception>
#include <utility>

#include "qm-commands/api_list.h"

namespace qm {

void JsonItemsText::add(const Json& item) {
  // An element of the top-level "items" sits two levels deep: four spaces
  // before each of its lines. Line breaks in the pretty text are structure
  // only (a string's own are escaped), so indenting every line shifts it.
  const std::string text = pretty_json(item);
  if (items_.empty() || items_.back().size() >= kPiece) {
    items_.emplace_back();
    items_.back().reserve(kPiece + text.size() + text.size() / 4);
  }
  std::string& piece = items_.back();
  piece += any_ ? ",\n    " : "    ";
  any_ = true;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    piece.append(text, from, at + 1 - from);
    piece += "    ";
    from = at + 1;
  }
  piece.append(text, from, std::string::npos);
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
                         const ItemRow& row, const ListShape& shape) {
  const auto shown = [&](Json& item) { return !shape.item || shape.item(item); };
  if (ctx.json) {
    JsonItemsText items;
    const PageItemsSink take = [&](Json::array_t& page) {
      try {
        for (Json& item : page)
          if (shown(item)) items.add(item);
      } catch (const std::exception& e) {
        return Status(Error::msg(std::string("writing JSON: ") + e.what()));
      }
      return ok_status();
    };
    QM_TRY_ASSIGN(Json answer, api_list_pages(ctx, path, take));
    if (shape.answer) shape.answer(answer);
    return items.write(*ctx.out, std::move(answer));
  }
  std::vector<TableRow> rows;
  const PageItemsSink take = [&](Json::array_t& page) {
    rows.reserve(rows.size() + page.size());
    for (Json& item : page)
      if (shown(item)) rows.push_back(row(item));
    return ok_status();
  };
  QM_TRY(api_list_pages(ctx, path, take));
  return print_text(ctx, render_table(headers, rows));
}

Status print_paged_list(CommandContext& ctx, std::string_view path, std::span<const ColumnSpec> columns,
                        const ListShape& shape) {
  std::vector<std::string> headers;
  headers.reserve(columns.size());
  for (const ColumnSpec& column : columns) headers.emplace_back(column.header);
  return print_paged_table(
      ctx, path, std::move(headers), [&](const Json& item) { return table_row(item, columns); }, shape);
}

}  // namespace qm
