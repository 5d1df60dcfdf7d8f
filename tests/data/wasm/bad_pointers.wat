;; Hands the host pointers outside its memory; writes each result code as
;; one byte to standard output (through a good call).
(module
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "random_get" (func $random_get (param i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "args_sizes_get" (func $args_sizes_get (param i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "clock_time_get" (func $clock_time_get (param i32 i64 i32) (result i32)))
  (memory (export "memory") 1)
  (func $emit (param $code i32)
    (i32.store8 (i32.const 100) (local.get $code))
    (i32.store (i32.const 0) (i32.const 100))
    (i32.store (i32.const 4) (i32.const 1))
    (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8))))
  (func (export "_start")
    ;; an iovec array past the end of memory
    (call $emit (call $fd_write (i32.const 1) (i32.const 65532) (i32.const 1) (i32.const 8)))
    ;; an iovec whose buffer runs past the end
    (i32.store (i32.const 200) (i32.const 65000))
    (i32.store (i32.const 204) (i32.const 1000))
    (call $emit (call $fd_write (i32.const 1) (i32.const 200) (i32.const 1) (i32.const 8)))
    ;; a length that wraps around 32 bits
    (call $emit (call $random_get (i32.const 16) (i32.const -1)))
    (call $emit (call $args_sizes_get (i32.const -4) (i32.const 0)))
    (call $emit (call $clock_time_get (i32.const 0) (i64.const 1) (i32.const 65530)))
    ;; a good one
    (call $emit (call $clock_time_get (i32.const 0) (i64.const 1) (i32.const 300)))))
