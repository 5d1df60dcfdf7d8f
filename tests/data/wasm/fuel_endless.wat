;; Never ends: the loop head is its only stretch.
(module
  (memory (export "memory") 1)
  (func (export "_start") (loop $l (br $l))))
