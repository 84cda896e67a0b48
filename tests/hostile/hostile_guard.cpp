// SPDX-License-Identifier: MIT
#include "hostile/hostile_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>

namespace varnox::test {
namespace fs = std::filesystem;
namespace {

// Wraps an end-to-end case so that its run also proves the surrounding tree untouched, and makes
// the bytes and files such cases feed in. The wrapper replaces the case's setup and check with
// lambdas that share one listing: the setup takes it last, just before the run, and the check
// takes a second one and compares. Listings hold names, kinds, sizes and link targets but no file
// contents, which is why the precious text is compared separately.
constexpr std::string_view preciousText = "precious: must survive every case\n";

std::string entryLine(const fs::directory_entry& entry, const std::string& relative) {
  std::error_code ignored;
  // Asked first because is_directory and is_regular_file follow links: a link to a directory would
  // otherwise be listed as that directory.
  if (entry.is_symlink(ignored))
    return relative + " -> " + fs::read_symlink(entry.path(), ignored).string();
  if (entry.is_directory(ignored))
    return relative + "/";
  if (entry.is_regular_file(ignored))
    return relative + " " + std::to_string(entry.file_size(ignored));
  return relative + " (special)";
}

// The tree around the case directory: everything the run must leave alone.
std::vector<std::string> surroundings(const CaseDir& where) {
  const fs::path root = where.dir().parent_path();
  return treeListing(root, {where.dir().filename().string(), where.log().filename().string()});
}

void prepareOutside(const CaseDir& where) {
  const fs::path outside = where.dir().parent_path() / "outside";
  fs::create_directories(outside / "home");
  fs::create_directories(outside / "tmp");
  writeFile(outside / "precious.txt", {preciousText});
}

} // namespace

std::vector<std::string> treeListing(const fs::path& root, const std::vector<std::string>& skipped) {
  std::vector<std::string> lines;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (std::find(skipped.begin(), skipped.end(), relative) != skipped.end()) {
      // Without this the next increment would descend into the skipped directory, whose entries
      // have longer relative paths that `skipped` does not match.
      it.disable_recursion_pending();
      continue;
    }
    lines.push_back(entryLine(*it, relative));
  }
  EXPECT_FALSE(error) << "cannot list " << root << ": " << error.message();
  std::sort(lines.begin(), lines.end());
  return lines;
}

E2ECase guarded(E2ECase testCase) {
  // Shared on the heap, since the setup fills it and the check reads it after guarded() has
  // returned.
  auto before = std::make_shared<std::vector<std::string>>();
  testCase.env.emplace_back("TMPDIR", "{dir}/../outside/tmp");
  testCase.env.emplace_back("HOME", "{dir}/../outside/home");
  testCase.setup = [setup = std::move(testCase.setup), before](const CaseDir& where) {
    // Comes before the case's own setup, which can then use the outside directories; the listing
    // follows both, so what they create does not count as a change.
    prepareOutside(where);
    if (setup)
      setup(where);
    *before = surroundings(where);
  };
  testCase.check = [check = std::move(testCase.check), before](const CaseDir& where) {
    EXPECT_EQ(surroundings(where), *before) << "the run changed something outside its directory";
    std::ifstream precious(where.dir().parent_path() / "outside" / "precious.txt");
    const std::string text{std::istreambuf_iterator<char>(precious), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, preciousText);
    if (check)
      check(where);
  };
  return testCase;
}

void runGuarded(const E2ECase& testCase) { runCase(guarded(testCase)); }

std::string randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string text(size, '\0');
  for (char& c : text) {
    c = static_cast<char>(generator() & 0xff);
    if (c == '\x1a')
      c = '\x1b';
  }
  return text;
}

void writeFile(const fs::path& path, std::initializer_list<std::string_view> parts) {
  std::ofstream file(path, std::ios::binary);
  for (const std::string_view part : parts)
    file.write(part.data(), static_cast<std::streamsize>(part.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  file.close();
  ASSERT_TRUE(file) << "cannot write " << path;
}

std::vector<std::string> everyByteNames() {
  std::string low;
  std::string high;
  for (int byte = 1; byte < 256; ++byte) {
    // The slash is byte 47, so the low name gets 126 bytes and the high one 128.
    if (byte != '/')
      (byte < 128 ? low : high) += static_cast<char>(byte);
  }
  return {low, high};
}

std::string everyByteArgument() {
  std::string text;
  for (int byte = 1; byte < 256; ++byte)
    text += static_cast<char>(byte);
  return text;
}

} // namespace varnox::test
