// SPDX-License-Identifier: MIT
// No success without the result, no question without a terminal: the
// shipped configuration over archives that a plain run of the tool would
// report wrongly (encrypted, cut short, a name that is not there).
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/format_fixture.h"

namespace varnox::test::formats {
namespace {
namespace fs = std::filesystem;

// An encrypted archive, made by the format's own writer in the source tree.
struct EncryptedCase {
  std::string id;
  std::string section;
  std::string archive;
  std::string create; // for /bin/sh -c; "$1" is the archive's full path
  std::vector<std::string> tools;
};

std::vector<EncryptedCase> encryptedCases() {
  return {
      {"Zip", "ZIP", "secret.zip", "zip -q -P secret \"$1\" a.txt b.txt", {"zip", "7z"}},
      {"SevenZip", "7Z", "secret.7z", "7z a -psecret \"$1\" a.txt b.txt >/dev/null", {"7z"}},
      {"SevenZipNames", "7Z", "secret.7z", "7z a -psecret -mhe=on \"$1\" a.txt b.txt >/dev/null", {"7z"}},
  };
}

class FormatsEncrypted : public ::testing::TestWithParam<EncryptedCase> {};

// Standard input is a pipe: the archiver must not wait for a password, and
// the status must not be 255, which says that no archiver could be started.
TEST_P(FormatsEncrypted, WithoutATerminalEachCommandFailsAtOnceSayingAPasswordIsNeeded) {
  if (const auto tool = missingTool(GetParam().tools))
    GTEST_SKIP() << *tool << " is not installed";
  const FormatWorkspace space;
  const FormatRow row{GetParam().id, GetParam().section, GetParam().archive, GetParam().create};
  const fs::path archive = space.createArchive(row);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"t", archive.string()}, {"e", archive.string(), (space.root() / "out").string() + "/"}}) {
    SCOPED_TRACE(args.front());
    const ChildResult result = space.varnox(args);
    expectDetected(result, archive, GetParam().section);
    EXPECT_NE(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.status, 255) << result.out << result.err;
    EXPECT_NE((result.out + result.err).find("assword"), std::string::npos) << result.out << result.err;
  }
  EXPECT_TRUE(readTree(space.root() / "out").empty());
}

struct EncryptedName {
  std::string operator()(const ::testing::TestParamInfo<EncryptedCase>& info) const { return info.param.id; }
};

INSTANTIATE_TEST_SUITE_P(Formats, FormatsEncrypted, ::testing::ValuesIn(encryptedCases()), EncryptedName());

// A member that is not there: the archive stays as it was and the run fails.
using FormatsDeleteMissing = FormatTest;

TEST_P(FormatsDeleteMissing, DeleteOfANameThatIsNoMemberFailsAndChangesNothing) {
  const std::string before = readFile(archive_);
  const ChildResult result = space_.varnox({"d", archive_.string(), "not-a-member.txt"});
  EXPECT_NE(result.status, 0) << result.out << result.err;
  EXPECT_EQ(readFile(archive_), before);
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out"), original()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsDeleteMissing, ::testing::ValuesIn(rowsWith(opDelete)), RowName());

// A directory named as the member to extract gives it with what it holds.
using FormatsDirectoryMember = FormatTest;

TEST_P(FormatsDirectoryMember, ExtractOfADirectoryGivesItsFiles) {
  if (GetParam().layout != Layout::tree && GetParam().layout != Layout::handMade)
    GTEST_SKIP() << GetParam().id << " keeps no directories";
  FileMap expected;
  for (const auto& [path, content] : original())
    if (path.starts_with("sub/"))
      expected.emplace(path, content);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(sameFiles(space_.extract(archive_, "out", {"sub"}), expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsDirectoryMember, ::testing::ValuesIn(rowsWith(opSelect)), RowName());

// A directory given to `a` brings everything below it, however deep, or,
// where the format stores no directories, is refused without an archive.
using FormatsAddDirectory = FormatTest;

TEST_P(FormatsAddDirectory, AddOfADirectoryTakesEverythingBelowItOrIsRefused) {
  const NewArchive& added = *GetParam().added;
  if (added.layout == Layout::single || added.layout == Layout::named)
    GTEST_SKIP() << GetParam().id << " holds one file";
  space_.writeSource("sub/deeper/d.txt", "delta, deeper\n", 2024);
  const fs::path archive = space_.root() / added.name;
  const ChildResult result = space_.varnox({"a", archive.string(), "sub"});
  if (added.layout == Layout::flat) {
    EXPECT_NE(result.status, 0) << result.out << result.err;
    EXPECT_FALSE(fs::exists(archive));
    return;
  }
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const FileMap expected = {{"sub/c.txt", sourceFiles().at("sub/c.txt")}, {"sub/deeper/d.txt", "delta, deeper\n"}};
  EXPECT_TRUE(sameFiles(space_.extract(archive, "out"), expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsAddDirectory, ::testing::ValuesIn(rowsThatAdd()), RowName());

// An RPM package cut in half: bsdtar lists and extracts nothing with status
// 0 from it, which must not pass for a success.
TEST(FormatsCutPackage, ViewAndExtractOfARpmCutInHalfFail) {
  const auto rows = formatRows();
  const auto rpm = std::find_if(rows.begin(), rows.end(), [](const FormatRow& row) { return row.id == "Rpm"; });
  ASSERT_NE(rpm, rows.end());
  if (const auto tool = missingTool(rpm->tools))
    GTEST_SKIP() << *tool << " is not installed";
  const FormatWorkspace space;
  const fs::path archive = space.createArchive(*rpm);
  fs::resize_file(archive, fs::file_size(archive) / 2);
  const ChildResult view = space.varnox({"v", archive.string()});
  EXPECT_NE(view.status, 0) << view.out << view.err;
  EXPECT_TRUE(space.extract(archive, "out", {}, false).empty());
  const ChildResult extract = space.varnox({"e", archive.string(), (space.root() / "out2").string() + "/"});
  EXPECT_NE(extract.status, 0) << extract.out << extract.err;
}

// A comment after the end record of a self-extracting zip would leave it to
// the fallback section, which cannot change it: the comment is refused.
TEST(FormatsSelfExtractingZip, CommentIsRefusedAndTheArchiveStaysAZip) {
  const auto rows = formatRows();
  const auto sfx =
      std::find_if(rows.begin(), rows.end(), [](const FormatRow& row) { return row.id == "ZipSelfExtracting"; });
  ASSERT_NE(sfx, rows.end());
  if (const auto tool = missingTool(sfx->tools))
    GTEST_SKIP() << *tool << " is not installed";
  const FormatWorkspace space;
  const fs::path archive = space.createArchive(*sfx);
  const std::string before = readFile(archive);
  (void)space.write("src/note.txt", "a note\n");
  const ChildResult comment = space.varnox({"c", archive.string(), "note.txt"});
  EXPECT_EQ(comment.status, 2) << comment.out << comment.err;
  EXPECT_EQ(readFile(archive), before);
  const ChildResult test = space.varnox({"t", archive.string()});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  expectDetected(test, archive, "ZIP");
}

// A line of the configuration is cut after 255 characters, and the rest is
// read as a line of its own: a template that long would run cut short.
TEST(FormatsShippedFile, NoLineIsLongerThan255Characters) {
  const std::string text = readFile(fs::path(VARNOX_SOURCE_DIR) / "data" / "varnox.CFG");
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    ++number;
    EXPECT_LE(end - start, 255u) << "line " << number << ": " << text.substr(start, 60) << "...";
    start = end + 1;
  }
  EXPECT_GT(number, 100u);
}

} // namespace
} // namespace varnox::test::formats
