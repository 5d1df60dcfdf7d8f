// SpiderMonkey behind the engine interface. This file is the whole engine
// library: nothing else in the program includes a SpiderMonkey header or
// links libmozjs, and the program opens this library only when a command
// needs it.
//
// SpiderMonkey ties a context to the thread that made it, so every piece of
// work (a syntax check, a compilation, a run) gets a fresh thread with a
// stack of known size and a context whose native stack quota sits below it:
// deep recursion in a script or a guest then ends as an engine error instead
// of a crash. Compiled WebAssembly modules are shared between contexts as
// JS::WasmModule, the engine's thread-safe form of a compiled module. Their
// code leaves the process only through the engine's streaming compilation,
// which hands out the serialised code of what it compiled and loads it back
// in a process of the same engine build.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <js/ArrayBuffer.h>
#include <js/BigInt.h>
#include <js/BuildId.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Context.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/StreamConsumer.h>
#include <js/WasmModule.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include "qm-js/engine.h"

namespace qm::js {
namespace {

// Room left on a work thread's stack below the engine's quota, for the
// engine's own error reporting and our host functions.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackHeadroom = 4u << 20;
constexpr size_t kMinimumStack = 32u << 20;  // sanitizer frames are several times larger
#else
constexpr size_t kStackHeadroom = 1u << 20;
constexpr size_t kMinimumStack = 4u << 20;
#endif
constexpr size_t kCheckStack = 16u << 20;

// The GNU build id of the loaded object that holds `address`, in
// hexadecimal; empty when it has none.
std::string gnu_build_id(const void* address) {
  struct Search {
    uintptr_t address;
    std::string id;
  } search{reinterpret_cast<uintptr_t>(address), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto& search = *static_cast<Search*>(data);
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          holds = ph.p_type == PT_LOAD && search.address >= start && search.address < start + ph.p_memsz;
        }
        if (!holds) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
          const uint8_t* end = at + ph.p_memsz;
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const uint8_t* name = at + sizeof(ElfW(Nhdr));
            const uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
            if (desc + note->n_descsz > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
              static const char kDigits[] = "0123456789abcdef";
              for (uint32_t k = 0; k < note->n_descsz; ++k) {
                search.id.push_back(kDigits[desc[k] >> 4]);
                search.id.push_back(kDigits[desc[k] & 15]);
              }
              return 1;
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
          }
        }
        return 1;
      },
      &search);
  return search.id;
}

// What compiled code of this process depends on: the engine's version and
// the exact build of its library (and of this one). Compiled code is
// native code, so only a process of the very same builds may load it; when
// a build id is missing, no compiled code is handed out at all.
const std::string& process_build_id() {
  static const std::string id = [] {
    std::string engine = gnu_build_id(reinterpret_cast<const void*>(&JS_Init));
    std::string ours = gnu_build_id(reinterpret_cast<const void*>(&gnu_build_id));
    if (engine.empty() || ours.empty()) return std::string();
    return "quillctl-qm-js-2|" + std::string(JS_GetImplementationVersion()) + "|" + engine + "|" + ours;
  }();
  return id;
}

bool build_id(JS::BuildIdCharVector* id) {
  const std::string& ours = process_build_id();
  static const char kNone[] = "quillctl-qm-js-2|unknown";
  return ours.empty() ? id->append(kNone, sizeof kNone - 1) : id->append(ours.data(), ours.size());
}

// JS_Init exactly once per process. The engine is shut down at exit, before
// its own static objects go: otherwise they are destroyed under its still
// running helper threads.
bool engine_initialised() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    JS::SetProcessBuildIdOp(build_id);
    ok = JS_Init();
    if (ok) std::atexit([] { JS_ShutDown(); });
  });
  return ok;
}

// The engine's built-in (self-hosted) code, decoded by the first context
// and kept for every later one: a context then starts in half the time.
// Written once, never changed after, alive until the engine shuts down.
std::mutex self_hosted_mutex;
std::vector<uint8_t> self_hosted_code;
std::atomic<bool> self_hosted_ready{false};

bool keep_self_hosted_code(JSContext*, JS::SelfHostedCache cache) {
  std::lock_guard lock(self_hosted_mutex);
  if (!self_hosted_ready.load()) {
    self_hosted_code.assign(cache.begin(), cache.end());
    self_hosted_ready.store(true);
  }
  return true;
}

bool init_self_hosted_code(JSContext* cx) {
  if (self_hosted_ready.load())
    return JS::InitSelfHostedCode(cx, JS::SelfHostedCache(self_hosted_code.data(), self_hosted_code.size()));
  return JS::InitSelfHostedCode(cx, nullptr, keep_self_hosted_code);
}

// Runs `work` on a new thread with the given stack size and waits for it.
template <class Work>
bool run_on_thread(size_t stack_size, Work& work, std::string& error) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  pthread_attr_setstacksize(&attr, std::max(stack_size, kMinimumStack));
  pthread_t thread;
  struct Task {
    Work* work;
    const char* failure = nullptr;
  } task{&work};
  // An exception may not leave the thread's function (the process would
  // end): the work's failure is reported like any engine error.
  auto body = [](void* arg) -> void* {
    Task& t = *static_cast<Task*>(arg);
    try {
      (*t.work)();
    } catch (const std::bad_alloc&) {
      t.failure = "out of memory";
    } catch (...) {
      t.failure = "the engine failed";
    }
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, &task);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    error = "starting the engine thread: " + std::string(std::strerror(rc));
    return false;
  }
  pthread_join(thread, nullptr);
  if (task.failure) {
    error = task.failure;
    return false;
  }
  return true;
}

// ---- compiling through a stream, the engine's road to serialised code ----

// Keeps what the engine hands out as the serialised form of a module it
// compiled. Reference-counted by the engine, possibly from its helper threads.
class EncodingListener final : public JS::OptimizedEncodingListener {
 public:
  MozExternalRefCountType MOZ_XPCOM_ABI AddRef() override { return ++refs_; }
  MozExternalRefCountType MOZ_XPCOM_ABI Release() override {
    MozExternalRefCountType left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void storeOptimizedEncoding(const uint8_t* bytes, size_t length) override {
    std::lock_guard lock(mutex_);
    stored_.assign(bytes, bytes + length);
  }
  std::vector<uint8_t> take() {
    std::lock_guard lock(mutex_);
    return std::move(stored_);
  }

 private:
  std::atomic<MozExternalRefCountType> refs_{0};
  std::mutex mutex_;
  std::vector<uint8_t> stored_;
};

// What the stream of a compilation delivers: the module's bytes (with a
// listener for its serialised form), or serialised code to load.
struct StreamSource {
  std::span<const uint8_t> bytes;
  bool serialized = false;
  EncodingListener* listener = nullptr;
};

bool consume_stream(JSContext* cx, JS::HandleObject, JS::MimeType, JS::StreamConsumer* consumer) {
  auto* source = static_cast<StreamSource*>(JS_GetContextPrivate(cx));
  if (!source) {
    JS_ReportErrorASCII(cx, "nothing to compile");
    return false;
  }
  if (source->serialized) {
    consumer->consumeOptimizedEncoding(source->bytes.data(), source->bytes.size());
    return true;
  }
  if (!source->bytes.empty() && !consumer->consumeChunk(source->bytes.data(), source->bytes.size())) return true;
  consumer->streamEnd(source->listener);
  return true;
}

void report_stream_error(JSContext* cx, size_t code) {
  JS_ReportErrorASCII(cx, "the module could not be read (stream error %zu)", code);
}

// A context with a global object, on the current (work) thread.
class Context {
 public:
  // `streaming`: with the job queue and the stream hook that compiling
  // through WebAssembly.compileStreaming needs (see compile_streaming).
  Context(size_t heap_limit, size_t stack_size, bool streaming = false) {
    if (!engine_initialised()) {
      error_ = "the JavaScript engine could not be initialised";
      return;
    }
    cx_ = JS_NewContext(heap_limit);
    if (!cx_) {
      error_ = "the JavaScript engine could not create a context";
      return;
    }
    size_t stack = std::max(stack_size, kMinimumStack);
    JS_SetNativeStackQuota(cx_, stack - kStackHeadroom);
    if (streaming) {
      if (!::js::UseInternalJobQueues(cx_)) {
        error_ = "the JavaScript engine could not create its job queue";
        return;
      }
      JS::InitConsumeStreamCallback(cx_, consume_stream, report_stream_error);
    }
    if (!init_self_hosted_code(cx_)) {
      error_ = "the JavaScript engine could not initialise its built-in code";
      return;
    }
    static const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr,
                                         nullptr};
    JS::RealmOptions options;
    global_ = JS_NewGlobalObject(cx_, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options);
    if (!global_) error_ = "the JavaScript engine could not create a global object";
  }
  ~Context() {
    if (cx_) JS_DestroyContext(cx_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  JSContext* cx() const { return cx_; }
  JSObject* global() const { return global_; }

 private:
  JSContext* cx_ = nullptr;
  JSObject* global_ = nullptr;  // rooted by the realm it belongs to while the context lives
  std::string error_;
};

std::string to_utf8(JSContext* cx, JS::HandleValue value) {
  JS::RootedString text(cx, JS::ToString(cx, value));
  if (!text) return {};
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, text);
  return chars ? std::string(chars.get()) : std::string();
}

// The pending exception, taken off the context.
struct Thrown {
  bool pending = false;  // false for an uncatchable end (interrupt, host stop, some out-of-memory)
  std::string name;
  std::string message;
  uint32_t line = 0;
  uint32_t column = 0;
};

Thrown take_exception(JSContext* cx) {
  Thrown thrown;
  if (!JS_IsExceptionPending(cx)) return thrown;
  thrown.pending = true;
  JS::ExceptionStack stack(cx);
  if (!JS::StealPendingExceptionStack(cx, &stack)) {
    thrown.message = "an exception that could not be read";
    return thrown;
  }
  JS::RootedValue exception(cx, stack.exception());
  if (exception.isString()) {  // the engine's out-of-memory and similar plain throws
    thrown.message = to_utf8(cx, exception);
    return thrown;
  }
  JS::ErrorReportBuilder report(cx);
  if (report.init(cx, stack, JS::ErrorReportBuilder::NoSideEffects) && report.report()) {
    const JSErrorReport* r = report.report();
    thrown.line = r->lineno;
    thrown.column = r->column + 1;  // the engine counts columns from 0
    if (r->message()) thrown.message = r->message().c_str();
  }
  JS_ClearPendingException(cx);
  if (exception.isObject()) {
    JS::RootedObject object(cx, &exception.toObject());
    JS::RootedValue name(cx);
    if (JS_GetProperty(cx, object, "name", &name) && name.isString()) thrown.name = to_utf8(cx, name);
    JS_ClearPendingException(cx);
  }
  return thrown;
}

std::string describe(const Thrown& thrown) {
  if (thrown.name.empty()) return thrown.message;
  return thrown.name + ": " + thrown.message;
}

bool get_object(JSContext* cx, JS::HandleObject from, const char* name, JS::MutableHandleObject out) {
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, from, name, &value) || !value.isObject()) return false;
  out.set(&value.toObject());
  return true;
}

// new WebAssembly[kind](args...)
bool construct_wasm(JSContext* cx, JS::HandleObject global, const char* kind, const JS::HandleValueArray& args,
                    JS::MutableHandleObject out) {
  JS::RootedObject wasm(cx);
  if (!get_object(cx, global, "WebAssembly", &wasm)) return false;
  JS::RootedValue ctor(cx);
  if (!JS_GetProperty(cx, wasm, kind, &ctor)) return false;
  return JS::Construct(cx, ctor, args, out);
}

// ---- compiled modules ----

class SpiderMonkeyModule : public CompiledModule {
 public:
  explicit SpiderMonkeyModule(RefPtr<JS::WasmModule> module) : module_(std::move(module)) {}
  JS::WasmModule& module() const { return *module_; }

 private:
  RefPtr<JS::WasmModule> module_;
};

// Runs `compile(cx, global, result)` in a fresh context of its own thread,
// set up for compiling WebAssembly.
template <class Compile>
CompileResult compile_in_context(bool streaming, Compile compile) {
  CompileResult result = CompileFailure{"the module was not compiled"};
  auto work = [&] {
    Context context(JS::DefaultHeapMaxBytes, kCheckStack, streaming);
    if (!context.ok()) {
      result = CompileFailure{context.error()};
      return;
    }
    JSContext* cx = context.cx();
    // The optimizing compiler only: modules are compiled once and cached,
    // and their runs are short, so the quick baseline tier buys nothing.
    // It is also the tier whose code the engine serialises.
    JS::ContextOptionsRef(cx).setWasmBaseline(false).setWasmIon(true);
    JSAutoRealm realm(cx, context.global());
    JS::RootedObject global(cx, context.global());
    compile(cx, global, result);
  };
  std::string error;
  if (!run_on_thread(kCheckStack, work, error)) return CompileFailure{error};
  return result;
}

// WebAssembly.compileStreaming over the stream source, the job queue run
// until the engine has settled its promise.
CompileResult compile_streaming(StreamSource source) {
  return compile_in_context(true, [&](JSContext* cx, JS::HandleObject global, CompileResult& result) {
    JS_SetContextPrivate(cx, &source);
    struct Unset {
      JSContext* cx;
      ~Unset() { JS_SetContextPrivate(cx, nullptr); }
    } unset{cx};
    JS::RootedObject wasm(cx);
    JS::RootedValue compile(cx);
    JS::RootedObject response(cx, JS_NewPlainObject(cx));
    if (!response || !get_object(cx, global, "WebAssembly", &wasm) ||
        !JS_GetProperty(cx, wasm, "compileStreaming", &compile)) {
      result = CompileFailure{describe(take_exception(cx))};
      return;
    }
    JS::RootedValueArray<1> args(cx);
    args[0].setObject(*response);
    JS::RootedValue promise_value(cx);
    if (!JS_CallFunctionValue(cx, wasm, compile, args, &promise_value) || !promise_value.isObject()) {
      Thrown thrown = take_exception(cx);
      result = CompileFailure{thrown.pending ? describe(thrown) : "out of memory"};
      return;
    }
    JS::RootedObject promise(cx, &promise_value.toObject());
    ::js::RunJobs(cx);
    switch (JS::GetPromiseState(promise)) {
      case JS::PromiseState::Fulfilled: {
        JS::RootedValue value(cx, JS::GetPromiseResult(promise));
        JS::RootedObject module(cx, value.isObject() ? &value.toObject() : nullptr);
        if (module && JS::IsWasmModuleObject(module))
          result = std::make_shared<const SpiderMonkeyModule>(JS::GetWasmModule(module));
        break;
      }
      case JS::PromiseState::Rejected: {
        JS::RootedValue reason(cx, JS::GetPromiseResult(promise));
        JS_SetPendingException(cx, reason);
        Thrown thrown = take_exception(cx);
        result = CompileFailure{thrown.pending ? describe(thrown) : "the module was not compiled"};
        break;
      }
      case JS::PromiseState::Pending:
        result = CompileFailure{"the engine did not finish compiling the module"};
        break;
    }
  });
}

// ---- runs ----

class Control : public RunControl {
 public:
  explicit Control(JSContext* cx) : cx_(cx) {}
  void request_interrupt() override {
    requested_.store(true);
    JS_RequestInterruptCallback(cx_);
  }
  bool requested() const { return requested_.load(); }

 private:
  JSContext* cx_;
  std::atomic<bool> requested_{false};
};

struct RunState {
  std::span<const HostImport> imports;
  HostFunctions* host = nullptr;
  Control* control = nullptr;
  JS::Rooted<JSObject*>* memory = nullptr;  // the exported WebAssembly.Memory, once known
};

RunState& run_state(JSContext* cx) { return *static_cast<RunState*>(JS_GetContextPrivate(cx)); }

bool on_interrupt(JSContext* cx) {
  // The engine also calls this for its own reasons; only our request stops the guest.
  return !run_state(cx).control->requested();
}

GuestMemory guest_memory(JSContext* cx, RunState& state) {
  GuestMemory memory;
  if (!state.memory || !*state.memory) return memory;
  JS::RootedValue buffer(cx);
  if (!JS_GetProperty(cx, *state.memory, "buffer", &buffer) || !buffer.isObject()) {
    JS_ClearPendingException(cx);
    return memory;
  }
  size_t length = 0;
  bool shared = false;
  uint8_t* data = nullptr;
  JS::GetArrayBufferLengthAndData(&buffer.toObject(), &length, &shared, &data);
  memory.data = data;
  memory.size = data ? length : 0;
  return memory;
}

bool read_argument(JSContext* cx, JS::HandleValue value, WasmType type, WasmValue& out) {
  out.type = type;
  switch (type) {
    case WasmType::i32: {
      int32_t v = 0;
      if (!JS::ToInt32(cx, value, &v)) return false;
      out.i = v;
      return true;
    }
    case WasmType::i64: {
      JS::BigInt* big = JS::ToBigInt(cx, value);
      if (!big) return false;
      out.i = JS::ToBigInt64(big);
      return true;
    }
    case WasmType::f32:
    case WasmType::f64:
      return JS::ToNumber(cx, value, &out.f);
  }
  return false;
}

bool set_result(JSContext* cx, const HostImport& import, const WasmValue& result, JS::MutableHandleValue rval) {
  if (!import.result) {
    rval.setUndefined();
    return true;
  }
  switch (*import.result) {
    case WasmType::i32:
      rval.setInt32(static_cast<int32_t>(result.i));
      return true;
    case WasmType::i64: {
      JS::BigInt* big = JS::NumberToBigInt(cx, static_cast<int64_t>(result.i));
      if (!big) return false;
      rval.setBigInt(big);
      return true;
    }
    case WasmType::f32:
    case WasmType::f64:
      rval.setDouble(result.f);
      return true;
  }
  return false;
}

// Every host function of a run is this native; its reserved slot holds the import's index.
bool call_host(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  RunState& state = run_state(cx);
  uint32_t index = static_cast<uint32_t>(::js::GetFunctionNativeReserved(&args.callee(), 0).toInt32());
  const HostImport& import = state.imports[index];
  std::vector<WasmValue> values(import.params.size());
  for (size_t i = 0; i < values.size(); ++i)
    if (!read_argument(cx, args.get(i), import.params[i], values[i])) return false;
  WasmValue result;
  result.type = import.result.value_or(WasmType::i32);
  bool go_on = false;
  try {
    go_on = state.host->call(index, values, guest_memory(cx, state), result);
  } catch (...) {
    go_on = false;  // never let a C++ exception cross the engine's frames
  }
  if (!go_on) return false;  // no exception pending: the run ends without a trap
  return set_result(cx, import, result, args.rval());
}

bool define_utf8_property(JSContext* cx, JS::HandleObject object, const std::string& name, JS::HandleValue value) {
  JS::RootedString key(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(name.data(), name.size())));
  if (!key) return false;
  JS::RootedId id(cx);
  if (!JS_StringToId(cx, key, &id)) return false;
  return JS_DefinePropertyById(cx, object, id, value, JSPROP_ENUMERATE);
}

bool get_utf8_property(JSContext* cx, JS::HandleObject object, const std::string& name, JS::MutableHandleValue out) {
  JS::RootedString key(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(name.data(), name.size())));
  if (!key) return false;
  JS::RootedId id(cx);
  if (!JS_StringToId(cx, key, &id)) return false;
  return JS_GetPropertyById(cx, object, id, out);
}

// { module_name: { field_name: host function, ... }, ... }
JSObject* build_import_object(JSContext* cx, std::span<const HostImport> imports) {
  JS::RootedObject root(cx, JS_NewPlainObject(cx));
  if (!root) return nullptr;
  for (size_t i = 0; i < imports.size(); ++i) {
    const HostImport& import = imports[i];
    JS::RootedValue space(cx);
    if (!get_utf8_property(cx, root, import.module_name, &space)) return nullptr;
    if (!space.isObject()) {
      JSObject* fresh = JS_NewPlainObject(cx);
      if (!fresh) return nullptr;
      space.setObject(*fresh);
      if (!define_utf8_property(cx, root, import.module_name, space)) return nullptr;
    }
    JS::RootedObject space_object(cx, &space.toObject());
    JSFunction* fn = ::js::NewFunctionWithReserved(cx, call_host, static_cast<unsigned>(import.params.size()), 0,
                                                   import.field_name.c_str());
    if (!fn) return nullptr;
    JS::RootedObject fn_object(cx, JS_GetFunctionObject(fn));
    ::js::SetFunctionNativeReserved(fn_object, 0, JS::Int32Value(static_cast<int32_t>(i)));
    JS::RootedValue fn_value(cx, JS::ObjectValue(*fn_object));
    if (!define_utf8_property(cx, space_object, import.field_name, fn_value)) return nullptr;
  }
  return root;
}

RunOutcome failure_outcome(JSContext* cx) {
  Thrown thrown = take_exception(cx);
  if (!thrown.pending) return {RunEnd::stopped, {}};
  return {RunEnd::failed, describe(thrown)};
}

RunOutcome run_in_context(Context& context, const SpiderMonkeyModule& module, std::span<const HostImport> imports,
                          HostFunctions& host, RunObserver& observer, const RunOptions& options) {
  const std::string& entry = options.entry;
  JSContext* cx = context.cx();
  JSAutoRealm realm(cx, context.global());
  JS::RootedObject global(cx, context.global());
  JS::Rooted<JSObject*> memory(cx);
  Control control(cx);
  RunState state{imports, &host, &control, &memory};
  JS_SetContextPrivate(cx, &state);
  if (!JS_AddInterruptCallback(cx, on_interrupt)) return {RunEnd::engine_error, "installing the interrupt callback"};

  JS::RootedObject module_object(cx, module.module().createObject(cx));
  if (!module_object) return failure_outcome(cx);
  JS::RootedObject import_object(cx, build_import_object(cx, imports));
  if (!import_object) return failure_outcome(cx);

  struct Finish {
    RunObserver& observer;
    ~Finish() { observer.run_finished(); }
  };
  observer.run_started(control);
  Finish finish{observer};

  JS::RootedValueArray<2> args(cx);
  args[0].setObject(*module_object);
  args[1].setObject(*import_object);
  JS::RootedObject instance(cx);
  if (!construct_wasm(cx, global, "Instance", args, &instance)) return failure_outcome(cx);
  JS::RootedObject exports(cx);
  if (!get_object(cx, instance, "exports", &exports)) return failure_outcome(cx);
  JS::RootedValue memory_value(cx);
  if (!JS_GetProperty(cx, exports, "memory", &memory_value)) return failure_outcome(cx);
  if (memory_value.isObject()) memory = &memory_value.toObject();

  if (!options.entry_error.empty()) return {RunEnd::failed, options.entry_error};
  JS::RootedValue function(cx);
  if (!get_utf8_property(cx, exports, entry, &function)) return failure_outcome(cx);
  if (!function.isObject() || !JS_ObjectIsFunction(&function.toObject()))
    return {RunEnd::failed, "the module has no exported function `" + entry + "`"};
  JS::RootedValue ignored(cx);
  if (!JS_CallFunctionValue(cx, nullptr, function, JS::HandleValueArray::empty(), &ignored)) return failure_outcome(cx);
  return {RunEnd::returned, {}};
}

// Compiles a classic script in the context without running it.
std::optional<ScriptSyntaxError> compile_script(const Context& context, std::string_view text,
                                                const ScriptCheckOptions& options) {
  if (!context.ok()) return ScriptSyntaxError{0, 0, {}, context.error()};
  JSContext* cx = context.cx();
  JSAutoRealm realm(cx, context.global());
  JS::CompileOptions compile_options(cx);
  compile_options.setFileAndLine(options.file_name.c_str(), 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, text.data(), text.size(), JS::SourceOwnership::Borrowed) ||
      !JS::Compile(cx, compile_options, source)) {
    Thrown thrown = take_exception(cx);
    if (!thrown.pending) thrown.message = "out of memory";
    return ScriptSyntaxError{thrown.line, thrown.column, thrown.name, thrown.message};
  }
  return std::nullopt;
}

// One thread that makes its context at once, then waits for the script (or
// for the end, when the checker is dropped unused).
class SpiderMonkeyScriptChecker final : public ScriptChecker {
 public:
  explicit SpiderMonkeyScriptChecker(const ScriptCheckOptions& options) : options_(options) {}

  void start() {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) {
      finish(std::strerror(rc));
      return;
    }
    pthread_attr_setstacksize(&attr, std::max(kCheckStack, kMinimumStack));
    int rc = pthread_create(&thread_, &attr, &SpiderMonkeyScriptChecker::thread_main, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      finish("starting the engine thread: " + std::string(std::strerror(rc)));
      return;
    }
    joinable_ = true;
  }

  ~SpiderMonkeyScriptChecker() override {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    if (joinable_) pthread_join(thread_, nullptr);
  }

  std::optional<ScriptSyntaxError> check(std::string_view text) override {
    std::unique_lock lock(mutex_);
    if (text_) return ScriptSyntaxError{0, 0, {}, "the syntax checker was used twice"};
    if (done_) return result_;  // it failed before the script came
    text_ = text;
    wake_.notify_all();
    wake_.wait(lock, [&] { return done_; });
    return result_;
  }

 private:
  static void* thread_main(void* arg) {
    auto& self = *static_cast<SpiderMonkeyScriptChecker*>(arg);
    // An exception may not leave the thread's function (the process would
    // end): it is the check's engine error.
    try {
      self.work();
    } catch (const std::bad_alloc&) {
      self.finish("out of memory");
    } catch (...) {
      self.finish("the engine failed");
    }
    return nullptr;
  }

  void work() {
    Context context(options_.heap_limit, kCheckStack);
    std::string_view text;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return text_.has_value() || closing_; });
      if (!text_) return;
      text = *text_;
    }
    std::optional<ScriptSyntaxError> result = compile_script(context, text, options_);
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    done_ = true;
    wake_.notify_all();
  }

  // Ends the check with an engine error, unless it already has an outcome.
  void finish(std::string message) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    result_ = ScriptSyntaxError{0, 0, {}, std::move(message)};
    done_ = true;
    wake_.notify_all();
  }

  const ScriptCheckOptions options_;
  pthread_t thread_{};
  bool joinable_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::string_view> text_;  // the script, borrowed until check returns
  bool closing_ = false;
  bool done_ = false;
  std::optional<ScriptSyntaxError> result_;
};

class SpiderMonkeyEngine : public Engine {
 public:
  std::string version() const override { return JS_GetImplementationVersion(); }

  std::optional<ScriptSyntaxError> check_script_syntax(std::string_view text,
                                                       const ScriptCheckOptions& options) override {
    std::optional<ScriptSyntaxError> result;
    auto work = [&] {
      Context context(options.heap_limit, kCheckStack);
      result = compile_script(context, text, options);
    };
    std::string error;
    if (!run_on_thread(kCheckStack, work, error)) return ScriptSyntaxError{0, 0, {}, error};
    return result;
  }

  std::unique_ptr<ScriptChecker> start_script_checker(const ScriptCheckOptions& options) override {
    // No exception may cross to the program.
    try {
      auto checker = std::make_unique<SpiderMonkeyScriptChecker>(options);
      checker->start();
      return checker;
    } catch (...) {
      return nullptr;
    }
  }

  CompileResult compile_wasm(std::span<const uint8_t> bytes) override {
    return compile_in_context(false, [&](JSContext* cx, JS::HandleObject global, CompileResult& result) {
      JS::RootedObject buffer(cx, JS::NewArrayBuffer(cx, bytes.size()));
      if (!buffer) {
        result = CompileFailure{describe(take_exception(cx))};
        return;
      }
      {
        JS::AutoCheckCannotGC nogc;
        bool shared = false;
        if (!bytes.empty()) std::memcpy(JS::GetArrayBufferData(buffer, &shared, nogc), bytes.data(), bytes.size());
      }
      JS::RootedValueArray<1> args(cx);
      args[0].setObject(*buffer);
      JS::RootedObject module(cx);
      if (!construct_wasm(cx, global, "Module", args, &module)) {
        Thrown thrown = take_exception(cx);
        result = CompileFailure{thrown.pending ? describe(thrown) : "out of memory"};
        return;
      }
      result = std::make_shared<const SpiderMonkeyModule>(JS::GetWasmModule(module));
    });
  }

  CompileResult compile_wasm_serialized(std::span<const uint8_t> bytes, std::vector<uint8_t>& serialized) override {
    serialized.clear();
    if (code_build_id().empty()) return compile_wasm(bytes);
    RefPtr<EncodingListener> listener = new (std::nothrow) EncodingListener();
    if (!listener) return CompileFailure{"out of memory"};
    CompileResult result = compile_streaming({bytes, false, listener.get()});
    if (std::holds_alternative<std::shared_ptr<const CompiledModule>>(result)) serialized = listener->take();
    return result;
  }

  CompileResult load_wasm(std::span<const uint8_t> serialized) override {
    if (code_build_id().empty()) return CompileFailure{"this engine build loads no compiled code"};
    return compile_streaming({serialized, true, nullptr});
  }

  std::string code_build_id() override {
    if (!engine_initialised() || process_build_id().empty()) return {};
    JS::BuildIdCharVector id;
    if (!JS::GetOptimizedEncodingBuildId(&id)) return {};
    return std::string(id.begin(), id.end());
  }

  RunOutcome run_wasm(const CompiledModule& module, std::span<const HostImport> imports, HostFunctions& host,
                      RunObserver& observer, const RunOptions& options) override {
    const auto& compiled = static_cast<const SpiderMonkeyModule&>(module);
    RunOutcome outcome{RunEnd::engine_error, "the run did not start"};
    auto work = [&] {
      Context context(JS::DefaultHeapMaxBytes, options.stack_size);
      if (!context.ok()) {
        outcome = {RunEnd::engine_error, context.error()};
        return;
      }
      outcome = run_in_context(context, compiled, imports, host, observer, options);
    };
    std::string error;
    if (!run_on_thread(options.stack_size, work, error)) return {RunEnd::engine_error, error};
    return outcome;
  }
};

}  // namespace
}  // namespace qm::js

extern "C" __attribute__((visibility("default"))) qm::js::Engine* qm_js_engine(uint32_t interface_version) {
  if (interface_version != qm::js::kEngineInterfaceVersion) return nullptr;
  static qm::js::SpiderMonkeyEngine* engine = new (std::nothrow) qm::js::SpiderMonkeyEngine();
  return engine;
}
