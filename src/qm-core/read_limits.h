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

// The files the client reads because a command line names them or a walk of
// a directory finds them, by what they hold; each kind has its own ceiling.
enum class FileKind {
  // A spec document of the working copy (its own limit is 1 MiB; a larger
  // file is still read so the check can say how large it is).
  SpecFile,
  // The base record of a working copy (a revision and a change set).
  BaseRecord,
  // An SNMP MIB module (the largest published ones are a few MiB).
  MibModule,
  // A Chrome Recorder export.
  RecorderExport,
  // A Telegraf or Vector configuration file.
  TelegrafConfig,
  VectorConfig,
  // A sample for a parser module and an events file for a VRL program:
  // base64 of 24 MiB fills the module's 32 MiB request.
  ParserSample,
  VrlEvents,
  // A VRL program.
  VrlProgram,
  // A script sent to a journey exploration session.
  JourneyScript,
  // A JSON request body (a sink, a provider, a tenant).
  JsonBody,
  // A catalog bundle uploaded as it is.
  CatalogBundle,
  // A CA certificate in PEM, and a client certificate or key.
  CaCertificate,
  IdentityFile,
  // The credential file of an earlier enrollment, read back from `--out`.
  EnrollmentFile,
};

// A PEM file of extra CA roots (a whole system bundle is about 200 KiB), and
// a client certificate chain or private key file.
inline constexpr std::size_t kMaxCaFileBytes = 4 * kMiB;
inline constexpr std::size_t kMaxIdentityFileBytes = 1 * kMiB;

constexpr std::size_t file_limit(FileKind kind) {
  switch (kind) {
    case FileKind::SpecFile:
      return 64 * kMiB;
    case FileKind::BaseRecord:
      return 1 * kMiB;
    case FileKind::MibModule:
    case FileKind::RecorderExport:
    case FileKind::TelegrafConfig:
    case FileKind::VectorConfig:
      return 16 * kMiB;
    case FileKind::ParserSample:
    case FileKind::VrlEvents:
      return 24 * kMiB;
    case FileKind::VrlProgram:
    case FileKind::JourneyScript:
      return 1 * kMiB;
    case FileKind::JsonBody:
      return kMaxJsonAnswerBytes;
    case FileKind::CatalogBundle:
      return kMaxArchiveAnswerBytes;
    case FileKind::CaCertificate:
      return kMaxCaFileBytes;
    case FileKind::IdentityFile:
    case FileKind::EnrollmentFile:
      return kMaxIdentityFileBytes;
  }
  return 1 * kMiB;
}

// How a file kind is named in a "too large" message.
constexpr const char* file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::SpecFile:
      return "a spec file";
    case FileKind::BaseRecord:
      return "a base record";
    case FileKind::MibModule:
      return "a MIB module";
    case FileKind::RecorderExport:
      return "a Recorder export";
    case FileKind::TelegrafConfig:
      return "a Telegraf config";
    case FileKind::VectorConfig:
      return "a Vector config";
    case FileKind::ParserSample:
      return "a sample";
    case FileKind::VrlEvents:
      return "an events file";
    case FileKind::VrlProgram:
      return "a VRL program";
    case FileKind::JourneyScript:
      return "a script";
    case FileKind::JsonBody:
      return "a JSON body";
    case FileKind::CatalogBundle:
      return "a catalog bundle";
    case FileKind::CaCertificate:
      return "a CA certificate";
    case FileKind::IdentityFile:
      return "a certificate or key";
    case FileKind::EnrollmentFile:
      return "an enrollment file";
  }
  return "a file";
}

// The contexts file: a handful of server URLs and tokens.
inline constexpr std::size_t kMaxContextsFileBytes = 1 * kMiB;
// What `login` reads from standard input for its token.
inline constexpr std::size_t kMaxTokenInputBytes = 64 * kKiB;
// The text of a service answer quoted in an error report on the terminal;
// `--output json` still prints the whole answer.
inline constexpr std::size_t kMaxReportedAnswerBytes = 64 * kKiB;

// "1 MiB", "64 KiB" or "1000 bytes".
std::string byte_size_text(std::size_t bytes);

}  // namespace qm
