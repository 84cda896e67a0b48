// SPDX-License-Identifier: MIT
// Every format of the shipped configuration that a tool here can create,
// read through varnox: identification, view, test and extraction.
#include <gtest/gtest.h>

#include <algorithm>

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

// By its bytes alone: a tarball inside a compressor is still read as the
// tarball it is, a single compressed file as that file.
TEST_P(FormatsRead, UnderANameThatSaysNothingListsAndExtractsTheSameFiles) {
  const fs::path misnamed = space_.root() / "x.dat";
  fs::copy_file(archive_, misnamed);
  const ChildResult view = space_.varnox({"v", misnamed.string()});
  EXPECT_EQ(view.status, 0) << view.out << view.err;
  expectDetected(view, misnamed, GetParam().section);
  const Layout layout = GetParam().layout;
  if (layout != Layout::single && layout != Layout::named) {
    for (const auto& [path, content] : original())
      EXPECT_NE(view.out.find(path), std::string::npos) << path << " is not listed:\n" << view.out;
  }
  EXPECT_TRUE(sameFiles(space_.extract(misnamed, "out"), extractedFiles(layout, "x.dat")));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsRead, ::testing::ValuesIn(formatRows()), RowName());

using FormatsCut = FormatTest;

TEST_P(FormatsCut, TestFailsOnTheArchiveCutInHalf) {
  fs::resize_file(archive_, fs::file_size(archive_) / 2);
  const ChildResult result = space_.varnox({"t", archive_.string()});
  expectDetected(result, archive_, GetParam().section);
  EXPECT_NE(result.status, 0) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsCut, ::testing::ValuesIn(rowsWith(opCutTested)), RowName());

// A single compressed file holds one regular file: two files, a directory
// or a list are refused with a line, and no archive is left behind.
using FormatsOneFile = FormatTest;

TEST_P(FormatsOneFile, AddOfMoreThanOneRegularFileIsRefused) {
  const NewArchive& added = *GetParam().added;
  const fs::path archive = space_.root() / added.name;
  const fs::path list = space_.write("names.lst", "big.txt\n");
  for (const std::vector<std::string>& files : std::vector<std::vector<std::string>>{
           {"big.txt", "a.txt"}, {"sub"}, {"@" + list.string()}, {"big.txt", "@" + list.string()}}) {
    SCOPED_TRACE(files.front() + (files.size() > 1 ? " " + files.back() : std::string()));
    std::vector<std::string> args = {"a", archive.string()};
    args.insert(args.end(), files.begin(), files.end());
    const ChildResult result = space_.varnox(args);
    EXPECT_NE(result.status, 0) << result.out << result.err;
    // A list file stops the compressor at an unknown option instead.
    if (std::none_of(files.begin(), files.end(), [](const std::string& file) { return file.front() == '@'; })) {
      EXPECT_NE(result.err.find("holds"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(archive));
  }
}

// Without a stored name the archive must be named after its file, so that
// extraction gives that file back.
TEST_P(FormatsOneFile, AddUnderAnotherFilesNameIsRefusedUnlessTheNameIsStored) {
  const NewArchive& added = *GetParam().added;
  const fs::path archive = space_.root() / ("note.txt" + fs::path(added.name).extension().string());
  const ChildResult result = space_.varnox({"a", archive.string(), "big.txt"});
  if (added.layout == Layout::named) {
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(sameFiles(space_.extract(archive, "out"), extractedFiles(Layout::named, archive.string())));
  } else {
    EXPECT_NE(result.status, 0) << result.out << result.err;
    EXPECT_FALSE(fs::exists(archive));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsOneFile, ::testing::ValuesIn(rowsWith(opOneFile)), RowName());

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
