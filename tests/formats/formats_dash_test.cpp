// SPDX-License-Identifier: MIT
// Names that begin with "-" through the shipped configuration: typed after
// the archive or written in a list file, each reaches the archiver as a name,
// never as one of its options.
#include <gtest/gtest.h>

#include "formats/format_table.h"
#include "formats/format_workspace.h"

namespace varnox::test::formats {
namespace {
namespace fs = std::filesystem;

const std::string dashText = "a name that begins with a minus\n";

// The source tree with "-dash.txt" beside the usual files.
class DashTest : public ::testing::TestWithParam<FormatRow> {
protected:
  void SetUp() override {
    if (const auto tool = missingTool(GetParam().tools))
      GTEST_SKIP() << GetParam().id << " needs " << *tool << ", which is not installed";
    space_.writeSource("-dash.txt", dashText, 2024);
  }

  FormatWorkspace space_;
};

// And the row's archive of "-dash.txt" and a.txt.
class FormatsDash : public DashTest {
protected:
  void SetUp() override {
    DashTest::SetUp();
    if (IsSkipped())
      return;
    const FormatRow& row = GetParam();
    if (!row.dash) {
      ASSERT_TRUE(row.create.empty()) << row.id << " has no archive of \"-dash.txt\" in the table";
      GTEST_SKIP() << "nothing here writes " << row.section << ", and its sample holds no member named \"-...\"";
    }
    FormatRow made = row;
    made.archive = row.dash->archive;
    made.create = row.dash->create;
    archive_ = space_.createArchive(made);
  }

  [[nodiscard]] const DashCase& dash() const { return *GetParam().dash; }
  // "-dash.txt" alone, where extraction puts it.
  [[nodiscard]] FileMap alone() const { return {{dash().extracted, dashText}}; }

  fs::path archive_;
};

// unzip read "-dash.txt" as "-d ash.txt" and extracted every member into
// ash.txt/; other tools stop at an unknown option.
TEST_P(FormatsDash, ExtractOfTheNameGivesThatMemberOnly) {
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out", dash().members), alone()));
}

// A VIEW that takes no names lists the whole archive.
TEST_P(FormatsDash, ViewListsTheNamedMemberOnly) {
  const bool named = dash().viewSelects;
  std::vector<std::string> args = {"v", archive_.string()};
  if (named)
    args.insert(args.end(), dash().members.begin(), dash().members.end());
  const ChildResult result = space_.varnox(args);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("-dash.txt"), std::string::npos) << result.out;
  if (named) {
    EXPECT_EQ(result.out.find("a.txt"), std::string::npos) << "a member that was not named is listed:\n" << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsDash, ::testing::ValuesIn(formatRows()), RowName());

using FormatsDashList = FormatsDash;

// GNU tar took a listed "-dash.txt" for an option, then extracted (and
// overwrote) every member and failed.
TEST_P(FormatsDashList, ExtractOfAListNamingItGivesThatMemberOnly) {
  std::string names;
  for (const std::string& member : dash().members)
    names += member + "\n";
  const fs::path list = space_.write("names.lst", names);
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out", {"@" + list.string()}), alone()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsDashList, ::testing::ValuesIn(rowsWith(opListExtract)), RowName());

// Adding "-dash.txt" to a new archive, named as typed or in a list file.
class FormatsDashAdd : public DashTest {
protected:
  void expectAdded(const std::vector<std::string>& names) {
    const NewArchive& added = *GetParam().added;
    // A single compressed file that keeps no name is named after its file.
    const fs::path archive =
        space_.root() /
        (added.layout == Layout::single ? "-dash.txt" + fs::path(added.name).extension().string() : added.name);
    std::vector<std::string> args = {"a", archive.string()};
    args.insert(args.end(), names.begin(), names.end());
    const ChildResult result = space_.varnox(args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    if (added.layout == Layout::single || added.layout == Layout::named) {
      EXPECT_TRUE(sameFiles(space_.extract(archive, "out"), {{"-dash.txt", dashText}}));
      return;
    }
    const ChildResult view = space_.varnox({"v", archive.string()});
    EXPECT_EQ(view.status, 0) << view.err;
    EXPECT_NE(view.out.find("-dash.txt"), std::string::npos) << view.out;
    EXPECT_TRUE(sameFiles(space_.extract(archive, "out"), {{"-dash.txt", dashText}}));
  }
};

TEST_P(FormatsDashAdd, AddOfTheNameStoresThatFile) { expectAdded({"-dash.txt"}); }

INSTANTIATE_TEST_SUITE_P(Formats, FormatsDashAdd, ::testing::ValuesIn(rowsThatAdd()), RowName());

using FormatsDashListAdd = FormatsDashAdd;

TEST_P(FormatsDashListAdd, AddOfAListNamingItStoresThatFile) {
  expectAdded({"@" + space_.write("names.lst", "-dash.txt\n").string()});
}

std::vector<FormatRow> rowsThatAddFromLists() {
  std::vector<FormatRow> rows;
  for (const FormatRow& row : rowsThatAdd())
    if (row.operations & (opListAdd | opListAddSplit))
      rows.push_back(row);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsDashListAdd, ::testing::ValuesIn(rowsThatAddFromLists()), RowName());

// xorriso's lists of names ended at "--": a file "--" was left out with
// status 0, and the names after it were read as xorriso's commands.
TEST(FormatsDashIso, AddAndDeleteTakeTwoDashesAsAName) {
  for (const char* tool : {"xorriso", "7z"})
    if (!findTool(tool))
      GTEST_SKIP() << tool << " is not installed";
  const FormatWorkspace space;
  space.writeSource("--", "two dashes\n", 2024);
  space.writeSource("-dash.txt", dashText, 2024);
  const fs::path image = space.root() / "new.iso";
  const ChildResult added = space.varnox({"a", image.string(), "--", "-dash.txt"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  EXPECT_TRUE(sameFiles(space.extract(image, "out"), {{"--", "two dashes\n"}, {"-dash.txt", dashText}}));
  const ChildResult deleted = space.varnox({"d", image.string(), "--"});
  EXPECT_EQ(deleted.status, 0) << deleted.out << deleted.err;
  EXPECT_TRUE(sameFiles(space.extract(image, "again"), {{"-dash.txt", dashText}}));
}

} // namespace
} // namespace varnox::test::formats
