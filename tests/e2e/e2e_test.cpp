// SPDX-License-Identifier: MIT
// End-to-end tests: the built varnox as a real child process, compared
// exactly on its standard output, standard error and exit status.
//
// Adding a case: append one row to the table of its area (startup_cases.cpp,
// command_cases.cpp, zip_cases.cpp, files_cases.cpp, or a new *_cases.cpp declared in
// case_tables.h and instantiated below). A row of behaviour only POSIX has
// ends with .posixOnly = true; the tables of zip_cases.cpp and
// confined_cases.cpp are POSIX-only as a whole and instantiated there. A row is an E2ECase (e2e_case.h),
// written with designated initialisers in the order the fields are declared:
//
//   {.name = "ViewRunsTheViewTemplate",           // unique in its table
//    .files = {{"case.cfg", probeConfig()},       // made in the case directory
//              {"case.lng", caseLanguage},
//              {"one.prb", "data"}},
//    .args = {"--c", "case.cfg", "v", "one.prb"}, // after argv[0] ("varnox")
//    .env = {{"PROBE_EXIT", "3"}},                // optional
//    .err = banner + "{dir}/one.prb: PROBE\n",    // exact; .out likewise
//    .status = 3,
//    .calls = {{{"v", "{dir}/one.prb"}}}},        // optional: the probe's runs
//
// {probe} stands for the probe's path and {dir} for the case directory (the
// child's current directory) in every text of a row. A case names its
// configuration with "--c case.cfg", and the configuration names its language
// file (relative to the case directory) with LANGUAGEFILE. For what a table
// cannot say, .setup and .check take a lambda over the case's directory;
// .tools skips the case when a program is not installed. On Windows what
// Varnox writes is compared with "\r\n" line ends and the path after {dir}
// with "\" separators (CaseDir::expandPath).
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/case_tables.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnox::test {
namespace {

TEST_P(EndToEnd, Run) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Startup, EndToEnd, ::testing::ValuesIn(forThisPlatform(startupCases())), caseName);
INSTANTIATE_TEST_SUITE_P(Commands, EndToEnd, ::testing::ValuesIn(forThisPlatform(commandCases())), caseName);
INSTANTIATE_TEST_SUITE_P(Honest, EndToEnd, ::testing::ValuesIn(forThisPlatform(honestCases())), caseName);
INSTANTIATE_TEST_SUITE_P(Files, EndToEnd, ::testing::ValuesIn(forThisPlatform(filesCases())), caseName);

// Rows that reach /etc/varnox and /usr/share/varnox, which a test cannot
// change: skipped where Varnox is installed there.
class EndToEndWithoutSystemFiles : public ::testing::TestWithParam<E2ECase> {};

TEST_P(EndToEndWithoutSystemFiles, Run) {
  for (const char* directory : {"/etc/varnox", "/usr/share/varnox"})
    if (std::filesystem::exists(directory))
      GTEST_SKIP() << directory << " exists";
  runCase(GetParam());
}

// Every row is POSIX-only, so the Windows build instantiates none.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EndToEndWithoutSystemFiles);
INSTANTIATE_TEST_SUITE_P(Files, EndToEndWithoutSystemFiles,
                         ::testing::ValuesIn(forThisPlatform(filesCasesWithoutSystemFiles())), caseName);

// The configuration and language files shipped beside the binary are found
// by their default names and give a usage text. Their wording is not pinned.
TEST(ShippedFiles, DefaultNamesGiveUsageText) {
  const TempDir dir;
  const ChildResult result = runChild({"varnox"}, VARNOX_BINARY_PATH, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.out.empty()) << "no usage text on standard output";
  EXPECT_TRUE(result.err.starts_with(platformLineEnds(banner))) << result.err;
  EXPECT_EQ(result.err.find("varnox: "), std::string::npos) << "an error line: " << result.err;
}

} // namespace
} // namespace varnox::test
