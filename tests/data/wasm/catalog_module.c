// A stand-in for the catalog's modules (the Telegraf parsers and the VRL
// runtime) for end-to-end tests: it answers the request on standard input
// with canned replies chosen by the request. A request with a "program" is a
// VRL request; any other is a parser request, whose "parser" picks the reply.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char* request;
static size_t request_size;

static void read_request(void) {
  size_t cap = 1 << 16;
  request = malloc(cap + 1);
  for (;;) {
    if (request_size == cap) request = realloc(request, (cap *= 2) + 1);
    ssize_t n = read(0, request + request_size, cap - request_size);
    if (n <= 0) break;
    request_size += (size_t)n;
  }
  request[request_size] = 0;
}

// The text of the string member `key` (simple strings only), or NULL.
static char* member(const char* from, const char* key, const char** after) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char* at = strstr(from, pattern);
  if (!at) return NULL;
  at += strlen(pattern);
  const char* end = strchr(at, '"');
  if (!end) return NULL;
  if (after) *after = end;
  char* out = malloc((size_t)(end - at) + 1);
  memcpy(out, at, (size_t)(end - at));
  out[end - at] = 0;
  return out;
}

// The request as a JSON string literal.
static void put_json_string(const char* text) {
  putchar('"');
  for (const char* p = text; *p; ++p) {
    if (*p == '"' || *p == '\\')
      printf("\\%c", *p);
    else if ((unsigned char)*p < 0x20)
      printf("\\u%04x", *p);
    else
      putchar(*p);
  }
  putchar('"');
}

static int vrl(void) {
  if (strstr(request, "reject")) {
    printf("{\"error\":\"the VRL module refused the request\"}");
    return 0;
  }
  int compiled = strstr(request, "does not compile") == NULL;
  printf("{\"abi\":1,\"vector_version\":\"0.39.0\",\"vrl_version\":\"0.20.0\",\"compiled\":%s,", compiled ? "true" : "false");
  printf("\"diagnostics_text\":");
  put_json_string(request);
  printf(",\"results\":[");
  if (compiled && strstr(request, "\"events\":[]") == NULL)
    printf("{\"event\":1,\"output\":{\"b\":1,\"a\":2},\"dropped\":false},{\"event\":2,\"dropped\":true,\"error\":\"aborted\"}");
  printf("]}\n");
  return 0;
}

static int parser(void) {
  char* name = member(request, "parser", NULL);
  if (name && !strcmp(name, "reject")) {
    printf("{\"abi\":1,\"error\":\"unknown parser reject\"}");
    return 0;
  }
  int fail_first = name && !strcmp(name, "fail-sample");
  printf("{\"abi\":1,\"telegraf_version\":\"1.30.0\",\"parsers\":[\"json_v2\"],\"results\":[");
  const char* at = strstr(request, "\"samples\":");
  for (int i = 0; at; ++i) {
    char* sample = member(at, "name", &at);
    if (!sample) break;
    if (i) printf(",");
    printf("{\"sample\":\"%s\",", sample);
    if (i == 0) {
      printf("\"metrics\":[{\"name\":\"cpu\",\"tags\":{\"host\":\"h1\"},\"fields\":{\"v\":1,\"w\":2.5},\"time\":\"t\"},"
             "{\"name\":\"cpu\",\"tags\":{\"host\":\"h1\"},\"fields\":{\"v\":2},\"time\":\"t\"}],"
             "\"line_protocol\":\"cpu,host=h1 v=1i,w=2.5 0\\ncpu,host=h1 v=2i 0\\n\"");
    } else {
      printf("\"metrics\":[{\"name\":\"cpu\",\"fields\":{\"v\":1.5},\"time\":\"t\"}],"
             "\"line_protocol\":\"cpu v=1.5 0\",\"warnings\":[\"no tags\"]");
    }
    if (i == 0 && fail_first) printf(",\"error\":\"cannot parse\"");
    printf("}");
  }
  printf("]}\n");
  return 0;
}

int main(void) {
  read_request();
  return strstr(request, "\"program\":") ? vrl() : parser();
}
