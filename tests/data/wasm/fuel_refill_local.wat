;; Built with --no-check: names local 0 in a function that has none, which
;; no valid module does. Metered, that is the counter the rewrite adds, so
;; the loop would refill its own budget and run forever unmetered.
(module
  (memory (export "memory") 1)
  (func (export "_start")
    (loop $l
      (local.set 0 (i64.const 4096))
      (br $l))))
