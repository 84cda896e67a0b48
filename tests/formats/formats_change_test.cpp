// SPDX-License-Identifier: MIT
// The commands that change an archive, through varnox with the shipped
// configuration, each checked by extracting the archive again.
#include <gtest/gtest.h>

#include "formats/format_fixture.h"

namespace varnox::test::formats {
namespace {
namespace fs = std::filesystem;

// Runs varnox ARGS, expecting status 0, and returns what extracting the
// archive then gives.
class FormatsChange : public FormatTest {
protected:
  // The checks are non-fatal, so a failed command is still followed by the extraction and the test
  // reports both. Nothing here empties "out" first, so call this once per test.
  FileMap afterRun(const std::vector<std::string>& args) {
    const ChildResult result = space_.varnox(args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    expectDetected(result, archive_, GetParam().section);
    return space_.extract(archive_, "out");
  }

  // a.txt newer and changed on disk, b.txt changed but older, d.txt new.
  void changeSources() {
    // FormatWorkspace dates its sources 2024, which makes 2025 newer and 2023 older than the files
    // first archived. The texts change too, so a wrong replacement shows in the content.
    space_.writeSource("a.txt", "alpha, newer\n", 2025);
    space_.writeSource("b.txt", "bravo, older\n", 2023);
    space_.writeSource("d.txt", "delta\n", 2025);
  }
};

using FormatsAdd = FormatsChange;

// The name must be new, so the test leaves archive_ alone and makes a second archive beside it.
// Dereferencing `added` needs a row that has one, hence rowsThatAdd() below.
TEST_P(FormatsAdd, AddToANewNameMakesThatArchive) {
  const NewArchive& added = *GetParam().added;
  const fs::path archive = space_.root() / added.name;
  std::vector<std::string> args = {"a", archive.string()};
  args.insert(args.end(), added.files.begin(), added.files.end());
  const ChildResult result = space_.varnox(args);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The new name's extension picks the section, which may differ from the row's own.
  expectDetected(result, archive, added.section);
  EXPECT_TRUE(sameFiles(space_.extract(archive, "out"), extractedFiles(added.layout, added.name)));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsAdd, ::testing::ValuesIn(rowsThatAdd()), RowName());

using FormatsAppend = FormatsChange;

TEST_P(FormatsAppend, AddPutsFilesBesideTheOldMembers) {
  space_.writeSource("new file.txt", "new and spaced\n", 2025);
  space_.writeSource("sub/e.txt", "echo\n", 2025);
  FileMap expected = original();
  expected.emplace("new file.txt", "new and spaced\n");
  // The archive may drop directories, so this name goes through member(); "new file.txt" has none
  // to lose.
  expected.emplace(member("sub/e.txt"), "echo\n");
  EXPECT_TRUE(sameFiles(afterRun({"a", archive_.string(), "new file.txt", "sub/e.txt"}), expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsAppend, ::testing::ValuesIn(rowsWith(opAppend)), RowName());

using FormatsCreateOnly = FormatsChange;

TEST_P(FormatsCreateOnly, AddToAnExistingArchiveFailsAndKeepsIt) {
  space_.writeSource("new file.txt", "new and spaced\n", 2025);
  // Read before the run: comparing the bytes also notices a rewrite that leaves the members the
  // same.
  const std::string before = readFile(archive_);
  const ChildResult result = space_.varnox({"a", archive_.string(), "new file.txt"});
  EXPECT_NE(result.status, 0) << result.out << result.err;
  EXPECT_EQ(readFile(archive_), before);
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out"), original()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsCreateOnly, ::testing::ValuesIn(rowsWith(opCreateOnly)), RowName());

using FormatsDelete = FormatsChange;

TEST_P(FormatsDelete, DeletedMembersAreGoneAndTheOthersKept) {
  FileMap expected = original();
  // The same member() names go to the command below; the one with a blank must reach the archiver
  // as a single name.
  expected.erase(member("b.txt"));
  expected.erase(member("my file.txt"));
  EXPECT_TRUE(sameFiles(afterRun({"d", archive_.string(), member("b.txt"), member("my file.txt")}), expected));
}

// Some tools take no names for every member (7z d deletes them all).
TEST_P(FormatsDelete, DeleteWithoutNamesKeepsEveryMember) {
  (void)space_.varnox({"d", archive_.string()});
  // The status above is dropped, so refusing and doing nothing both pass; lost or changed members
  // fail.
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out"), original()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsDelete, ::testing::ValuesIn(rowsWith(opDelete)), RowName());

using FormatsFreshen = FormatsChange;

TEST_P(FormatsFreshen, ReplacesOnlyMembersThatAreOlderThanTheFile) {
  changeSources();
  FileMap expected = original();
  // b.txt keeps its archived text because the file on disk is dated 2023, and d.txt stays out
  // because freshening adds no members.
  expected["a.txt"] = "alpha, newer\n";
  EXPECT_TRUE(sameFiles(afterRun({"f", archive_.string(), "a.txt", "b.txt", "d.txt"}), expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsFreshen, ::testing::ValuesIn(rowsWith(opFreshen)), RowName());

using FormatsUpdate = FormatsChange;

TEST_P(FormatsUpdate, ReplacesOlderMembersAndAddsNewFiles) {
  changeSources();
  FileMap expected = original();
  expected["a.txt"] = "alpha, newer\n";
  // Unlike with f, d.txt now comes in; b.txt still keeps "bravo", as its file is older.
  expected["d.txt"] = "delta\n";
  EXPECT_TRUE(sameFiles(afterRun({"u", archive_.string(), "a.txt", "b.txt", "d.txt"}), expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsUpdate, ::testing::ValuesIn(rowsWith(opUpdate)), RowName());

using FormatsComment = FormatsChange;

// The comment comes from the text file named as the file argument; that
// file does not become a member.
TEST_P(FormatsComment, CommentFromTheNamedFileShowsInTheListing) {
  // Written into src(), varnox's current directory, so the bare name finds it.
  space_.writeSource("the note.txt", "Packed by the formats test\n", 2025);
  EXPECT_TRUE(sameFiles(afterRun({"c", archive_.string(), "the note.txt"}), original()));
  const ChildResult view = space_.varnox({"v", archive_.string()});
  EXPECT_EQ(view.status, 0) << view.err;
  // Searched as a substring, since the listing around the comment differs between tools.
  EXPECT_NE(view.out.find("Packed by the formats test"), std::string::npos) << view.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsComment, ::testing::ValuesIn(rowsWith(opComment)), RowName());

} // namespace
} // namespace varnox::test::formats
