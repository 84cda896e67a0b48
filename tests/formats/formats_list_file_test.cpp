// SPDX-License-Identifier: MIT
// List files (@NAMES) through the shipped configuration: one name a line,
// names with blanks included. The list's path is absolute, since extraction
// runs inside the target directory.
#include <gtest/gtest.h>

#include "formats/format_fixture.h"

namespace varnox::test::formats {
namespace {
namespace fs = std::filesystem;

using FormatsListFile = FormatTest;

TEST_P(FormatsListFile, ExtractTakesTheListedMembersOnly) {
  const fs::path list = space_.write("names.lst", member("b.txt") + "\n" + member("my file.txt") + "\n");
  FileMap expected = original();
  std::erase_if(expected, [](const auto& file) {
    return !file.first.ends_with("b.txt") && !file.first.ends_with("my file.txt");
  });
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out", {"@" + list.string()}), expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsListFile, ::testing::ValuesIn(rowsWith(opListExtract)), RowName());

using FormatsListFileUnread = FormatTest;

// Such a tool takes the list's name for an option it does not know or for a
// member it cannot find; it never extracts (and overwrites) everything.
TEST_P(FormatsListFileUnread, ExtractWithAListExtractsNothing) {
  const fs::path list = space_.write("names.lst", member("b.txt") + "\n");
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out", {"@" + list.string()}, false), {}));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsListFileUnread, ::testing::ValuesIn(rowsWith(opListRefused)), RowName());

using FormatsListFileAdd = FormatTest;

TEST_P(FormatsListFileAdd, AddTakesTheListedFiles) {
  space_.writeSource("new file.txt", "new and spaced\n", 2025);
  space_.writeSource("sub/e.txt", "echo\n", 2025);
  space_.writeSource("unlisted.txt", "not in the list\n", 2025);
  const fs::path list = space_.write("names.lst", "new file.txt\nsub/e.txt\n");
  const ChildResult result = space_.varnox({"a", archive_.string(), "@" + list.string()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  FileMap expected = original();
  expected.emplace("new file.txt", "new and spaced\n");
  expected.emplace("sub/e.txt", "echo\n");
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out"), expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsListFileAdd, ::testing::ValuesIn(rowsWith(opListAdd)), RowName());

} // namespace
} // namespace varnox::test::formats
