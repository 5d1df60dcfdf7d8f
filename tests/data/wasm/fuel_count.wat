;; Does work in proportion to the request's length n (up to 4096 bytes):
;; n steps called through the table (each grows the memory by nothing),
;; then a recursion n deep through the table; then writes "done\n". The
;; instructions it executes are counted by hand in the fuel tests. A start
;; function, a global, an element segment and debug names are there for
;; the metering rewrite to keep right: built with --debug-names.
(module
  (import "wasi_snapshot_preview1" "fd_read" (func $fd_read (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (type $t (func (param i32) (result i32)))
  (memory (export "memory") 1)
  (table 2 funcref)
  (elem (i32.const 0) $step $down)
  (global $steps (mut i32) (i32.const 0))
  (global $started (mut i32) (i32.const 0))
  (data (i32.const 64) "done\n")
  (func $init (global.set $started (i32.const 1)))
  (start $init)
  (func $step (type $t) (param $x i32) (result i32)
    (global.set $steps (i32.add (global.get $steps) (i32.const 1)))
    (drop (memory.grow (i32.const 0)))
    (local.get $x))
  (func $down (type $t) (param $n i32) (result i32)
    (if (result i32) (local.get $n)
      (then (call_indirect (type $t) (i32.sub (local.get $n) (i32.const 1)) (i32.const 1)))
      (else (i32.const 0))))
  (func (export "_start") (local $n i32) (local $m i32)
    (i32.store (i32.const 0) (i32.const 1024))
    (i32.store (i32.const 4) (i32.const 4096))
    (drop (call $fd_read (i32.const 0) (i32.const 0) (i32.const 1) (i32.const 8)))
    (local.set $n (i32.load (i32.const 8)))
    (local.set $m (local.get $n))
    (block $out
      (loop $l
        (br_if $out (i32.eqz (local.get $n)))
        (drop (call_indirect (type $t) (local.get $n) (i32.const 0)))
        (local.set $n (i32.sub (local.get $n) (i32.const 1)))
        (br $l)))
    (drop (call_indirect (type $t) (local.get $m) (i32.const 1)))
    ;; Every step was counted, and the start function ran: else no output.
    (if (i32.and (i32.eq (global.get $steps) (local.get $m)) (global.get $started))
      (then
        (i32.store (i32.const 16) (i32.const 64))
        (i32.store (i32.const 20) (i32.const 5))
        (drop (call $fd_write (i32.const 1) (i32.const 16) (i32.const 1) (i32.const 24)))))))
