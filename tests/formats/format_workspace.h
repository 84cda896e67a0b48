// SPDX-License-Identifier: MIT
// One format test's directory: the source tree, the archive made from it by
// the real tool, and runs of the built varnox with the shipped configuration
// (varnox.CFG and varnox.LNG beside the binary, no --c).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "formats/format_table.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace varnox::test::formats {

// Relative path to content.
using FileMap = std::map<std::string, std::string>;

// The first of `tools` that is not installed.
[[nodiscard]] std::optional<std::string> missingTool(const std::vector<std::string>& tools);

// The source files: a.txt, b.txt, sub/c.txt, "my file.txt" and big.txt.
[[nodiscard]] const FileMap& sourceFiles();
// The files an extraction of an archive named `archive` gives.
[[nodiscard]] FileMap extractedFiles(Layout layout, std::string_view archive);
// The name a member has in the archive, given its source path.
[[nodiscard]] std::string memberName(Layout layout, const std::string& source);

class FormatWorkspace {
public:
  FormatWorkspace();

  [[nodiscard]] const std::filesystem::path& root() const { return dir_.path(); }
  // The source tree and varnox's current directory.
  [[nodiscard]] std::filesystem::path src() const { return dir_ / "src"; }

  // Makes `row.archive` beside the source tree, with the row's tool.
  std::filesystem::path createArchive(const FormatRow& row) const;
  // Writes `content` to root() / `relative`, making its directories.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const {
    return dir_.write(relative, content);
  }
  // Writes a source file with a modification time `year` (January 1).
  void writeSource(const std::string& relative, std::string_view content, int year) const;

  // varnox ARGS with the shipped defaults, run in src().
  [[nodiscard]] ChildResult varnox(const std::vector<std::string>& args, const EnvChanges& env = {}) const;
  // Extracts `archive` into the directory `target` (beside src) with
  // varnox e ARCHIVE MEMBERS... TARGET/, expecting status 0 unless told
  // otherwise, and returns the regular files found there.
  [[nodiscard]] FileMap extract(const std::filesystem::path& archive, const std::string& target,
                                const std::vector<std::string>& members = {}, bool mustSucceed = true) const;

private:
  TempDir dir_;
};

// The whole content of `file`.
[[nodiscard]] std::string readFile(const std::filesystem::path& file);

// Every regular file below `directory`, by relative path.
[[nodiscard]] FileMap readTree(const std::filesystem::path& directory);

// Compares two file sets, naming each path that is missing, extra or
// different instead of printing whole contents.
[[nodiscard]] ::testing::AssertionResult sameFiles(const FileMap& actual, const FileMap& expected);

// Expects the identification line of `archive` in `err` to name `section`.
void expectDetected(const ChildResult& result, const std::filesystem::path& archive, std::string_view section);

// Changes one byte: inside b.txt's stored text in a hand-made sample, in
// the middle of the file (big.txt's data) otherwise.
void corruptArchive(const std::filesystem::path& archive, Layout layout);

} // namespace varnox::test::formats
