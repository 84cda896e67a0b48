// SPDX-License-Identifier: MIT
// The formats of the shipped configuration that a tool on this machine can
// create (or that a hand-made sample in tests/data holds), with what the
// tests check for each.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnox::test::formats {

// Where the source files lie after extraction.
enum class Layout {
  tree,     // a.txt b.txt sub/c.txt "my file.txt" big.txt, paths kept
  flat,     // the same files without their directories (sub/c.txt is c.txt)
  handMade, // the samples of tests/data: a.txt b.txt sub/c.txt "my file.txt"
  single,   // big.txt alone, named like the archive without its last extension
  named,    // big.txt alone, under the name the compressor stored
  package,  // the tree below opt/sample/, as a package installs it
};

// The operations a row checks beyond identify, view, test and extract.
enum Operation : unsigned {
  opSelect = 1u << 0,     // extract picks one named member
  opAppend = 1u << 1,     // add puts files into an existing archive
  opCreateOnly = 1u << 2, // add refuses an existing archive and leaves it as it was
  opDelete = 1u << 3,
  opComment = 1u << 4,
  opFreshen = 1u << 5,
  opUpdate = 1u << 6,
  opListAdd = 1u << 7,       // add takes the names in a list file
  opListExtract = 1u << 8,   // extract takes the names in a list file
  opListRefused = 1u << 9,   // extract, given a list it cannot read, extracts nothing
  opListAddSplit = 1u << 10, // add reads a list file but splits it at blanks
  opCutTested = 1u << 11,    // test fails on the archive cut in half
  opOneFile = 1u << 12,      // add takes exactly one regular file, else refuses and makes nothing
};

// What `a` makes under a name that does not exist yet.
struct NewArchive {
  std::string name;
  std::string section; // chosen by the name's extension
  std::vector<std::string> files;
  Layout layout = Layout::tree;
};

// A member whose name begins with "-": an archive of "-dash.txt" and a.txt,
// made by the format's own writer in the source tree.
struct DashCase {
  std::string archive; // its file name
  std::string create;  // as FormatRow::create
  // The names that pick the member; none for a single compressed file, whose
  // archive is named after it.
  std::vector<std::string> members;
  std::string extracted = "-dash.txt"; // where it comes out, below the target
  bool viewSelects = true;             // VIEW lists the named members only
};

struct FormatRow {
  std::string id;      // the test's parameter name
  std::string section; // the section the identification line names
  std::string archive; // the archive's file name
  // A line for /bin/sh -c run inside the source tree; "$1" is the archive's
  // full path. Empty: the archive is a copy of `sample` from tests/data.
  std::string create{};
  std::string sample{};
  std::vector<std::string> tools{}; // to create it and for the section's templates
  Layout layout = Layout::tree;
  unsigned operations = 0;
  // The test command's status on the archive with one byte changed; none
  // for formats without a checksum over the data.
  std::optional<int> corruptStatus{};
  std::optional<NewArchive> added{};
  std::optional<DashCase> dash{}; // none where nothing here writes the format
};

[[nodiscard]] const std::vector<FormatRow>& formatRows();
[[nodiscard]] std::vector<FormatRow> rowsWith(unsigned operations);
[[nodiscard]] std::vector<FormatRow> rowsThatAdd();
[[nodiscard]] std::vector<FormatRow> rowsThatDetectCorruption();

// The parameter name: the row's id.
struct RowName {
  std::string operator()(const ::testing::TestParamInfo<FormatRow>& info) const { return info.param.id; }
};

void PrintTo(const FormatRow& row, std::ostream* out);

} // namespace varnox::test::formats
