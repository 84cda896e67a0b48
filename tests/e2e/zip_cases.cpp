// SPDX-License-Identifier: MIT
// Commands over real zip archives, with zip and unzip as the archivers.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "e2e/case_tables.h"
#include "e2e/e2e_texts.h"

namespace varnox::test {
namespace {

// The unnamed namespace keeps this apart from the constant of the same name in the other table.
const std::vector<std::vector<std::string>> noCalls{};

// Both the input files and the expected contents after extraction come from this map, so the two
// cannot drift apart. The text of big.txt is generated once, when the map is built. The name with
// a space shows whether names survive the trip to the archiver whole.
const std::map<std::string, std::string> members = {
    {"a.txt", "alpha\n"}, {"sub/c.txt", "gamma\n"}, {"big.txt", pseudoRandomText()}, {"my file.txt", "spaced\n"}};

// Takes extra by value because it is filled up and returned as the row's complete set of files.
// Only the corrupted archive row replaces the test template.
std::map<std::string, std::string> zipFiles(std::map<std::string, std::string> extra = {},
                                            std::string_view testTemplate = "unzip -tqq %a %f") {
  // Neither insert nor emplace overwrites a key that is already there, so what a row passes in
  // extra wins: an extra a.txt would keep its own text over the one in members.
  extra.insert(members.begin(), members.end());
  extra.emplace("case.cfg", zipConfig(testTemplate));
  extra.emplace("case.lng", caseLanguage);
  return extra;
}

// A zip made by zip itself, of a.txt, big.txt and sub/c.txt.
void makeZip(const CaseDir& where, const std::string& name) {
  // Runs inside the case directory, so the stored names are relative. Leaving out my file.txt
  // matters: the extraction row checks that it does not turn up in the target.
  runTool("zip", {"-q", name, "a.txt", "big.txt", "sub/c.txt"}, where.dir());
}

// Sixteen bytes in the middle of a file turned over, inside big.txt's data.
void corrupt(const CaseDir& where, const std::string& name) {
  // The archive must hold at least 31 bytes, or the loop would run past its end. At 1000 bytes it
  // changes bytes 500 to 515. The start of the file stays as it was, so the archive is still
  // identified as ZIP and fails only when tested.
  std::string bytes = where.read(name);
  // Inverting is certain to change each byte, which writing a fixed value would not be.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i)
    bytes[i] = static_cast<char>(~bytes[i]);
  // Binary mode keeps the bytes from being translated, and the temporary stream is closed at the
  // end of this statement, before the next step reads the file.
  std::ofstream(where / name, std::ios::binary) << bytes;
}

std::string memberList(const CaseDir& where, const std::string& name) {
  // With -Z1 unzip prints bare member names, one per line, in archive order. Asking unzip directly
  // keeps the check independent of what Varnox printed.
  return toolOutput("unzip", {"-Z1", name}, where.dir());
}

// Each row needs both tools, even one that only adds or only extracts: the add rows are checked
// through unzip, and the others start from an archive made by zip.
const std::vector<std::string> zipTools = {"zip", "unzip"};

} // namespace

// Rows that need an archive beforehand make it in setup, and check then looks at what the run left
// on disk. The two failing target rows also check that nothing was harmed: new1 must not appear,
// since a missing parent is not created, and a.txt must keep its text.
std::vector<E2ECase> zipCases() {
  return {
      {.name = "AddCreatesArchiveThenViewAndTestInOneRun",
       .files = zipFiles(),
       .args = withConfig({"a", "v", "t", "new.zip", "a.txt", "sub/c.txt", "my file.txt"}),
       .out = "a.txt\nsub/c.txt\nmy file.txt\n",
       .err = banner + "new.zip: ZIP\n\n",
       .tools = zipTools,
       .check =
           [](const CaseDir& where) { EXPECT_EQ(memberList(where, "new.zip"), "a.txt\nsub/c.txt\nmy file.txt\n"); }},
      {.name = "AddTakesNamesFromListFileThroughShell",
       .files = zipFiles({{"names.lst", "a.txt\nmy file.txt\n"}}),
       .args = withConfig({"a", "new.zip", "@names.lst"}),
       .err = banner + "new.zip: ZIP\n",
       .tools = zipTools,
       .check = [](const CaseDir& where) { EXPECT_EQ(memberList(where, "new.zip"), "a.txt\nmy file.txt\n"); }},
      {.name = "ExtractIntoNewTargetDirectoryGivesSameFiles",
       .files = zipFiles(),
       .args = withConfig({"x", "made.zip", "out/"}),
       .err = banner + "{dir}/made.zip: ZIP\n",
       .tools = zipTools,
       .setup = [](const CaseDir& where) { makeZip(where, "made.zip"); },
       .check =
           [](const CaseDir& where) {
             // Just the three members that makeZip packs; the streamed name tells which one
             // differed.
             for (const char* name : {"a.txt", "big.txt", "sub/c.txt"})
               EXPECT_EQ(where.read(std::string("out/") + name), members.at(name)) << name;
             // This file lies in the case directory but not in the archive, so finding it under
             // out/ would mean it came from somewhere other than the extraction.
             EXPECT_FALSE(where.exists("out/my file.txt"));
           }},
      {.name = "DeleteRemovesMember",
       .files = zipFiles(),
       .args = withConfig({"d", "made.zip", "a.txt"}),
       .err = banner + "{dir}/made.zip: ZIP\n",
       .tools = zipTools,
       .setup = [](const CaseDir& where) { makeZip(where, "made.zip"); },
       .check = [](const CaseDir& where) { EXPECT_EQ(memberList(where, "made.zip"), "big.txt\nsub/c.txt\n"); }},
      {.name = "MisnamedZipIsIdentifiedBySignature",
       .files = zipFiles(),
       .args = withConfig({"v", "made.arj"}),
       .out = "a.txt\nbig.txt\nsub/c.txt\n",
       .err = banner + "{dir}/made.arj: ZIP\n",
       .calls = noCalls,
       .tools = zipTools,
       .setup = [](const CaseDir& where) { makeZip(where, "made.arj"); }},
      {.name = "AddKeepsEveryDirectoryEndingInASeparator",
       .files = zipFiles({{"docs/d.txt", "d\n"}, {"photos/p.txt", "p\n"}}),
       .args = withConfig({"a", "b.zip", "docs/", "photos/"}),
       .err = banner + "b.zip: ZIP\n",
       .tools = zipTools,
       .check =
           [](const CaseDir& where) {
             // Directories have entries of their own, followed by their contents. Were photos/
             // taken for a target directory, the last two lines would be missing.
             EXPECT_EQ(memberList(where, "b.zip"), "docs/\ndocs/d.txt\nphotos/\nphotos/p.txt\n");
           }},
      {.name = "ViewBesideExtractListsEveryMemberAndExtractionFillsTheTarget",
       .files = zipFiles(),
       .args = withConfig({"v", "x", "made.zip", "out/"}),
       .out = "a.txt\nbig.txt\nsub/c.txt\n",
       .err = banner + "{dir}/made.zip: ZIP\n",
       .tools = zipTools,
       .setup = [](const CaseDir& where) { makeZip(where, "made.zip"); },
       .check = [](const CaseDir& where) { EXPECT_EQ(where.read("out/sub/c.txt"), members.at("sub/c.txt")); }},
      {.name = "HiddenArchiveIsExtractedIntoTheTarget",
       .files = zipFiles(),
       .args = withConfig({"x", ".hidden.zip", "out/"}),
       .err = banner + "{dir}/.hidden.zip: ZIP\n",
       .tools = zipTools,
       .setup = [](const CaseDir& where) { makeZip(where, ".hidden.zip"); },
       .check = [](const CaseDir& where) { EXPECT_EQ(where.read("out/a.txt"), members.at("a.txt")); }},
      {.name = "TargetUnderAMissingDirectoryExtractsNothingAndFails",
       .files = zipFiles(),
       .args = withConfig({"x", "made.zip", "new1/new2/"}),
       .err = banner + "{dir}/made.zip: ZIP\nvarnox: new1/new2/ -- No such file or directory (2)\n" +
              "Nothing was extracted from {dir}/made.zip: the target directory new1/new2/ cannot be made or " +
              "entered.\n",
       .status = 2,
       .tools = zipTools,
       .setup = [](const CaseDir& where) { makeZip(where, "made.zip"); },
       .check = [](const CaseDir& where) { EXPECT_FALSE(where.exists("new1")); }},
      {.name = "TargetUnderAPlainFileExtractsNothingAndFails",
       .files = zipFiles(),
       .args = withConfig({"x", "made.zip", "a.txt/new/"}),
       .err = banner + "{dir}/made.zip: ZIP\nvarnox: a.txt/new/ -- Path not found (3)\n" +
              "Nothing was extracted from {dir}/made.zip: the target directory a.txt/new/ cannot be made or " +
              "entered.\n",
       .status = 2,
       .tools = zipTools,
       .setup = [](const CaseDir& where) { makeZip(where, "made.zip"); },
       .check = [](const CaseDir& where) { EXPECT_EQ(where.read("a.txt"), members.at("a.txt")); }},
      // How unzip words the damage is its own affair; its status is what counts,
      // and it comes back through the shell.
      {.name = "CorruptedZipFailsTestEvenWhenLaterArchivePasses",
       .files = zipFiles({}, "unzip -tqq %a >/dev/null"),
       .args = withConfig({"t", "*.zip"}),
       .err = banner + "{dir}/bad.zip: ZIP\n\n{dir}/good.zip: ZIP\n\n",
       .status = 2,
       .tools = zipTools,
       .setup =
           [](const CaseDir& where) {
             // The archive has to exist before corrupt can read it.
             makeZip(where, "bad.zip");
             corrupt(where, "bad.zip");
             // The name sorts after bad.zip, so the passing test comes last and the expected
             // status 2 shows that it does not wipe out the earlier failure.
             makeZip(where, "good.zip");
           }},
  };
}

// Debian's zip and unzip run on Linux only: the Windows suite leaves this
// table out.
INSTANTIATE_TEST_SUITE_P(Zip, EndToEnd, ::testing::ValuesIn(zipCases()), caseName);

} // namespace varnox::test
