#!/usr/bin/env bash
# Rebuilds the test modules beside this script: C programs for wasm32-wasi
# (Debian: clang-14, lld-14, wasi-libc, libclang-rt-14-dev-wasm32) and
# hand-written WAT (wabt's wat2wasm). The built .wasm files are committed,
# so the tests need none of these tools.
set -euo pipefail
cd "$(dirname "$0")"
for c in *.c; do
  clang-14 --target=wasm32-wasi --sysroot=/usr -O2 -Wall -Wl,--strip-all -o "${c%.c}.wasm" "$c"
done
for w in *.wat; do
  flags=()
  if grep -q 'built with --debug-names' "$w"; then flags=(--debug-names); fi
  if grep -qi 'built with --no-check' "$w"; then flags+=(--no-check); fi
  wat2wasm "${flags[@]}" "$w" -o "${w%.wat}.wasm"
done
