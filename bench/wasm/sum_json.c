// Compute-bound work for the runner bench: builds about 10 MB of JSON (an
// array of objects with numbers and strings), parses it back with a small
// recursive-descent parser and prints the sum of every number. The same
// source runs natively and as wasm32-wasi.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* text;
static size_t len, cap;

static void put(const char* s) {
  size_t n = strlen(s);
  if (len + n + 1 > cap) {
    cap = (cap + n + 1) * 2;
    text = realloc(text, cap);
  }
  memcpy(text + len, s, n + 1);
  len += n;
}

static void generate(size_t target) {
  uint64_t x = 88172645463325252ull;
  char buf[128];
  put("[");
  for (int i = 0; len < target; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    snprintf(buf, sizeof buf, "%s{\"id\":%d,\"v\":%llu.%02u,\"name\":\"item-%u\",\"tags\":[%u,%u,true,null]}",
             i ? "," : "", i, (unsigned long long)(x % 100000), (unsigned)(x % 100), (unsigned)(x % 977),
             (unsigned)(x % 13), (unsigned)(x % 7));
    put(buf);
  }
  put("]");
}

static const char* p;
static double sum;

static void ws(void) {
  while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') ++p;
}

static int value(void);

static int string(void) {
  if (*p != '"') return 0;
  for (++p; *p && *p != '"'; ++p)
    if (*p == '\\' && p[1]) ++p;
  if (*p != '"') return 0;
  ++p;
  return 1;
}

static int number(void) {
  double v = 0, scale = 1;
  int neg = *p == '-';
  if (neg) ++p;
  if (*p < '0' || *p > '9') return 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  if (*p == '.')
    for (++p; *p >= '0' && *p <= '9'; ++p) v += (*p - '0') * (scale /= 10);
  sum += neg ? -v : v;
  return 1;
}

static int value(void) {
  ws();
  if (*p == '[') {
    ++p, ws();
    if (*p == ']') return ++p, 1;
    for (;;) {
      if (!value()) return 0;
      ws();
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p != ']') return 0;
      return ++p, 1;
    }
  }
  if (*p == '{') {
    ++p, ws();
    if (*p == '}') return ++p, 1;
    for (;;) {
      ws();
      if (!string()) return 0;
      ws();
      if (*p++ != ':' || !value()) return 0;
      ws();
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p != '}') return 0;
      return ++p, 1;
    }
  }
  if (*p == '"') return string();
  if (!strncmp(p, "true", 4) || !strncmp(p, "null", 4)) return p += 4, 1;
  if (!strncmp(p, "false", 5)) return p += 5, 1;
  return number();
}

int main(void) {
  generate(10u << 20);
  double total = 0;
  for (int round = 0; round < 5; ++round) {
    p = text;
    sum = 0;
    if (!value()) {
      fprintf(stderr, "parse error at %ld\n", (long)(p - text));
      return 1;
    }
    total += sum;
  }
  printf("%zu bytes, sum %.2f\n", len, total);
  return 0;
}
