// SPDX-License-Identifier: MIT
// Where each command's archiver may write when the kernel confines it: a
// listing and a test nowhere, a change beside the archive, an extraction in
// its staging directory; each may use its private TMPDIR. The probe tries to
// create a file, and the file system says whether it could.
#include <gtest/gtest.h>

#include "e2e/case_tables.h"
#include "e2e/e2e_texts.h"
#include "platform/platform.h"

namespace varnox::test {
namespace {

// Where the kernel gives the child a read-only view, the mount refuses first.
const std::string denied = platform::confinementState().find("read-only mounts") != std::string::npos
                               ? ": Read-only file system\n"
                               : ": Permission denied\n";

// The row is taken by value, so the edit stays in this copy. The entry is added to the row's own
// environment, which environmentFor appends after the line that unsets PROBE_CREATE; the later
// entry wins, so the probe sees it.
E2ECase probeCreates(E2ECase c, const std::string& entry) {
  c.env.emplace_back("PROBE_CREATE", entry);
  return c;
}

} // namespace

// The rows work in pairs that differ in little but the file the probe tries to make. Adding to
// sub/one.prb may create sub/one.prb.tmp, while the same command is refused elsewhere.txt,
// although that lies in the child's current directory. A refused row expects status 125 and leaves
// .calls unset, so expectCalls compares nothing there; the error text and the absence of the file
// carry the check.
std::vector<E2ECase> confinedCases() {
  // The last row is the control for the first: the same view command tries the same listing.txt,
  // but with CONFINEMENT OFF it must exit with 0 and leave the file behind. That shows the
  // refusals come from the confinement and not from ordinary permissions of the case directory.
  return {
      probeCreates({.name = "ViewWritesNowhere",
                    .files = probeFiles({{"one.prb", "data"}}),
                    .args = withConfig({"v", "one.prb"}),
                    .err = banner + "{dir}/one.prb: PROBE\nvarnox_probe: cannot create file listing.txt" + denied,
                    .status = 125,
                    .check = [](const CaseDir& where) { EXPECT_FALSE(where.exists("listing.txt")); }},
                   "listing.txt"),
      probeCreates({.name = "TestWritesNowhere",
                    .files = probeFiles({{"one.prb", "data"}}),
                    .args = withConfig({"t", "one.prb"}),
                    .err = banner + "{dir}/one.prb: PROBE\nvarnox_probe: cannot create file report.txt" + denied + "\n",
                    .status = 125,
                    .check = [](const CaseDir& where) { EXPECT_FALSE(where.exists("report.txt")); }},
                   "report.txt"),
      {.name = "EveryCommandMayWriteInItsOwnTemporaryDirectory",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"v", "one.prb"}),
       .env = {{"PROBE_TMP_CREATE", "scratch/work.tmp"}},
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb"}}}},
      probeCreates({.name = "AddWritesBesideTheArchive",
                    .files = probeFiles({{"sub/one.prb", "data"}, {"new.txt", "x"}}),
                    .args = withConfig({"a", "sub/one.prb", "new.txt"}),
                    .err = banner + "{dir}/sub/one.prb: PROBE\n",
                    .calls = {{{"a", "{dir}/sub/one.prb", "new.txt"}}},
                    .check = [](const CaseDir& where) { EXPECT_TRUE(where.exists("sub/one.prb.tmp")); }},
                   "sub/one.prb.tmp"),
      probeCreates({.name = "AddWritesNowhereElse",
                    .files = probeFiles({{"sub/one.prb", "data"}, {"new.txt", "x"}}),
                    .args = withConfig({"a", "sub/one.prb", "new.txt"}),
                    .err = banner + "{dir}/sub/one.prb: PROBE\nvarnox_probe: cannot create file elsewhere.txt" + denied,
                    .status = 125,
                    .check = [](const CaseDir& where) { EXPECT_FALSE(where.exists("elsewhere.txt")); }},
                   "elsewhere.txt"),
      probeCreates({.name = "ExtractWritesInsideItsStagingDirectory",
                    .files = probeFiles({{"one.prb", "data"}}),
                    .args = withConfig({"x", "one.prb", "out/"}),
                    .err = banner + "{dir}/one.prb: PROBE\n",
                    .calls = {{{"x", "{dir}/one.prb"}}},
                    .check = [](const CaseDir& where) { EXPECT_EQ(where.read("out/inside.txt"), "inside.txt"); }},
                   "inside.txt"),
      // The staging directory lies in out/, so ../../ is the case directory.
      probeCreates({.name = "ExtractWritesNothingBesideTheTarget",
                    .files = probeFiles({{"one.prb", "data"}}),
                    .args = withConfig({"x", "one.prb", "out/"}),
                    .err = banner + "{dir}/one.prb: PROBE\nvarnox_probe: cannot create file ../../escaped.txt" +
                           denied +
                           "Nothing was extracted from {dir}/one.prb: the archiver failed (result 125), and the "
                           "target directory out/ was left as it was.\n",
                    .status = 125,
                    .check = [](const CaseDir& where) { EXPECT_FALSE(where.exists("escaped.txt")); }},
                   "../../escaped.txt"),
      probeCreates(
          {.name = "ConfinementOffLetsTheArchiverWriteWhereItsUserMay",
           .files = {{"case.cfg", probeConfig("CONFINEMENT OFF\n")}, {"case.lng", caseLanguage}, {"one.prb", "data"}},
           .args = withConfig({"v", "one.prb"}),
           .err = banner + "{dir}/one.prb: PROBE\n",
           .calls = {{{"v", "{dir}/one.prb"}}},
           .check = [](const CaseDir& where) { EXPECT_TRUE(where.exists("listing.txt")); }},
          "listing.txt"),
  };
}

namespace {

// A fixture of its own, because a TEST_P body belongs to its fixture: the skip below then touches
// these rows and no row of EndToEnd.
class EndToEndConfined : public ::testing::TestWithParam<E2ECase> {};

TEST_P(EndToEndConfined, Run) {
  // Without kernel support nothing would refuse the probe, and the rows that expect status 125
  // would fail. GTEST_SKIP returns from the test body, so runCase is not reached, and the state
  // text becomes the reason shown.
  if (const std::string state = platform::confinementState(); state.starts_with("not available"))
    GTEST_SKIP() << "confinement " << state;
  runCase(GetParam());
}

// gtest evaluates the generator inside InitGoogleTest, after file-scope strings such as denied and
// banner are built, so confinedCases() may use them. A row appears as
// Confined/EndToEndConfined.Run/ViewWritesNowhere, which is why names must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Confined, EndToEndConfined, ::testing::ValuesIn(confinedCases()), caseName);

} // namespace
} // namespace varnox::test
