// SPDX-License-Identifier: MIT
#include "formats/format_workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace varnox::test::formats {
namespace fs = std::filesystem;
namespace {

// Builds a source tree of five known files, gets an archive from it with a shell line or takes a
// stored sample, runs the built varnox on that archive and compares the results as maps from
// relative path to content. The constructor writes the tree from sourceFiles(), and
// extractedFiles() derives the expected result from the same table, so both follow a change there.
// createArchive() has to come before any run on its archive, and corruptArchive() then rewrites
// that archive in place.
void setYear(const fs::path& file, int year) {
  using namespace std::chrono;
  // Counted from midnight UTC whatever the machine's time zone: 2024 gives 2024-01-01 03:00 UTC.
  const sys_seconds time = sys_days{year_month_day{std::chrono::year{year}, January, 1d}} + 3h;
  fs::last_write_time(file, file_clock::from_sys(time));
}

} // namespace

std::optional<std::string> missingTool(const std::vector<std::string>& tools) {
  // An empty list gives no value, so a row that names no tools is not skipped for lack of one.
  for (const std::string& tool : tools)
    if (!findTool(tool))
      return tool;
  return std::nullopt;
}

const FileMap& sourceFiles() {
  static const FileMap files = {{"a.txt", "alpha\n"},
                                {"b.txt", "bravo\n"},
                                {"sub/c.txt", "charlie\n"},
                                {"my file.txt", "spaced\n"},
                                {"big.txt", pseudoRandomText()}};
  return files;
}

std::string memberName(Layout layout, const std::string& source) {
  switch (layout) {
  // "sub/c.txt" becomes "c.txt".
  case Layout::flat: return fs::path(source).filename().string();
  case Layout::package: return "./opt/sample/" + source;
  default: return source;
  }
}

FileMap extractedFiles(Layout layout, std::string_view archive) {
  // Only the last extension goes: "big.txt.gz" gives "big.txt".
  if (layout == Layout::single)
    return {{fs::path(archive).stem().string(), sourceFiles().at("big.txt")}};
  if (layout == Layout::named)
    return {{"big.txt", sourceFiles().at("big.txt")}};
  FileMap files;
  // Package paths lack the "./" of memberName() here, because readTree() reports
  // "opt/sample/a.txt".
  for (const auto& [path, content] : sourceFiles())
    if (layout != Layout::handMade || path != "big.txt")
      files.emplace(layout == Layout::package ? "opt/sample/" + path : memberName(layout, path), content);
  return files;
}

FormatWorkspace::FormatWorkspace() {
  for (const auto& [path, content] : sourceFiles())
    writeSource(path, content, 2024);
}

void FormatWorkspace::writeSource(const std::string& relative, std::string_view content, int year) const {
  setYear(dir_.write(fs::path("src") / relative, content), year);
}

fs::path FormatWorkspace::createArchive(const FormatRow& row) const {
  const fs::path archive = root() / row.archive;
  if (row.create.empty()) {
    // Throws if the target already exists or its directory is missing.
    fs::copy_file(fs::path(VARNOX_SOURCE_DIR) / "tests" / "data" / row.sample, archive);
    return archive;
  }
  // The second "sh" fills $0, which makes the archive's path "$1". Running in src() lets the line
  // name its files by relative path.
  const ChildResult made = runChild({"sh", "-c", row.create, "sh", archive.string()}, "/bin/sh", src());
  EXPECT_EQ(made.status, 0) << "creating " << row.archive << " failed: " << made.out << made.err;
  EXPECT_TRUE(fs::is_regular_file(archive)) << row.create;
  return archive;
}

ChildResult FormatWorkspace::varnox(const std::vector<std::string>& args, const EnvChanges& env) const {
  std::vector<std::string> argv = {"varnox"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The C locale keeps tool messages untranslated, since tests search the output for English text.
  EnvChanges changes = {{"LC_ALL", "C"}, {"SWAPDIR", std::nullopt}, {"TEMP", std::nullopt}, {"TMP", std::nullopt}};
  changes.insert(changes.end(), env.begin(), env.end());
  return runChild(argv, VARNOX_BINARY_PATH, src(), changes);
}

FileMap FormatWorkspace::extract(const fs::path& archive, const std::string& target,
                                 const std::vector<std::string>& members, bool mustSucceed) const {
  const fs::path directory = root() / target;
  std::vector<std::string> args = {"e", archive.string()};
  args.insert(args.end(), members.begin(), members.end());
  // The target comes last, after the members: e ARCHIVE b.txt ROOT/out/.
  args.push_back(directory.string() + "/");
  const ChildResult result = varnox(args);
  // Without mustSucceed the status is not checked at all; a test that needs a failure calls
  // varnox() itself.
  if (mustSucceed) {
    EXPECT_EQ(result.status, 0) << result.out << result.err;
  }
  return readTree(directory);
}

std::string readFile(const fs::path& file) {
  // A file that cannot be opened reads as empty, just like an empty one.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FileMap readTree(const fs::path& directory) {
  FileMap files;
  std::error_code error;
  // With the error code, a directory that was never made yields an empty map instead of an
  // exception, which tests expecting no output rely on.
  for (const auto& entry : fs::recursive_directory_iterator(directory, error))
    if (entry.is_regular_file())
      files.emplace(fs::relative(entry.path(), directory).string(), readFile(entry.path()));
  return files;
}

::testing::AssertionResult sameFiles(const FileMap& actual, const FileMap& expected) {
  std::ostringstream faults;
  for (const auto& [path, content] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end())
      faults << "\n  missing: " << path;
    else if (found->second != content)
      faults << "\n  differs: " << path << " (" << found->second.size() << " bytes, expected " << content.size() << ")";
  }
  // The first pass cannot see paths that only `actual` has, so a second one looks for them.
  for (const auto& [path, content] : actual)
    if (!expected.contains(path))
      faults << "\n  extra: " << path;
  if (faults.str().empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the files differ:" << faults.str();
}

void expectDetected(const ChildResult& result, const fs::path& archive, std::string_view section) {
  std::istringstream lines(result.err);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(archive.string());
    if (at == std::string::npos)
      continue;
    // The path is cut out first so that a word within it cannot pass for the section.
    line.erase(at, archive.string().size());
    std::istringstream words(line);
    for (std::string word; words >> word;)
      if (word == section)
        return;
    // The first line holding the path decides; later ones are not looked at.
    ADD_FAILURE() << "the identification line does not name " << section << ": " << line;
    return;
  }
  ADD_FAILURE() << "no identification line for " << archive << " in:\n" << result.err;
}

void corruptArchive(const fs::path& archive, Layout layout) {
  std::string bytes = readFile(archive);
  std::size_t at = bytes.size() / 2;
  if (layout == Layout::handMade) {
    // This works only while the sample stores b.txt uncompressed. The assertion leaves this
    // function alone, and the calling test goes on.
    at = bytes.find("bravo");
    ASSERT_NE(at, std::string::npos) << archive << " does not hold b.txt stored";
  }
  // Inverting all eight bits guarantees a different byte, 0x62 to 0x9D for the "b" of "bravo", and
  // keeps the file's length.
  bytes[at] = static_cast<char>(~bytes[at]);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace varnox::test::formats
