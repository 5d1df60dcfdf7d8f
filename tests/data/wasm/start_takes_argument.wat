;; `_start` with the wrong type.
(module
  (memory (export "memory") 1)
  (func (export "_start") (param i32)))
