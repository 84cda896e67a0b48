// SPDX-License-Identifier: MIT
// Chooses the archiver definition for an archive: by byte signature when the
// archive can be opened, otherwise by its file-name extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/archiver_definition.h"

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

// Identifies archives against a fixed set of definitions; the signatures are
// parsed once, and each archive's bytes are read once.
class Identifier {
public:
  explicit Identifier(std::span<const ArchiverDefinition> definitions);

  // The index of the chosen definition: the last one that matches, else the
  // first; absent only when there is no definition at all.
  [[nodiscard]] std::optional<std::size_t> identify(const std::string& archivePath) const;

private:
  struct Entry {
    bool hasIdent;
    Signature signature;
  };
  [[nodiscard]] std::optional<std::size_t> bySignature(const class ArchiveBytes& bytes) const;
  [[nodiscard]] std::optional<std::size_t> byExtension(std::string_view extension) const;

  std::span<const ArchiverDefinition> definitions_;
  std::vector<Entry> entries_;
  std::size_t headSize_ = 0;
  std::size_t tailSize_ = 0;
};

} // namespace varnox
