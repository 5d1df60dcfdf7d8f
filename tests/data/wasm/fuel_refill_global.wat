;; Built with --no-check: names global 1 in a module of one global, which
;; no valid module does. Metered, that is the fuel global the rewrite adds:
;; a module able to write it could hand itself any budget, whatever the
;; order in which the counter is stored and loaded around the call.
(module
  (memory (export "memory") 1)
  (global $g (mut i32) (i32.const 0))
  (func $nothing)
  (func (export "_start")
    (loop $l
      (global.set 1 (i64.const 4096))
      (call $nothing)
      (br $l))))
