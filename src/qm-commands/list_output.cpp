#include "qm-commands/list_output.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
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

void JsonItemsText::append_item_text(std::string& run, std::string_view item_text) {
  run += ",\n    ";
  append_pretty_json(run, item_text, 4);
}

void JsonItemsText::add_run(std::string_view run) {
  if (run.empty()) return;
  // The run's first separator goes where add_text would put its own.
  constexpr std::string_view kSeparator = ",\n    ";
  run.remove_prefix(kSeparator.size());
  next_piece(run.size()).append(run);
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

namespace {

// Pages shorter than this are made into rows or text on one thread.
constexpr size_t kSplitItems = 64;

// Runs `first` here and `second` on a second thread, both to the end; an
// exception of either is thrown again here. The second thread is started
// on the first use and kept for every later page: starting one a page
// costs about as much as the half page it would be spared.
class Halves {
 public:
  Halves() = default;
  Halves(const Halves&) = delete;
  Halves& operator=(const Halves&) = delete;
  ~Halves() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void run_both(const std::function<void()>& first, const std::function<void()>& second) {
    {
      std::lock_guard lock(mutex_);
      job_ = &second;
      failed_ = nullptr;
    }
    changed_.notify_all();
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { serve(); });
      } catch (...) {
        std::lock_guard lock(mutex_);
        job_ = nullptr;
        throw;
      }
    }
    try {
      first();
    } catch (...) {
      wait();
      throw;
    }
    wait();
    if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
  }

 private:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return job_ == nullptr; });
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || job_ != nullptr; });
      if (job_ == nullptr) return;
      const std::function<void()>& job = *job_;
      lock.unlock();
      std::exception_ptr failed;
      try {
        job();
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      failed_ = failed;
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* job_ = nullptr;  // the half being made there
  std::exception_ptr failed_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

Status print_paged_table(CommandContext& ctx, std::string_view path, std::vector<std::string> headers,
                         const ItemRow& row, const ListShape& shape, std::span<const std::string_view> row_members) {
  // A list that shapes no item makes each item's rows or text from the
  // item alone: a long page is done in two halves at once.
  Halves both;
  const auto halves = [](std::span<const std::string_view> page) {
    const size_t half = page.size() < kSplitItems ? page.size() : page.size() / 2;
    return std::pair(page.first(half), page.subspan(half));
  };
  if (ctx.json) {
    JsonItemsText items;
    const PageItemTextsSink take = [&](std::span<const std::string_view> page) {
      try {
        if (!shape.item) {
          const auto [first, second] = halves(page);
          std::string run;
          const auto write_first = [&] {
            for (std::string_view text : first) items.add_text(text);
          };
          if (second.empty()) {
            write_first();
          } else {
            both.run_both(write_first, [&] {
              for (std::string_view text : second) JsonItemsText::append_item_text(run, text);
            });
          }
          items.add_run(run);
          return ok_status();
        }
        for (std::string_view text : page) {
          Json item = json_from_text(text);
          if (shape.item(item)) items.add(item);
        }
      } catch (const std::exception& e) {
        return Status(Error::msg(std::string("writing JSON: ") + e.what()));
      }
      return ok_status();
    };
    QM_TRY_ASSIGN(Json answer, api_list_page_texts(ctx, path, take, ListReading::Ahead));
    if (shape.answer) shape.answer(answer);
    return items.write(*ctx.out, std::move(answer));
  }
  std::vector<TableRow> rows;
  const auto rows_of = [&](std::span<const std::string_view> texts, std::vector<TableRow>& out) {
    for (std::string_view text : texts)
      out.push_back(row(row_members.empty() ? json_from_text(text) : json_with_members(text, row_members)));
  };
  const PageItemTextsSink take = [&](std::span<const std::string_view> page) {
    if (!shape.item) {
      const auto [first, second] = halves(page);
      std::vector<TableRow> later;
      if (second.empty()) {
        rows_of(first, rows);
      } else {
        both.run_both([&] { rows_of(first, rows); }, [&] { rows_of(second, later); });
      }
      std::move(later.begin(), later.end(), std::back_inserter(rows));
      return ok_status();
    }
    for (std::string_view text : page) {
      Json item = json_from_text(text);
      if (shape.item(item)) rows.push_back(row(item));
    }
    return ok_status();
  };
  QM_TRY(api_list_page_texts(ctx, path, take, ListReading::Ahead));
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
