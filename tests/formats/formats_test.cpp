// SPDX-License-Identifier: MIT
// Every format of the shipped configuration that a tool here can create,
// read through varnox: identification, view, test and extraction.
#include <gtest/gtest.h>

#include "formats/format_fixture.h"

namespace varnox::test::formats {
namespace {
namespace fs = std::filesystem;

using FormatsRead = FormatTest;

TEST_P(FormatsRead, IdentifiedByItsBytesUnderItsOwnAndAWrongExtension) {
  const fs::path misnamed = space_.root() / (GetParam().section == "ARJ" ? "misnamed.zip" : "misnamed.arj");
  fs::copy_file(archive_, misnamed);
  for (const fs::path& archive : {archive_, misnamed}) {
    const ChildResult result = space_.varnox({"t", archive.string()});
    expectDetected(result, archive, GetParam().section);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
  }
}

TEST_P(FormatsRead, ViewListsEveryMember) {
  const ChildResult result = space_.varnox({"v", archive_.string()});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  expectDetected(result, archive_, GetParam().section);
  for (const auto& [path, content] : original())
    EXPECT_NE(result.out.find(path), std::string::npos) << path << " is not listed:\n" << result.out;
}

TEST_P(FormatsRead, TestPassesWithStatusZero) {
  const ChildResult result = space_.varnox({"t", archive_.string()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
}

TEST_P(FormatsRead, ExtractIntoANewTargetGivesTheOriginalFiles) {
  ASSERT_FALSE(fs::exists(space_.root() / "out"));
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out"), original()));
}

// Whatever the tool would do, a file that exists in the target is neither
// replaced nor lost: each one is named and the run fails. Standard input is
// empty, so a tool that asked would read end of input.
TEST_P(FormatsRead, ExtractOverExistingFilesKeepsThemAndFails) {
  FileMap stale;
  for (const auto& [path, content] : original())
    stale.emplace(path, "stale copy\n");
  for (const auto& [path, content] : stale)
    (void)space_.write(fs::path("out") / path, content);
  const ChildResult result = space_.varnox({"e", archive_.string(), (space_.root() / "out").string() + "/"});
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  for (const auto& [path, content] : stale)
    EXPECT_NE(result.err.find(path + " exists already and was not replaced."), std::string::npos) << path << result.err;
  EXPECT_TRUE(sameFiles(readTree(space_.root() / "out"), stale));
}

// The shell lines of some templates must keep the archive's path one word.
TEST_P(FormatsRead, WorksUnderAPathWithBlanksQuotesAndDollars) {
  const fs::path awkward = space_.root() / "my dir" / ("it's $(x) `y` " + GetParam().archive);
  fs::create_directory(awkward.parent_path());
  fs::copy_file(archive_, awkward);
  for (const char* command : {"v", "t"}) {
    const ChildResult result = space_.varnox({command, awkward.string()});
    EXPECT_EQ(result.status, 0) << command << ": " << result.out << result.err;
    expectDetected(result, awkward, GetParam().section);
  }
  EXPECT_TRUE(
      sameFiles(space_.extract(awkward, "out"), extractedFiles(GetParam().layout, awkward.filename().string())));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsRead, ::testing::ValuesIn(formatRows()), RowName());

using FormatsSelect = FormatTest;

TEST_P(FormatsSelect, ExtractOfANameWithSpacesGivesThatMemberOnly) {
  FileMap expected;
  for (const auto& [path, content] : original())
    if (path.ends_with("my file.txt"))
      expected.emplace(path, content);
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out", {member("my file.txt")}), expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsSelect, ::testing::ValuesIn(rowsWith(opSelect)), RowName());

using FormatsCorrupt = FormatTest;

TEST_P(FormatsCorrupt, TestCommandsStatusBecomesTheExitStatus) {
  corruptArchive(archive_, GetParam().layout);
  const ChildResult result = space_.varnox({"t", archive_.string()});
  expectDetected(result, archive_, GetParam().section);
  EXPECT_EQ(result.status, GetParam().corruptStatus) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsCorrupt, ::testing::ValuesIn(rowsThatDetectCorruption()), RowName());

} // namespace
} // namespace varnox::test::formats
