// SPDX-License-Identifier: MIT
// End-to-end tests: the built varnox as a real child process, compared
// exactly on its standard output, standard error and exit status.
//
// Adding a case: append one row to the table of its area (startup_cases.cpp,
// command_cases.cpp, zip_cases.cpp, files_cases.cpp, or a new *_cases.cpp declared in
// case_tables.h and instantiated below). A row is an E2ECase (e2e_case.h),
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
// .tools skips the case when a program is not installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/case_tables.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnox::test {
namespace {

class EndToEnd : public ::testing::TestWithParam<E2ECase> {};

TEST_P(EndToEnd, Run) { runCase(GetParam()); }

std::string caseName(const ::testing::TestParamInfo<E2ECase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Startup, EndToEnd, ::testing::ValuesIn(startupCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Commands, EndToEnd, ::testing::ValuesIn(commandCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Zip, EndToEnd, ::testing::ValuesIn(zipCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Honest, EndToEnd, ::testing::ValuesIn(honestCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Files, EndToEnd, ::testing::ValuesIn(filesCases()), caseName);

// Rows that reach /etc/varnox and /usr/share/varnox, which a test cannot
// change: skipped where Varnox is installed there.
class EndToEndWithoutSystemFiles : public ::testing::TestWithParam<E2ECase> {};

TEST_P(EndToEndWithoutSystemFiles, Run) {
  for (const char* directory : {"/etc/varnox", "/usr/share/varnox"})
    if (std::filesystem::exists(directory))
      GTEST_SKIP() << directory << " exists";
  runCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Files, EndToEndWithoutSystemFiles, ::testing::ValuesIn(filesCasesWithoutSystemFiles()),
                         caseName);

class EndToEndConfined : public ::testing::TestWithParam<E2ECase> {};

TEST_P(EndToEndConfined, Run) {
  if (const std::string state = platform::confinementState(); state.starts_with("not available"))
    GTEST_SKIP() << "confinement " << state;
  runCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Confined, EndToEndConfined, ::testing::ValuesIn(confinedCases()), caseName);

// The configuration and language files shipped beside the binary are found
// by their default names and give a usage text. Their wording is not pinned.
TEST(ShippedFiles, DefaultNamesGiveUsageText) {
  const TempDir dir;
  const ChildResult result = runChild({"varnox"}, VARNOX_BINARY_PATH, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.out.empty()) << "no usage text on standard output";
  EXPECT_TRUE(result.err.starts_with(banner)) << result.err;
  EXPECT_EQ(result.err.find("varnox: "), std::string::npos) << "an error line: " << result.err;
}

} // namespace
} // namespace varnox::test
