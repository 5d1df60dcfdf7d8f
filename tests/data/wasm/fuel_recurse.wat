;; Calls itself without end: the engine's stack limit ends it as a trap.
(module
  (memory (export "memory") 1)
  (func $f (call $f))
  (func (export "_start") (call $f)))
