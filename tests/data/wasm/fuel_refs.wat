;; Function references wherever they can stand: an element segment of
;; expressions, a declared segment, a global's initial value and ref.func
;; in code. Prints the letters of the functions reached through the
;; table: "abc\n".
(module
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (type $letter (func (result i32)))
  (memory (export "memory") 1)
  (table $t 3 funcref)
  (elem (table $t) (i32.const 0) funcref (ref.func $a) (ref.null func))
  (elem declare func $c)
  (global $gb funcref (ref.func $b))
  (func $a (result i32) (i32.const 97))
  (func $b (result i32) (i32.const 98))
  (func $c (result i32) (i32.const 99))
  (func (export "_start")
    (table.set $t (i32.const 1) (global.get $gb))
    (table.set $t (i32.const 2) (ref.func $c))
    (i32.store8 (i32.const 100) (call_indirect $t (type $letter) (i32.const 0)))
    (i32.store8 (i32.const 101) (call_indirect $t (type $letter) (i32.const 1)))
    (i32.store8 (i32.const 102) (call_indirect $t (type $letter) (i32.const 2)))
    (i32.store8 (i32.const 103) (i32.const 10))
    (i32.store (i32.const 0) (i32.const 100))
    (i32.store (i32.const 4) (i32.const 4))
    (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8)))))
