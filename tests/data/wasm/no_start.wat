;; A module without the `_start` export.
(module
  (memory (export "memory") 1)
  (func (export "main")))
