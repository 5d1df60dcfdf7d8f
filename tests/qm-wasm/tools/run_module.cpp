// qm-wasm-run [--compiled-dir DIR] MODULE [TIME_LIMIT_MS [FUEL]]: runs a
// module file through the local runner, with standard input as its request,
// and prints its output; with DIR, compiled modules are kept there. For the
// bench and for trying modules by hand; the program's commands do not use it.
#include <cstdio>
#include <string>

#include "qm-core/file.h"
#include "qm-core/io.h"
#include "qm-wasm/runner.h"

int main(int argc, char** argv) {
  qm::wasm::RunnerSettings settings;
  if (argc >= 3 && std::string(argv[1]) == "--compiled-dir") {
    settings.compiled_dir = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: qm-wasm-run [--compiled-dir DIR] MODULE [TIME_LIMIT_MS [FUEL]]\n");
    return 2;
  }
  auto module = qm::read_file(argv[1]);
  if (!module.ok()) {
    std::fprintf(stderr, "error: reading %s: %s\n", argv[1], module.error().display().c_str());
    return 1;
  }
  if (argc >= 3) settings.time_limit = std::chrono::milliseconds(std::stoll(argv[2]));
  if (argc == 4) settings.fuel = std::stoull(argv[3]);
  qm::FdReader in(0);
  auto request = in.read_to_end();
  auto runner = qm::wasm::wasm_runner_new(settings);
  if (!runner.ok() || !request.ok()) {
    std::fprintf(stderr, "error: %s\n", (runner.ok() ? request.error() : runner.error()).display_alternate().c_str());
    return 1;
  }
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(module->data()), module->size());
  auto out = qm::wasm::run_wasm_module(**runner, bytes, *request, qm::wasm::now_instant());
  if (!out.ok()) {
    std::fprintf(stderr, "error: %s\n", out.error().display_alternate().c_str());
    return 1;
  }
  qm::FdWriter writer(1);
  return writer.write_all(*out).ok() ? 0 : 1;
}
