// Paged lists printed with one page in memory at a time: a table keeps only
// the cells of each item, JSON output only the text of the items, and both
// come out byte for byte as the whole list, read first, would.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm-commands/context.h"
#include "qm-commands/output.h"
#include "qm-core/io.h"
#include "qm-core/json.h"
#include "qm-core/result.h"

namespace qm {

// The JSON text of a list answer built up item by item: what print_json
// writes for the answer with those items (pretty, keys sorted).
class JsonItemsText {
 public:
  // The pretty text of one more item, indented as an element of the
  // answer's `items`.
  void add(const Json& item);
  // The same for an item given as its checked JSON text.
  void add_text(std::string_view item_text);
  // Items written apart (on another thread): append_item_text writes each
  // to a run, add_run then adds the run's items as add_text would have.
  static void append_item_text(std::string& run, std::string_view item_text);
  void add_run(std::string_view run);
  // Writes the whole document for `answer` (the answer without `items`):
  // its members before "items", the items, the members after, and "\n".
  // The items are written from where they are kept, never copied again.
  Status write(Writer& out, Json answer) const;

 private:
  // The elements, each after ",\n" but the first, in pieces of about
  // kPiece bytes: a list of many megabytes grows without copying.
  static constexpr size_t kPiece = size_t{1} << 20;
  // The piece the next element goes to, after its separator.
  std::string& next_piece(size_t size_hint);
  std::vector<std::string> items_;
  bool any_ = false;
};

using ItemRow = std::function<TableRow(const Json& item)>;

// What a list changes before anything is shown, as each page arrives:
// `item` may rewrite an item in place and returns false to leave it out;
// `answer` rewrites the answer's own members (the last page, its items
// taken out). Either may be empty: everything as the service sent it.
struct ListShape {
  std::function<bool(Json& item)> item;
  std::function<void(Json& answer)> answer;
};

// Reads every page of `path` (api_list_page_texts) and prints the list: in
// JSON mode the answer api_list_all gives, in table mode a table of one row
// per item under `headers`, each shaped by `shape` first. When the list
// shapes no item, the items `row` sees hold only `row_members` (the
// top-level members it reads; empty: all of them).
Status print_paged_table(CommandContext& ctx, std::string_view path, std::vector<std::string> headers,
                         const ItemRow& row, const ListShape& shape = {},
                         std::span<const std::string_view> row_members = {});
// The same with the cells of `columns` (table_rows: "_at" keys are times).
Status print_paged_list(CommandContext& ctx, std::string_view path, std::span<const ColumnSpec> columns,
                        const ListShape& shape = {});

}  // namespace qm
