// SPDX-License-Identifier: MIT
// Chooses the archiver definition for an archive: by byte signature when the
// archive can be opened, otherwise by its file-name extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/archiver_definition.h"
#include "exec/command_line.h"

namespace varnox {

// An IDENT value taken apart: "offset,hexbytes".
struct Signature {
  std::int64_t offset = 0;
  std::vector<std::byte> bytes;
};

// Writes one byte per pair of characters of `hex` (even length), high digit
// first; a character that is no hex digit counts as 0.
void decodeHex(std::span<std::byte> output, std::string_view hex);

// Parses an IDENT value. An odd number of hex characters gets a leading "0".
[[nodiscard]] Signature parseIdent(std::string_view ident);

// The extension of the file-name part of a path (after its last dot), or empty.
[[nodiscard]] std::string_view archiveExtension(std::string_view path);

// Whether a section's EXTENSION fits the name of `path`, ignoring case: an
// extension without a dot is compared with archiveExtension, one with a dot
// ("tar.gz") with the end of the name after a dot ("x.tar.gz", not "tar.gz").
[[nodiscard]] bool extensionMatches(std::string_view extension, std::string_view path);

// Runs an IDENTTEST line and returns its result (0: the section fits).
using IdentTestRunner = std::function<int(const CommandLine&)>;

// The results of an IDENTTEST that say it could not run at all, so that it
// decided nothing: -1 (it could not be started, nor its temporary directory
// made), 125 (the line says so itself: the shipped lines end with it when
// their sample cannot be written), 126 and 127 (the shell found a program
// missing or not executable). Every other non-zero result is "does not fit".
inline constexpr int identTestNotStarted = -1;
inline constexpr int identTestCannotWork = 125;
inline constexpr int identTestNotExecutable = 126;
inline constexpr int identTestProgramMissing = 127;
[[nodiscard]] constexpr bool identTestCouldNotRun(int result) {
  return result == identTestNotStarted || result == identTestCannotWork || result == identTestNotExecutable ||
         result == identTestProgramMissing;
}

// What identification found: the chosen definition, or the one whose content
// test could not run, with that test's result; then nothing is chosen.
struct Identification {
  std::optional<std::size_t> index;
  std::optional<std::size_t> untested;
  int testResult = 0;
};

// Runs the line confined, writing nowhere but in a temporary directory of its
// own: a test only reads the archive.
[[nodiscard]] int runIdentTest(const CommandLine& line);

// Identifies archives against a fixed set of definitions; the signatures are
// parsed once, and each archive's bytes are read once.
class Identifier {
public:
  explicit Identifier(std::span<const ArchiverDefinition> definitions, IdentTestRunner runTest = runIdentTest);

  // The index of the chosen definition: the last one that matches, else the
  // first; absent only when there is no definition at all. A definition with
  // an IDENTTEST matches only when its signature does and the test, run on
  // the archive, ends with 0; an archive that does not exist is chosen by
  // its extension alone.
  // A test that could not run (identTestCouldNotRun) ends the search: the
  // result names its definition, and identify() gives the first one.
  [[nodiscard]] std::optional<std::size_t> identify(const std::string& archivePath) const;
  [[nodiscard]] Identification identifyFully(const std::string& archivePath) const;

private:
  struct Entry {
    bool hasIdent;
    Signature signature;
  };
  [[nodiscard]] Identification bySignature(const class ArchiveBytes& bytes, const std::string& archivePath) const;
  [[nodiscard]] std::optional<std::size_t> byExtension(std::string_view path) const;

  std::span<const ArchiverDefinition> definitions_;
  IdentTestRunner runTest_;
  std::vector<Entry> entries_;
  std::size_t headSize_ = 0;
  std::size_t tailSize_ = 0;
};

} // namespace varnox
