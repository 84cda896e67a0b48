// SPDX-License-Identifier: MIT
// Start-up cases: the configuration option, the default files, usage, swap
// announcements and the warranty notice.
#include "e2e/case_tables.h"
#include "e2e/e2e_texts.h"

namespace varnox::test {
namespace {

// Describes runs that mostly end before an archiver is started, to pin down what Varnox reads and
// prints at start-up and in which order. The entries give configuration and language files as
// strings, and the constants below are worded so that the output reveals which of them was used.
// Four builders cover the options, the usage text, the swap lines and the licence notice, and
// startupCases() chains them. An error about a file that cannot be read is expected before the
// banner, and swap lines after it. This empty list states that no archiver call is expected.
const std::vector<std::vector<std::string>> noCalls{};

// The leading line break is part of the notice and gives the blank line after the banner or the
// last swap line, so cases append this text without adding one.
const std::string warranty = "\n"
                             "Varnox is free software, released under the MIT licence.\n"
                             "It comes with ABSOLUTELY NO WARRANTY.  You use it at your own risk.\n"
                             "The authors are not liable for any damage or loss of data that\n"
                             "comes from its use; the file LICENSE gives the full terms.\n";

// Names the language file and defines no archiver, which is enough for runs that only print the
// usage text.
const std::string caseConfig = systemSection("LANGUAGEFILE case.lng\n");

// Default files of a copied binary, telling themselves apart from case.cfg
// and case.lng.
const std::string defaultConfig = "ARCHIVER DEFAULT\nEND ARCHIVER\n";
// The words "default usage of" occur in this file's usage only, so finding them in the output
// proves that the default language file was read. The doubled backslash puts a backslash and an n
// into the file, and it is Varnox that has to turn them into a line end.
const std::string defaultLanguage = "ARCDETECTED %s: %s\nUSAGE.0 1\nUSAGE.1 \"default usage of %s\\n\"\n";
// Built from caseConfig during start-up of the test program, so it must stay below that
// definition: constants of one source file are initialised from top to bottom.
const std::string caseFilesConfig = caseConfig + "ARCHIVER CASE\nEND ARCHIVER\n";

// The argument starts with the value of USAGE.0, the number of usage lines, and must carry its own
// line breaks. "2\nUSAGE.2 ..." thus becomes the line "USAGE.0 2" followed by the line for
// USAGE.2.
std::string usageLanguage(std::string_view lines) { return "USAGE.0 " + std::string(lines); }

// Cases with .ownBinary find varnox.CFG and varnox.LNG beside the program, while the others name
// their configuration with --c. A missing file does not stop the run: the banner and the empty
// line still follow, but the status is 2. When the configuration is missing, only that one file is
// reported, with no second complaint about a language file.
std::vector<E2ECase> optionCases() {
  // When --c is repeated, only the last name counts: nope.cfg followed by case.cfg gives no error,
  // and the reverse order reports nope.cfg. A --c without a name after it changes nothing, so an
  // earlier name stays in force. The option takes whatever comes next, which is why "--c --L"
  // looks for a file called --L and prints no licence notice. Spelled --C or joined to its value,
  // it is treated as an archive name and fails.
  return {
      {.name = "NoArgumentsPrintBannerThenUsageFromDefaultFiles",
       .files = {{"varnox.CFG", ""}, {"varnox.LNG", defaultLanguage}},
       .out = "default usage of varnox\n",
       .err = banner + "\n",
       .ownBinary = true},
      {.name = "MissingDefaultConfigurationIsReportedAndRunGoesOn",
       .out = "",
       .err = "varnox: {dir}/varnox.CFG -- No such file or directory (2)\n" + banner + "\n",
       .status = 2,
       .ownBinary = true},
      {.name = "MissingDefaultLanguageFileIsReported",
       .files = {{"varnox.CFG", ""}},
       .err = "varnox: {dir}/varnox.LNG -- No such file or directory (2)\n" + banner + "\n",
       .status = 2,
       .ownBinary = true},
      {.name = "EmptyLanguageFileSettingSelectsDefault",
       .files = {{"varnox.CFG", systemSection("LANGUAGEFILE\n")}, {"varnox.LNG", defaultLanguage}},
       .out = "default usage of varnox\n",
       .err = banner + "\n",
       .ownBinary = true},
      {.name = "MissingConfigurationNamedWithOption",
       .args = {"--c", "nope.cfg"},
       .err = "varnox: nope.cfg -- No such file or directory (2)\n" + banner + "\n",
       .status = 2},
      {.name = "ErrorLineStartsWithProgramPathAsGiven",
       .args = {"--c", "nope.cfg"},
       .err = "/opt/tools/vx.exe: nope.cfg -- No such file or directory (2)\n" + banner + "\n",
       .status = 2,
       .argv0 = "/opt/tools/vx.exe"},
      {.name = "MissingLanguageFileIsReportedAfterConfiguration",
       .files = {{"case.cfg", systemSection("LANGUAGEFILE missing.lng\n")}},
       .args = {"--c", "case.cfg"},
       .err = "varnox: missing.lng -- No such file or directory (2)\n" + banner + "\n",
       .status = 2},
      {.name = "SecondConfigurationOptionWins",
       .files = {{"case.cfg", caseConfig}, {"case.lng", caseLanguage}},
       .args = {"--c", "nope.cfg", "--c", "case.cfg"},
       .out = caseUsage,
       .err = banner + "\n"},
      {.name = "SecondConfigurationOptionIsReadEvenWhenMissing",
       .files = {{"case.cfg", caseConfig}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg", "--c", "nope.cfg"},
       .err = "varnox: nope.cfg -- No such file or directory (2)\n" + banner + "\n",
       .status = 2},
      {.name = "ConfigurationOptionAsLastArgumentIsIgnored",
       .files = {{"varnox.CFG", defaultConfig}, {"varnox.LNG", defaultLanguage}},
       .args = {"--c"},
       .out = "default usage of varnox\n",
       .err = banner + "\n",
       .ownBinary = true},
      {.name = "TrailingConfigurationOptionKeepsEarlierName",
       .files = {{"case.cfg", caseConfig}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg", "--c"},
       .out = caseUsage,
       .err = banner + "\n"},
      {.name = "ConfigurationOptionInCapitalsIsAnArchive",
       .files = {{"varnox.CFG", defaultConfig},
                 {"varnox.LNG", defaultLanguage},
                 {"case.cfg", caseFilesConfig},
                 {"case.lng", caseLanguage}},
       .args = {"--C", "case.cfg"},
       .err = banner + "--C is neither a command word nor an existing archive: nothing was done.\n",
       .status = 2,
       .ownBinary = true},
      {.name = "ConfigurationOptionJoinedWithNameIsAnArchive",
       .files = {{"varnox.CFG", defaultConfig},
                 {"varnox.LNG", defaultLanguage},
                 {"case.cfg", caseFilesConfig},
                 {"case.lng", caseLanguage}},
       .args = {"--ccase.cfg"},
       .err = banner + "--ccase.cfg is neither a command word nor an existing archive: nothing was done.\n",
       .status = 2,
       .ownBinary = true},
      {.name = "ConfigurationOptionTakesNextArgumentWhateverItIs",
       .args = {"--c", "--L"},
       .err = "varnox: --L -- No such file or directory (2)\n" + banner + "\n",
       .status = 2},
      {.name = "ConsumedConfigurationArgumentsNeverBecomeTheArchive",
       .files = {{"case.cfg", caseFilesConfig}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg", "plain.arc"},
       .err = banner + "plain.arc is neither a command word nor an existing archive: nothing was done.\n",
       .status = 2},
  };
}

// USAGE.0 limits which numbered lines are printed, and a gap in the numbering is skipped without
// ending the output. With a count of 2, no USAGE.1 and a USAGE.3 present, only USAGE.2 appears.
// The program name put in for %s has lost its directory and extension, so /opt/tools/vx.exe prints
// as vx.
std::vector<E2ECase> usageCases() {
  // A count is read up to the first character that is no longer part of a number: "  +2 lines"
  // gives 2, and "x3" gives 0 and so no line. In the entry with 2, USAGE.1 has no line end, so
  // "one " and "100% varnox" come out on one line, with %% reduced to a single percent sign.
  return {
      {.name = "UsageWritesEveryLineWithBaseName",
       .files = {{"case.cfg", caseConfig},
                 {"case.lng", usageLanguage("3\nUSAGE.1 \"%s one\\n\"\nUSAGE.2 \"%s two\\n\"\n"
                                            "USAGE.3 \"three %s\\n\"\n")}},
       .args = {"--c", "case.cfg"},
       .out = "varnox one\nvarnox two\nthree varnox\n",
       .err = banner + "\n"},
      {.name = "UsageBaseNameDropsDirectoryAndExtension",
       .files = {{"case.cfg", caseConfig}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg"},
       .out = "usage: vx command archive\n",
       .err = banner + "\n",
       .argv0 = "/opt/tools/vx.exe"},
      {.name = "UsageSkipsUndefinedLinesAndStopsAtCount",
       .files = {{"case.cfg", caseConfig},
                 {"case.lng", usageLanguage("2\nUSAGE.2 \"second %s\\n\"\nUSAGE.3 \"third\\n\"\n")}},
       .args = {"--c", "case.cfg"},
       .out = "second varnox\n",
       .err = banner + "\n"},
      {.name = "UsageCountStartingWithLetterWritesNoLines",
       .files = {{"case.cfg", caseConfig}, {"case.lng", usageLanguage("x3\nUSAGE.1 \"first\\n\"\n")}},
       .args = {"--c", "case.cfg"},
       .out = "",
       .err = banner + "\n"},
      {.name = "UsageCountIsReadLikeANumber",
       .files = {{"case.cfg", caseConfig},
                 {"case.lng",
                  "USAGE.0 \"  +2 lines\"\nUSAGE.1 \"one \"\nUSAGE.2 \"100%% %s\\n\"\nUSAGE.3 \"three\\n\"\n"}},
       .args = {"--c", "case.cfg"},
       .out = "one 100% varnox\n",
       .err = banner + "\n"},
      {.name = "CommandWordsAndListFileWithoutArchiveShowUsage",
       .files = {{"case.cfg", probeConfig()}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg", "v", "@names.lst", "t"},
       .out = caseUsage,
       .err = banner + "\n",
       .calls = noCalls},
  };
}

// The first entry lists its settings in the opposite order to the expected output, which proves
// that the announcements follow a fixed order of directory, EMS, XMS, INT 15h. SWAPTOEMS NO is
// still announced, as the presence of the setting counts and not its value.
std::vector<E2ECase> swapCases() {
  // The directory comes from SWAPDIR if that is set, then from the value of SWAPTODIR, then from
  // TEMP and last from TMP. Without a SWAPTODIR setting no directory is announced, even though
  // TEMP is set.
  return {
      {.name = "SwapAnnouncementsComeInFixedOrderBeforeUsage",
       .files = {{"case.cfg", probeConfig("SWAPTOINT15\nSWAPTOXMS yes\nSWAPTOEMS NO\nSWAPTODIR /cfg/swap\n")},
                 {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg"},
       .out = caseUsage,
       .err = banner + "swapping to /cfg/swap\nswapping to EMS\nswapping to XMS\nswapping through INT 15h\n"
                       "\n"},
      {.name = "SwapDirEnvironmentVariableTakesPrecedence",
       .files = {{"case.cfg", probeConfig("SWAPTODIR /cfg/swap\n")}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg"},
       .env = {{"SWAPDIR", "/env/swapdir"}, {"TEMP", "/env/temp"}},
       .out = caseUsage,
       .err = banner + "swapping to /env/swapdir\n\n"},
      {.name = "EmptySwapDirSettingFallsBackToTemp",
       .files = {{"case.cfg", probeConfig("SWAPTODIR\n")}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg"},
       .env = {{"TEMP", "/env/temp"}, {"TMP", "/env/tmp"}},
       .out = caseUsage,
       .err = banner + "swapping to /env/temp\n\n"},
      {.name = "TmpServesWhenTempIsUnset",
       .files = {{"case.cfg", probeConfig("SWAPTODIR\n")}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg"},
       .env = {{"TMP", "/env/tmp"}},
       .out = caseUsage,
       .err = banner + "swapping to /env/tmp\n\n"},
      {.name = "SwapDirFromTempIsNotAnnouncedWithoutSetting",
       .files = {{"case.cfg", probeConfig("SWAPTOXMS\n")}, {"case.lng", caseLanguage}},
       .args = {"--c", "case.cfg"},
       .env = {{"TEMP", "/env/temp"}},
       .out = caseUsage,
       .err = banner + "swapping to XMS\n\n"},
      {.name = "SwapAnnouncementsPrecedeArchiveWork",
       .files = {{"case.cfg", probeConfig("SWAPTOEMS\n")}, {"case.lng", caseLanguage}, {"one.prb", "data"}},
       .args = {"--c", "case.cfg", "v", "one.prb"},
       .err = banner + "swapping to EMS\n{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb"}}}},
  };
}

// one.prb exists and the command before it is valid, so without --L an archiver would be called;
// the empty call list therefore shows that the option stops the work. It is tried as the last, the
// first and a middle argument, because its position must not matter. Swap lines are still printed
// ahead of the notice.
std::vector<E2ECase> licenceCases() {
  return {
      {.name = "LicenceOptionPrintsNoticeAndRunsNothing",
       .files = {{"case.cfg", probeConfig()}, {"case.lng", caseLanguage}, {"one.prb", "data"}},
       .args = {"--c", "case.cfg", "v", "one.prb", "--L"},
       .err = banner + warranty,
       .calls = noCalls},
      {.name = "LicenceOptionFirstStillStopsEverything",
       .files = {{"case.cfg", probeConfig()}, {"case.lng", caseLanguage}, {"one.prb", "data"}},
       .args = {"--L", "--c", "case.cfg", "t", "one.prb"},
       .err = banner + warranty,
       .calls = noCalls},
      {.name = "LicenceOptionFollowsSwapAnnouncements",
       .files = {{"case.cfg", probeConfig("SWAPTOXMS\nSWAPTOEMS\nSWAPTODIR /cfg/swap\n")},
                 {"case.lng", caseLanguage},
                 {"one.prb", "data"}},
       .args = {"--c", "case.cfg", "v", "--L", "one.prb"},
       .err = banner + "swapping to /cfg/swap\nswapping to EMS\nswapping to XMS\n" + warranty,
       .calls = noCalls},
  };
}

} // namespace

std::vector<E2ECase> startupCases() {
  std::vector<E2ECase> cases;
  // Cases keep the order of the builders named here, and within a builder the order of its
  // entries.
  for (auto part : {optionCases(), usageCases(), swapCases(), licenceCases()})
    cases.insert(cases.end(), part.begin(), part.end());
  return cases;
}

} // namespace varnox::test
