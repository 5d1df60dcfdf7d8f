// The size limits on everything the client reads from outside: answers of
// the service by kind, and the local files and streams it takes settings
// and secrets from. Written down here, once, so a reader of any of them can
// say what was too large and what the limit is.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// What an answer of the service holds; each kind has its own ceiling.
enum class AnswerKind {
  // JSON documents: a page of 1000 items is a few MiB at most.
  Json,
  // A revision archive of the spec tree or an evidence file.
  Archive,
  // A compiled agent module (WebAssembly) from the catalog.
  Module,
};

inline constexpr std::size_t kMaxJsonAnswerBytes = 32 * kMiB;
inline constexpr std::size_t kMaxArchiveAnswerBytes = 256 * kMiB;
inline constexpr std::size_t kMaxModuleAnswerBytes = 128 * kMiB;

constexpr std::size_t answer_limit(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::Json:
      return kMaxJsonAnswerBytes;
    case AnswerKind::Archive:
      return kMaxArchiveAnswerBytes;
    case AnswerKind::Module:
      return kMaxModuleAnswerBytes;
  }
  return kMaxJsonAnswerBytes;
}

// How an answer kind is named in a "too large" message.
constexpr const char* answer_kind_name(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::Json:
      return "a service answer";
    case AnswerKind::Archive:
      return "an archive";
    case AnswerKind::Module:
      return "a module";
  }
  return "a service answer";
}

// The contexts file: a handful of server URLs and tokens.
inline constexpr std::size_t kMaxContextsFileBytes = 1 * kMiB;
// A PEM file of extra CA roots (a whole system bundle is about 200 KiB).
inline constexpr std::size_t kMaxCaFileBytes = 4 * kMiB;
// A client certificate chain or private key file.
inline constexpr std::size_t kMaxIdentityFileBytes = 1 * kMiB;
// What `login` reads from standard input for its token.
inline constexpr std::size_t kMaxTokenInputBytes = 64 * kKiB;
// The text of a service answer quoted in an error report on the terminal;
// `--output json` still prints the whole answer.
inline constexpr std::size_t kMaxReportedAnswerBytes = 64 * kKiB;

// "1 MiB", "64 KiB" or "1000 bytes".
std::string byte_size_text(std::size_t bytes);

}  // namespace qm
