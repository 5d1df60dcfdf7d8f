// A test module driven by its request: the first word names what to do.
// Built for wasm32-wasi by build.sh beside it.
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wasi/api.h>

extern char** environ;

static char* read_all(size_t* size) {
  size_t cap = 1 << 16, n = 0;
  char* buf = malloc(cap + 1);
  for (;;) {
    if (n == cap) buf = realloc(buf, (cap *= 2) + 1);
    ssize_t got = read(0, buf + n, cap - n);
    if (got <= 0) break;
    n += (size_t)got;
  }
  buf[n] = 0;
  *size = n;
  return buf;
}

static void sandbox(int argc, char** argv) {
  int envs = 0;
  for (char** e = environ; e && *e; ++e) ++envs;
  printf("argc=%d argv0=%s\n", argc, argc > 0 ? argv[0] : "");
  FILE* f = fopen("x.txt", "w");
  printf("fopen=%s errno=%d\n", f ? "opened" : "failed", f ? 0 : errno);
  DIR* d = opendir(".");
  printf("opendir=%s\n", d ? "opened" : "failed");
  printf("environ=%d\n", envs);
  struct timespec a, b;
  clock_gettime(CLOCK_REALTIME, &a);
  clock_gettime(CLOCK_REALTIME, &b);
  printf("realtime=%lld.%09ld %lld.%09ld\n", (long long)a.tv_sec, a.tv_nsec, (long long)b.tv_sec, b.tv_nsec);
  uint8_t bytes[40];
  if (__wasi_random_get(bytes, 20) != 0 || __wasi_random_get(bytes + 20, 20) != 0) return;
  printf("random=");
  for (int i = 0; i < 40; ++i) printf("%02x", bytes[i]);
  printf("\n");
}

static volatile int stop_at = -1;
static int depth(int n) {
  volatile char pad[64];
  pad[0] = (char)n;
  if (n == stop_at) return 0;  // never: the module recurses until its stack runs out
  return depth(n + 1) + pad[0];
}

static int flood(void) {
  static char chunk[65536];
  memset(chunk, 'x', sizeof chunk);
  size_t total = 0;
  int failed = 0;
  for (int i = 0; i < 33 * 16; ++i) {
    ssize_t n = write(1, chunk, sizeof chunk);
    if (n < 0) {
      failed = errno;
      break;
    }
    total += (size_t)n;
  }
  fprintf(stderr, "written=%zu failed=%d\n", total, failed);
  return failed ? 1 : 0;
}

int main(int argc, char** argv) {
  size_t size;
  char* request = read_all(&size);
  char word[32] = {0};
  sscanf(request, "%31s", word);
  const char* rest = request + strlen(word) + (size > strlen(word) ? 1 : 0);
  if (!strcmp(word, "echo")) {
    fwrite(rest, 1, size - (size_t)(rest - request), stdout);
  } else if (!strcmp(word, "sandbox")) {
    sandbox(argc, argv);
  } else if (!strcmp(word, "count")) {
    printf("%zu\n", size);
  } else if (!strcmp(word, "exit")) {
    int code = atoi(rest);
    const char* message = strchr(rest, ' ');
    if (message) fprintf(stderr, "%s\n", message + 1);
    printf("partial");
    fflush(stdout);
    exit(code);
  } else if (!strcmp(word, "grow-to")) {
    long pages = atol(rest) - (long)__builtin_wasm_memory_size(0);
    long r = (long)__builtin_wasm_memory_grow(0, (size_t)pages);
    printf("%ld\n", r == -1 ? -1L : (long)__builtin_wasm_memory_size(0));
  } else if (!strcmp(word, "recurse")) {
    printf("%d\n", depth(0));
  } else if (!strcmp(word, "loop")) {
    for (volatile int i = 0;; ++i) {
    }
  } else if (!strcmp(word, "sleep")) {
    struct timespec t = {atoi(rest) / 1000, (atoi(rest) % 1000) * 1000000L};
    nanosleep(&t, NULL);
    printf("slept\n");
  } else if (!strcmp(word, "flood")) {
    return flood();
  } else if (!strcmp(word, "stderr")) {
    fputs(rest, stderr);
    return 2;
  } else {
    fprintf(stderr, "unknown request %s\n", word);
    return 64;
  }
  return 0;
}
