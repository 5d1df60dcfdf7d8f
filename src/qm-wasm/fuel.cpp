#include "qm-wasm/fuel.h"

#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "qm-wasm/binary_reader.h"

namespace qm::wasm {
namespace {

using Bytes = std::vector<uint8_t>;

enum : uint8_t {
  kCustom = 0,
  kType = 1,
  kImport = 2,
  kFunction = 3,
  kTable = 4,
  kMemory = 5,
  kGlobal = 6,
  kExport = 7,
  kStart = 8,
  kElement = 9,
  kCode = 10,
  kData = 11,
  kDataCount = 12,
  kTag = 13,
};

// Where each known section may stand; 0 for custom sections (anywhere).
int section_rank(uint8_t id) {
  static const int kRank[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 11, 6};
  return id < std::size(kRank) ? kRank[id] : -1;
}

void put_bytes(Bytes& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void put_section(Bytes& out, uint8_t id, const Bytes& body) {
  out.push_back(id);
  put_leb(out, body.size());
  put_bytes(out, body);
}

// Reading of one section or body; the first fault is kept as the reason.
class Rewrite {
 public:
  Rewrite(uint32_t imported_functions, uint32_t fuel_global, uint32_t fuel_import)
      : imported_functions_(imported_functions), fuel_global_(fuel_global), fuel_import_(fuel_import) {}

  const std::optional<std::string>& fault() const { return fault_; }

  // Function indices at and above the added import move up by one.
  uint32_t function_index(uint64_t index) const {
    return static_cast<uint32_t>(index < imported_functions_ ? index : index + 1);
  }

  void refuse(std::string why) {
    if (!fault_) fault_ = std::move(why);
  }

  // A constant expression, with its function references moved. Which
  // instructions are constant is the engine's to check.
  void const_expr(Reader& r, Bytes& out) {
    current_function_.reset();
    for (;;) {
      uint8_t op = r.byte();
      if (r.failed()) return refuse("truncated constant expression");
      if (op == 0x0b) {
        out.push_back(op);
        return;
      }
      bool constant = op == 0x23 || (op >= 0x41 && op <= 0x44) || op == 0xd0 || op == 0xd2 || op == 0xfd;
      if (!constant || !instruction(r, op, out))
        return refuse(fmt::format("unknown instruction 0x{:02x} in a constant expression", op));
    }
  }

  // One function body, metered. The counter lives in an added local while
  // the function runs (a register, where the global would be a memory
  // access at every stretch): loaded from the global on entry and after
  // every call, stored back before every call and wherever the function
  // may leave.
  void body(std::span<const uint8_t> code, uint32_t function, uint32_t params, Bytes& out) {
    Reader r(code);
    uint64_t groups = r.leb();
    size_t start = r.pos();
    uint64_t locals = params;
    for (uint64_t i = 0; i < groups && !r.failed(); ++i) {
      locals += r.leb();  // count
      r.byte();           // value type
    }
    if (r.failed() || locals >= UINT32_MAX) return refuse(fmt::format("malformed locals in function {}", function));
    current_function_ = function;
    put_leb(out, groups + 1);
    put_bytes(out, r.since(start));
    out.push_back(0x01);
    out.push_back(0x7e);  // the counter: one i64
    counter_local_ = static_cast<uint32_t>(locals);
    load_counter(out);
    Meter meter{*this, out, {}, 0, false};
    // The open blocks, innermost last, and whether a branch leaves through
    // their `end`: only then does a new stretch begin after it.
    struct Frame {
      uint8_t op;
      bool targeted;
    };
    std::vector<Frame> frames = {{0x02, false}};  // the function's own block
    auto target = [&](uint64_t label) {
      if (label < frames.size()) frames[frames.size() - 1 - label].targeted = true;
    };
    while (!frames.empty()) {
      if (r.done()) return refuse(fmt::format("function {} ends before its last `end`", function));
      size_t immediates = r.pos() + 1;
      uint8_t op = r.byte();
      bool calls = op == 0x10 || op == 0x11;
      if (calls || op == 0x0f || (op == 0x0b && frames.size() == 1) ||
          may_leave(code.subspan(immediates), op, frames.size() - 1))
        store_counter(meter.segment);
      bool ok = instruction(r, op, meter.segment);
      if (calls) load_counter(meter.segment);
      if (!ok || r.failed()) {
        if (!fault_) refuse(fmt::format("unknown instruction 0x{:02x} in function {}", op, function));
        return;
      }
      meter.count();
      switch (op) {
        case 0x02:  // block: falls through into its first instruction
          frames.push_back({op, false});
          break;
        case 0x03:  // loop: its head is where every iteration starts
        case 0x04:  // if: both arms meet after its `end`
          frames.push_back({op, op == 0x04});
          meter.next();
          break;
        case 0x05:  // else
          meter.next();
          break;
        case 0x0b: {
          Frame frame = frames.back();
          frames.pop_back();
          if (!frames.empty() && frame.op != 0x03 && frame.targeted) meter.next();
          break;
        }
        case 0x0c:    // br
        case 0x0d: {  // br_if: the fall-through is a new stretch
          Reader label(code.subspan(immediates));
          target(label.leb());
          if (op == 0x0d)
            meter.next();
          else
            meter.dead = true;
          break;
        }
        case 0x0e: {  // br_table
          Reader labels(code.subspan(immediates));
          uint64_t n = labels.leb();
          for (uint64_t i = 0; i <= n && !labels.failed(); ++i) target(labels.leb());
          meter.dead = true;
          break;
        }
        case 0x00:  // unreachable
        case 0x08:  // throw
        case 0x0f:  // return
          meter.dead = true;
          break;
        default:
          break;
      }
    }
    meter.next();
    if (!r.done()) refuse(fmt::format("function {} goes on after its last `end`", function));
  }

 private:
  // The stretch being read: its code is held until its cost is known, then
  // written behind the check that charges it.
  struct Meter {
    Rewrite& rewrite;
    Bytes& out;
    Bytes segment;
    uint64_t cost = 0;
    bool dead = false;

    void count() {
      if (!dead) ++cost;
    }
    void next() {
      if (cost > 0) rewrite.charge(out, cost);
      put_bytes(out, segment);
      segment.clear();
      cost = 0;
      dead = false;
    }
  };

  // Whether br, br_if or br_table (immediates in `at`) may branch to the
  // function's own label, `outermost`: that leaves the function.
  static bool may_leave(std::span<const uint8_t> at, uint8_t op, uint64_t outermost) {
    Reader r(at);
    if (op == 0x0c || op == 0x0d) return r.leb() == outermost;
    if (op != 0x0e) return false;
    uint64_t n = r.leb();
    for (uint64_t i = 0; i <= n && !r.failed(); ++i)
      if (r.leb() == outermost) return true;
    return false;
  }

  void local_op(Bytes& out, uint8_t op) const {
    out.push_back(op);
    put_leb(out, counter_local_);
  }
  void global_op(Bytes& out, uint8_t op) const {
    out.push_back(op);
    put_leb(out, fuel_global_);
  }
  void load_counter(Bytes& out) const {
    global_op(out, 0x23);  // global.get
    local_op(out, 0x21);   // local.set
  }
  void store_counter(Bytes& out) const {
    local_op(out, 0x20);   // local.get
    global_op(out, 0x24);  // global.set
  }

  // counter -= cost; if (counter < 0) counter = fuel_exhausted(counter);
  void charge(Bytes& out, uint64_t cost) const {
    local_op(out, 0x20);
    out.push_back(0x42);
    put_sleb(out, static_cast<int64_t>(cost));
    out.push_back(0x7d);  // i64.sub
    local_op(out, 0x22);  // local.tee
    out.push_back(0x42);
    out.push_back(0x00);
    out.push_back(0x53);  // i64.lt_s
    out.push_back(0x04);
    out.push_back(0x40);
    local_op(out, 0x20);
    out.push_back(0x10);
    put_leb(out, fuel_import_);
    local_op(out, 0x21);
    out.push_back(0x0b);
  }

  static void put_sleb(Bytes& out, int64_t value) {
    for (;;) {
      uint8_t b = value & 0x7f;
      value >>= 7;
      bool done = (value == 0 && !(b & 0x40)) || (value == -1 && (b & 0x40));
      out.push_back(done ? b : (b | 0x80));
      if (done) return;
    }
  }

  static bool memarg(Reader& r) {
    uint64_t align = r.leb();
    if (align & 0x40) return false;  // a memory index: several memories are not ours to meter
    r.leb(64);
    return true;
  }

  // The module is not validated before it is rewritten, and the added
  // counter local and fuel global would be valid targets in the rewritten
  // one: a module naming them could refill its own budget. So every local
  // and global an instruction names must be one of the module's own.
  bool own_index(uint8_t op, uint64_t index) {
    bool local = op >= 0x20 && op <= 0x22;
    if (!local && op != 0x23 && op != 0x24) return true;
    uint64_t limit = local ? counter_local_ : fuel_global_;
    if (index < limit) return true;
    const char* what = local ? "local" : "global";
    const char* owner = local ? "the function's" : "the module's";
    const char* owned = local ? "parameters and locals" : "globals";
    std::string where = current_function_ ? fmt::format("function {}", *current_function_) : "a constant expression";
    refuse(fmt::format("{} names {} {}, past {} {} {}", where, what, index, owner, limit, owned));
    return false;
  }

  // Copies one instruction's opcode and immediates; false when unknown or
  // refused.
  bool instruction(Reader& r, uint8_t op, Bytes& out) {
    size_t start = r.pos() - 1;
    if (op == 0x10 || op == 0xd2) {  // call, ref.func: their function index moves
      out.push_back(op);
      put_leb(out, function_index(r.leb()));
      return true;
    }
    switch (op) {
      case 0x00:
      case 0x01:
      case 0x05:
      case 0x0b:
      case 0x0f:
      case 0x1a:
      case 0x1b:
      case 0xd1:
        break;
      case 0x02:
      case 0x03:
      case 0x04:
        r.leb(33);  // block type: empty, a value type or a type index
        break;
      case 0x08:  // throw
      case 0x0c:
      case 0x0d:
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23:
      case 0x24:
        if (!own_index(op, r.leb())) return false;
        break;
      case 0x25:
      case 0x26:
        r.leb();
        break;
      case 0x0e: {
        uint64_t n = r.leb();
        for (uint64_t i = 0; i <= n && !r.failed(); ++i) r.leb();
        break;
      }
      case 0x11:  // call_indirect: type and table
        r.leb();
        r.leb();
        break;
      case 0x1c: {  // select with types
        uint64_t n = r.leb();
        for (uint64_t i = 0; i < n && !r.failed(); ++i) r.byte();
        break;
      }
      case 0x3f:
      case 0x40:
        r.leb();  // memory index
        break;
      case 0x41:
      case 0x42:
        r.leb(64);
        break;
      case 0x43:
        r.take(4);
        break;
      case 0x44:
        r.take(8);
        break;
      case 0xd0:
        r.byte();
        break;
      case 0xfc:
        if (!misc_instruction(r)) return false;
        break;
      case 0xfd:
        if (!vector_instruction(r)) return false;
        break;
      default:
        if (op >= 0x28 && op <= 0x3e) {
          if (!memarg(r)) return false;
          break;
        }
        if (op >= 0x45 && op <= 0xc4) break;  // numeric, no immediates
        return false;                         // try, catch, tail calls, atomics, ...
    }
    put_bytes(out, r.since(start));
    return true;
  }

  static bool misc_instruction(Reader& r) {
    uint64_t sub = r.leb();
    switch (sub) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        return true;
      case 8:  // memory.init data memory
      case 10:
      case 12:
      case 14:
        r.leb();
        r.leb();
        return true;
      case 9:
      case 11:
      case 13:
      case 15:
      case 16:
      case 17:
        r.leb();
        return true;
      default:
        return false;
    }
  }

  static bool vector_instruction(Reader& r) {
    uint64_t sub = r.leb();
    if (sub >= 0x100) return false;  // beyond the fixed-width vector set
    if (sub <= 11 || sub == 92 || sub == 93) return memarg(r);
    if (sub == 12 || sub == 13) {
      r.take(16);
      return true;
    }
    if (sub >= 21 && sub <= 34) {
      r.byte();
      return true;
    }
    if (sub >= 84 && sub <= 91) {
      if (!memarg(r)) return false;
      r.byte();
      return true;
    }
    return true;  // the rest take no immediates; the engine refuses what it does not know
  }

  uint32_t imported_functions_;
  uint32_t fuel_global_;
  uint32_t fuel_import_;
  uint32_t counter_local_ = 0;                // of the function being rewritten
  std::optional<uint32_t> current_function_;  // none in a constant expression
  std::optional<std::string> fault_;
};

struct Section {
  uint8_t id;
  std::span<const uint8_t> payload;
};

struct Counts {
  uint64_t types = 0;
  std::vector<uint32_t> type_params;     // parameters of each type
  std::vector<uint32_t> function_types;  // type of each defined function
  uint32_t imported_functions = 0;
  uint32_t imported_globals = 0;
  uint64_t defined_globals = 0;
};

// Walks the imports for what the rewrite needs to know; nullopt when malformed.
std::optional<Counts> count_imports(std::span<const uint8_t> payload, Counts counts) {
  Reader r(payload);
  uint64_t n = r.leb();
  for (uint64_t i = 0; i < n && !r.failed(); ++i) {
    r.name();
    r.name();
    uint8_t kind = r.byte();
    switch (kind) {
      case 0:
        r.leb();
        ++counts.imported_functions;
        break;
      case 1: {
        r.byte();
        uint8_t flags = r.byte();
        r.leb(64);
        if (flags & 1) r.leb(64);
        break;
      }
      case 2: {
        uint8_t flags = r.byte();
        r.leb(64);
        if (flags & 1) r.leb(64);
        break;
      }
      case 3:
        r.byte();
        r.byte();
        ++counts.imported_globals;
        break;
      case 4:
        r.byte();
        r.leb();
        break;
      default:
        return std::nullopt;
    }
  }
  if (r.failed() || !r.done()) return std::nullopt;
  return counts;
}

// A name map (index, name)*, its indices moved.
bool rewrite_name_map(Reader& r, Bytes& out, const Rewrite& rewrite) {
  uint64_t n = r.leb();
  put_leb(out, n);
  for (uint64_t i = 0; i < n && !r.failed(); ++i) {
    put_leb(out, rewrite.function_index(r.leb()));
    size_t start = r.pos();
    r.name();
    put_bytes(out, r.since(start));
  }
  return !r.failed();
}

// The debug names: function names and the local and label names of
// functions, moved with the functions. Nothing runs from them, so a section
// we cannot read is dropped instead of refusing the module.
std::optional<Bytes> rewrite_names(std::span<const uint8_t> payload, size_t name_end, const Rewrite& rewrite) {
  Reader r(payload);
  Bytes out(payload.begin(), payload.begin() + name_end);
  r.take(name_end);
  while (!r.done()) {
    uint8_t id = r.byte();
    uint64_t size = r.leb();
    std::span<const uint8_t> sub = r.take(size);
    if (r.failed()) return std::nullopt;
    Bytes body;
    Reader s(sub);
    if (id == 1) {
      if (!rewrite_name_map(s, body, rewrite)) return std::nullopt;
    } else if (id == 2 || id == 3) {
      uint64_t n = s.leb();
      put_leb(body, n);
      for (uint64_t i = 0; i < n && !s.failed(); ++i) {
        put_leb(body, rewrite.function_index(s.leb()));
        Bytes inner;
        uint64_t m = s.leb();
        put_leb(inner, m);
        for (uint64_t k = 0; k < m && !s.failed(); ++k) {
          size_t start = s.pos();
          s.leb();
          s.name();
          put_bytes(inner, s.since(start));
        }
        put_bytes(body, inner);
      }
      if (s.failed()) return std::nullopt;
    } else {
      put_bytes(body, sub);
      s.take(sub.size());
    }
    if (!s.done()) return std::nullopt;
    put_section(out, id, body);
  }
  return out;
}

}  // namespace

Result<std::vector<uint8_t>> add_fuel_metering(std::span<const uint8_t> bytes) {
  static const uint8_t kHeader[8] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kHeader, 8) != 0)
    return Error::msg("not a WebAssembly module (bad header)");

  // The sections, in an order the format allows, and the counts the
  // added type, import and global take their indices from.
  std::vector<Section> sections;
  Counts counts;
  int last_rank = 0;
  Reader r(bytes.subspan(8));
  while (!r.done()) {
    uint8_t id = 0;
    std::span<const uint8_t> payload;
    if (!read_section(r, id, payload)) return Error::msg("truncated section");
    int rank = section_rank(id);
    if (rank < 0) return Error::msg(fmt::format("unknown section {}", id));
    if (rank > 0) {
      if (rank <= last_rank) return Error::msg(fmt::format("section {} out of order", id));
      last_rank = rank;
    }
    Reader s(payload);
    if (id == kType) {
      counts.types = s.leb();
      for (uint64_t i = 0; i < counts.types && !s.failed(); ++i) {
        if (s.byte() != 0x60) return Error::msg("unknown type form");
        uint64_t params = s.leb();
        s.take(params);  // one byte per value type
        counts.type_params.push_back(static_cast<uint32_t>(params));
        s.take(s.leb());
      }
    }
    if (id == kFunction) {
      uint64_t n = s.leb();
      for (uint64_t i = 0; i < n && !s.failed(); ++i) counts.function_types.push_back(static_cast<uint32_t>(s.leb()));
    }
    if (id == kGlobal) counts.defined_globals = s.leb();
    if (id == kImport) {
      auto imported = count_imports(payload, counts);
      if (!imported) return Error::msg("malformed import section");
      counts = *imported;
    }
    if (s.failed()) return Error::msg(fmt::format("malformed section {}", id));
    sections.push_back({id, payload});
  }

  uint64_t fuel_global = counts.imported_globals + counts.defined_globals;
  if (counts.types >= UINT32_MAX || fuel_global >= UINT32_MAX) return Error::msg("too many types or globals");
  uint32_t fuel_type = static_cast<uint32_t>(counts.types);
  Rewrite rewrite(counts.imported_functions, static_cast<uint32_t>(fuel_global), counts.imported_functions);

  Bytes out(bytes.begin(), bytes.begin() + 8);
  out.reserve(bytes.size() + bytes.size() / 4 + 64);
  bool wrote_type = false, wrote_import = false, wrote_global = false;
  auto added_type = [&](Bytes& body) {
    const uint8_t type[] = {0x60, 0x01, 0x7e, 0x01, 0x7e};  // (i64) -> i64
    put_bytes(body, type);
  };
  auto added_import = [&](Bytes& body) {
    put_leb(body, kFuelModule.size());
    body.insert(body.end(), kFuelModule.begin(), kFuelModule.end());
    put_leb(body, kFuelField.size());
    body.insert(body.end(), kFuelField.begin(), kFuelField.end());
    body.push_back(0x00);
    put_leb(body, fuel_type);
  };
  auto added_global = [&](Bytes& body) {
    const uint8_t global[] = {0x7e, 0x01, 0x42, 0x00, 0x0b};  // (mut i64) = 0
    put_bytes(body, global);
  };
  // The added sections a module lacks, in their place before section `rank`.
  auto write_missing = [&](int rank) {
    if (!wrote_type && rank > section_rank(kType)) {
      Bytes body{1};
      added_type(body);
      put_section(out, kType, body);
      wrote_type = true;
    }
    if (!wrote_import && rank > section_rank(kImport)) {
      Bytes body{1};
      added_import(body);
      put_section(out, kImport, body);
      wrote_import = true;
    }
    if (!wrote_global && rank > section_rank(kGlobal)) {
      Bytes body{1};
      added_global(body);
      put_section(out, kGlobal, body);
      wrote_global = true;
    }
  };

  for (const Section& section : sections) {
    int rank = section_rank(section.id);
    if (rank > 0) write_missing(rank);
    Reader s(section.payload);
    Bytes body;
    switch (section.id) {
      case kType:
      case kImport:
      case kGlobal: {
        uint64_t n = s.leb();
        put_leb(body, n + 1);
        if (section.id == kGlobal) {
          for (uint64_t i = 0; i < n && !s.failed(); ++i) {
            size_t start = s.pos();
            s.byte();  // value type
            s.byte();  // mutability
            put_bytes(body, s.since(start));
            rewrite.const_expr(s, body);
          }
          added_global(body);
          wrote_global = true;
        } else {
          put_bytes(body, s.take(section.payload.size() - s.pos()));
          if (section.id == kType) {
            added_type(body);
            wrote_type = true;
          } else {
            added_import(body);
            wrote_import = true;
          }
        }
        break;
      }
      case kExport: {
        uint64_t n = s.leb();
        put_leb(body, n);
        for (uint64_t i = 0; i < n && !s.failed(); ++i) {
          size_t start = s.pos();
          s.name();
          uint8_t kind = s.byte();
          put_bytes(body, s.since(start));
          uint64_t index = s.leb();
          if (kind == 3 && index >= fuel_global)  // the fuel global is never the host's to see
            return Error::msg(
                fmt::format("an export names global {}, past the module's {} globals", index, fuel_global));
          put_leb(body, kind == 0 ? rewrite.function_index(index) : index);
        }
        break;
      }
      case kStart:
        put_leb(body, rewrite.function_index(s.leb()));
        break;
      case kElement: {
        uint64_t n = s.leb();
        put_leb(body, n);
        for (uint64_t i = 0; i < n && !s.failed() && !rewrite.fault(); ++i) {
          uint64_t flags = s.leb();
          if (flags > 7) return Error::msg("unknown element segment kind");
          put_leb(body, flags);
          if (flags & 2) {
            if (flags & 1) {
              // passive or declared: no table, no offset
            } else {
              put_leb(body, s.leb());  // table
              rewrite.const_expr(s, body);
            }
          } else if (!(flags & 1)) {
            rewrite.const_expr(s, body);  // active in table 0
          }
          if (flags & 3) body.push_back(s.byte());  // element kind or reference type
          uint64_t m = s.leb();
          put_leb(body, m);
          for (uint64_t k = 0; k < m && !s.failed() && !rewrite.fault(); ++k) {
            if (flags & 4)
              rewrite.const_expr(s, body);
            else
              put_leb(body, rewrite.function_index(s.leb()));
          }
        }
        break;
      }
      case kCode: {
        uint64_t n = s.leb();
        put_leb(body, n);
        for (uint64_t i = 0; i < n && !s.failed() && !rewrite.fault(); ++i) {
          std::span<const uint8_t> code = s.take(s.leb());
          if (s.failed()) break;
          Bytes function;
          uint32_t index = static_cast<uint32_t>(counts.imported_functions + i);
          if (i >= counts.function_types.size() || counts.function_types[i] >= counts.type_params.size())
            return Error::msg(fmt::format("function {} has no type", index));
          rewrite.body(code, index, counts.type_params[counts.function_types[i]], function);
          put_leb(body, function.size());
          put_bytes(body, function);
        }
        break;
      }
      case kCustom: {
        size_t start = s.pos();
        std::string name = s.name();
        if (s.failed()) return Error::msg("malformed custom section");
        if (name == "name") {
          auto names = rewrite_names(section.payload, s.pos() - start, rewrite);
          if (names) put_section(out, kCustom, *names);
          continue;
        }
        put_bytes(body, section.payload);
        s.take(section.payload.size() - s.pos());
        break;
      }
      case kData: {
        // Copied as it is; its offsets are read only for the globals they name.
        uint64_t n = s.leb();
        Bytes unused;
        for (uint64_t i = 0; i < n && !s.failed() && !rewrite.fault(); ++i) {
          uint64_t flags = s.leb();
          if (flags > 2) return Error::msg("unknown data segment kind");
          if (flags == 2) s.leb();  // memory
          if (flags != 1) rewrite.const_expr(s, unused);
          s.take(s.leb());
        }
        put_bytes(body, section.payload);
        break;
      }
      default:  // tables, memories and the rest hold no function index
        put_bytes(body, section.payload);
        s.take(section.payload.size());
        break;
    }
    if (rewrite.fault()) return Error::msg(*rewrite.fault());
    if (s.failed() || !s.done()) return Error::msg(fmt::format("malformed section {}", section.id));
    put_section(out, section.id, body);
  }
  write_missing(section_rank(kData) + 1);
  return out;
}

}  // namespace qm::wasm
