// SPDX-License-Identifier: MIT
// One archiver section of the configuration file, and a view of its DOS variant.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace varnox {

// Every field holds two variants: index 0 DOS, index 1 OS2. The program reads
// the DOS variant only; the OS2 one is kept as the file wrote it.
struct ArchiverDefinition {
  using Variants = std::array<std::string, 2>;
  Variants name, extension, ident, listPrefix, addCommand, extractCommand, viewCommand, deleteCommand,
      addCommentCommand, freshenCommand, updateCommand, testCommand;
  // A command that must end with status 0 before a matching IDENT chooses
  // the section; empty: the IDENT alone decides.
  Variants identTest;
  // A quicker first attempt at a reading command (see try_line.h); empty:
  // none.
  Variants tryCommand;
  // "YES": the section's programs change an archive in place (GNU tar -r,
  // ar, xorriso), so a change runs on a working copy that replaces the
  // archive only when it succeeded; otherwise (empty) they write a new file
  // and rename it over the archive themselves.
  Variants changesInPlace;
  bool operator==(const ArchiverDefinition&) const = default;
};

// A key of an archiver section and the field it sets.
struct ArchiverKey {
  std::string_view keyword;
  ArchiverDefinition::Variants ArchiverDefinition::*field;
};

// The eight command templates, in the order of the definition's fields.
inline constexpr std::array<ArchiverKey, 8> commandKeys = {{
    {"ADD", &ArchiverDefinition::addCommand},
    {"EXTRACT", &ArchiverDefinition::extractCommand},
    {"VIEW", &ArchiverDefinition::viewCommand},
    {"DELETE", &ArchiverDefinition::deleteCommand},
    {"ADDCOMMENT", &ArchiverDefinition::addCommentCommand},
    {"FRESHEN", &ArchiverDefinition::freshenCommand},
    {"UPDATE", &ArchiverDefinition::updateCommand},
    {"TEST", &ArchiverDefinition::testCommand},
}};

// Non-owning references to the DOS variants of one definition. A default view
// (no definition at all) refers to empty texts.
struct ArchiverView {
  std::string_view name, extension, ident, listPrefix, addCommand, extractCommand, viewCommand, deleteCommand,
      addCommentCommand, freshenCommand, updateCommand, testCommand, tryCommand, changesInPlace;

  [[nodiscard]] static ArchiverView of(const ArchiverDefinition& d) {
    return {d.name[0],           d.extension[0],   d.ident[0],         d.listPrefix[0],        d.addCommand[0],
            d.extractCommand[0], d.viewCommand[0], d.deleteCommand[0], d.addCommentCommand[0], d.freshenCommand[0],
            d.updateCommand[0],  d.testCommand[0], d.tryCommand[0],    d.changesInPlace[0]};
  }
};

} // namespace varnox
