// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

namespace varnox::test {
namespace {

namespace fs = std::filesystem;

// Gives the owner full access to every directory of the tree, so a test's
// read-only directory does not stop the removal. Links are not followed.
void makeRemovable(const fs::path& directory) {
  std::error_code ignored;
  // Done before the listing, since a directory without read permission cannot be listed.
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (const auto& entry : fs::directory_iterator(directory, ignored))
    if (entry.symlink_status(ignored).type() == fs::file_type::directory)
      makeRemovable(entry.path());
}

} // namespace

// Canonical, so it compares equal to what a child's getcwd() reports.
TempDir::TempDir() : path_(fs::canonical(makeFreshDirectory())) {}

TempDir::~TempDir() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "kept test directory: " << path_.string() << "\n";
    return;
  }
  makeRemovable(path_);
  // With an error code remove_all reports a failure instead of throwing, which in a destructor
  // would end the program.
  std::error_code error;
  fs::remove_all(path_, error);
  if (error)
    std::cerr << "cannot remove test directory " << path_.string() << ": " << error.message() << "\n";
}

fs::path TempDir::operator/(const fs::path& relative) const { return path_ / relative; }

fs::path TempDir::write(const fs::path& relative, std::string_view content) const {
  fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the check below also sees errors that appear only then.
  stream.close();
  if (!stream)
    throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string TempDir::read(const fs::path& relative) const {
  fs::path file = path_ / relative;
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream content;
  if (stream)
    content << stream.rdbuf();
  // Opening a directory for reading can succeed on Linux, hence the separate check. An empty file
  // leaves stream good and gives "".
  if (!stream || fs::is_directory(file))
    throw std::runtime_error("cannot read " + file.string());
  return content.str();
}

} // namespace varnox::test
