;; Imports a function from outside the WASI interface.
(module
  (import "env" "foo" (func $foo))
  (memory (export "memory") 1)
  (func (export "_start") call $foo))
