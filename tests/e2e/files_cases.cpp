// SPDX-License-Identifier: MIT
// Where the configuration and the language file are found, what --version
// says about them, and the overview of --formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/case_tables.h"
#include "e2e/e2e_texts.h"
#include "support/temp_dir.h"

namespace varnox::test {
namespace {

namespace fs = std::filesystem;

// The first line of every --version expectation here; filesRead() and the rows that list searched
// places both build on it.
const std::string version = "varnox " VARNOX_VERSION "\n";
// It has no LANGUAGEFILE setting, so a row using it leaves the language file to the search by
// default names. Rows that test the setting itself use systemSection() instead.
const std::string emptyConfig = "ARCHIVER DEFAULT\nEND ARCHIVER\n";
// Relative to the case directory, as the keys of .files are, and it must match the HOME that
// lookupCase sets: a file stored under this prefix is the one expected as
// {dir}/home/.config/varnox/ in the output.
const std::string userDir = "home/.config/varnox/";

// A run of a copy of varnox in the case directory, with HOME in it and no
// XDG_CONFIG_HOME: the user's directory is {dir}/home/.config/varnox.
E2ECase lookupCase(E2ECase c) {
  // The copy lies in the case directory, so "beside the executable" means {dir}. With the built
  // program the files shipped next to it would be found first and no row could control the search.
  c.ownBinary = true;
  // The row's entries go behind these defaults because the later entry wins.
  // XdgConfigHomeComesBeforeHome thus gets {dir}/xdg although the variable is unset first, and
  // WithoutHomeThereIsNoUsersDirectory can remove HOME again.
  EnvChanges env = {{"HOME", "{dir}/home"}, {"XDG_CONFIG_HOME", std::nullopt}};
  env.insert(env.end(), c.env.begin(), c.env.end());
  c.env = env;
  return c;
}

// A lookupCase that reaches the user's directory under HOME or
// XDG_CONFIG_HOME: a POSIX place, which the Windows build does not search.
E2ECase userDirectoryCase(E2ECase c) {
  // lookupCase does the set-up and this adds only the platform mark, which forThisPlatform reads
  // when it drops rows.
  c = lookupCase(std::move(c));
  c.posixOnly = true;
  return c;
}

// Both arguments are the text after the label and not just paths, so a row can pass
// "{dir}/varnox.LNG (could not be read)". The confinement line is worked out on the machine that
// runs the tests and holds for configurations that leave confinement on.
std::string filesRead(const std::string& configuration, const std::string& language) {
  return version + "configuration: " + configuration + "\nlanguage file: " + language + "\n" + confinementLine();
}

// Takes the place of the language file line when no configuration was found; that is why the rows
// using it write their output out instead of calling filesRead().
const std::string notReadBecauseOfTheConfiguration = "language file: none, as no configuration was read\n";

// Rows whose first file exists before the system's directories are reached.
std::vector<E2ECase> lookupCases() {
  // LC_ALL has to be unset and not just left out, because environmentFor sets it to C and that
  // beats LANG, as LcAllCBeatsAGermanLang shows. LC_MESSAGES is unset as well, since it comes
  // before LANG and might be inherited from the shell that runs the tests.
  const EnvChanges german = {{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "de_DE.UTF-8"}};
  // Most rows place decoys further down the search order, so the path printed proves which place
  // won. The same fault can end differently: a missing language file gives status 2 in a plain
  // run, but under --version the file is reported as unreadable and the status stays 0. An error
  // line comes before the banner in these expectations, as it does in the rows for --formats.
  return {
      lookupCase({.name = "FilesBesideTheExecutableComeFirst",
                  .files = {{"varnox.CFG", emptyConfig},
                            {"varnox.LNG", ""},
                            {userDir + "varnox.CFG", emptyConfig},
                            {userDir + "varnox.LNG", ""}},
                  .args = {"--version"},
                  .out = filesRead("{dir}/varnox.CFG", "{dir}/varnox.LNG"),
                  .err = banner}),
      userDirectoryCase(
          {.name = "FilesInTheUsersDirectoryUnderHome",
           .files = {{userDir + "varnox.CFG", emptyConfig}, {userDir + "varnox.LNG", ""}},
           .args = {"--version"},
           .out = filesRead("{dir}/home/.config/varnox/varnox.CFG", "{dir}/home/.config/varnox/varnox.LNG"),
           .err = banner}),
      userDirectoryCase({.name = "XdgConfigHomeComesBeforeHome",
                         .files = {{"xdg/varnox/varnox.CFG", emptyConfig},
                                   {"xdg/varnox/varnox.LNG", ""},
                                   {userDir + "varnox.CFG", emptyConfig},
                                   {userDir + "varnox.LNG", ""}},
                         .args = {"--version"},
                         .env = {{"XDG_CONFIG_HOME", "{dir}/xdg"}},
                         .out = filesRead("{dir}/xdg/varnox/varnox.CFG", "{dir}/xdg/varnox/varnox.LNG"),
                         .err = banner}),
      userDirectoryCase(
          {.name = "ARelativeXdgConfigHomeIsPassedOver",
           .files = {{"xdg/varnox/varnox.CFG", emptyConfig},
                     {userDir + "varnox.CFG", emptyConfig},
                     {userDir + "varnox.LNG", ""}},
           .args = {"--version"},
           .env = {{"XDG_CONFIG_HOME", "xdg"}},
           .out = filesRead("{dir}/home/.config/varnox/varnox.CFG", "{dir}/home/.config/varnox/varnox.LNG"),
           .err = banner}),
      userDirectoryCase({.name = "EachFileIsLookedForOnItsOwn",
                         .files = {{"varnox.CFG", emptyConfig}, {userDir + "varnox.LNG", ""}},
                         .args = {"--version"},
                         .out = filesRead("{dir}/varnox.CFG", "{dir}/home/.config/varnox/varnox.LNG"),
                         .err = banner}),
      // A directory where the first file would be is read, and fails.
      lookupCase({.name = "ABrokenFileEarlierInTheOrderIsAnError",
                  .files = {{"varnox.CFG/", ""}, {userDir + "varnox.CFG", emptyConfig}, {userDir + "varnox.LNG", ""}},
                  .err = "varnox: {dir}/varnox.CFG -- No such file or directory (2)\n" + banner + "\n",
                  .status = 2}),
      lookupCase({.name = "VersionTellsOfABrokenFile",
                  .files = {{"varnox.CFG", emptyConfig},
                            {"varnox.LNG/", ""},
                            {userDir + "varnox.CFG", emptyConfig},
                            {userDir + "varnox.LNG", ""}},
                  .args = {"--version"},
                  .out = filesRead("{dir}/varnox.CFG", "{dir}/varnox.LNG (could not be read)"),
                  .err = "varnox: {dir}/varnox.LNG -- No such file or directory (2)\n" + banner}),
      lookupCase({.name = "TheLocaleChoosesTheGermanFile",
                  .files = {{"varnox.CFG", emptyConfig},
                            {"varnox.LNG", "USAGE.0 1\nUSAGE.1 \"English\\n\"\n"},
                            {"varnox.de.LNG", "USAGE.0 1\nUSAGE.1 \"Deutsch\\n\"\n"}},
                  .env = german,
                  .out = "Deutsch\n",
                  .err = banner + "\n"}),
      lookupCase({.name = "LcAllCBeatsAGermanLang",
                  .files = {{"varnox.CFG", emptyConfig}, {"varnox.LNG", ""}, {"varnox.de.LNG", ""}},
                  .args = {"--version"},
                  .env = {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}},
                  .out = filesRead("{dir}/varnox.CFG", "{dir}/varnox.LNG"),
                  .err = banner}),
      lookupCase({.name = "LcMessagesComesBeforeLang",
                  .files = {{"varnox.CFG", emptyConfig}, {"varnox.LNG", ""}, {"varnox.de.LNG", ""}},
                  .args = {"--version"},
                  .env = {{"LC_ALL", ""}, {"LC_MESSAGES", "de_CH"}, {"LANG", "en_GB.UTF-8"}},
                  .out = filesRead("{dir}/varnox.CFG", "{dir}/varnox.de.LNG"),
                  .err = banner}),
      userDirectoryCase(
          {.name = "TheLocalesFileInTheUsersDirectory",
           .files = {{userDir + "varnox.CFG", emptyConfig},
                     {userDir + "varnox.LNG", ""},
                     {userDir + "varnox.de.LNG", ""}},
           .args = {"--version"},
           .env = german,
           .out = filesRead("{dir}/home/.config/varnox/varnox.CFG", "{dir}/home/.config/varnox/varnox.de.LNG"),
           .err = banner}),
      lookupCase({.name = "ALanguageFileSettingIsUsedAsGiven",
                  .files = {{"varnox.CFG", systemSection("LANGUAGEFILE missing.lng\n")},
                            {"varnox.LNG", ""},
                            {"varnox.de.LNG", ""}},
                  .args = {"--version"},
                  .env = german,
                  .out = filesRead("{dir}/varnox.CFG", "missing.lng (could not be read)"),
                  .err = "varnox: missing.lng -- No such file or directory (2)\n" + banner}),
      lookupCase({.name = "AConfigurationOptionIsUsedAsGiven",
                  .files = {{"varnox.CFG", emptyConfig}, {"varnox.LNG", ""}, {userDir + "varnox.CFG", emptyConfig}},
                  .args = {"--c", "nope.cfg"},
                  .err = "varnox: nope.cfg -- No such file or directory (2)\n" + banner + "\n",
                  .status = 2}),
      // The program path of error lines is argv[0]; the names come from the
      // real executable.
      lookupCase({.name = "ErrorLinesKeepTheProgramPathAsGiven",
                  .files = {{"varnox.CFG", systemSection("LANGUAGEFILE missing.lng\n")}},
                  .err = "/opt/vx: missing.lng -- No such file or directory (2)\n" + banner + "\n",
                  .status = 2,
                  .argv0 = "/opt/vx"}),
  };
}

// Rows that reach the system's directories: they hold only where those hold
// no files of Varnox.
std::vector<E2ECase> lookupCasesWithoutSystemFiles() {
  // The lists pin the order of the search. For the language file the locale's name comes before
  // the plain one in each directory, so three directories give six lines. The error line names
  // only one place, the one beside the executable, and for the language file it uses the plain
  // name varnox.LNG even when the locale is German.
  return {
      lookupCase({.name = "VersionListsWhereItLookedForTheConfiguration",
                  .args = {"--version"},
                  .out = version +
                         "configuration: none found; looked for:\n"
                         "  {dir}/varnox.CFG\n  {dir}/home/.config/varnox/varnox.CFG\n  /etc/varnox/varnox.CFG\n" +
                         notReadBecauseOfTheConfiguration + confinementLine(),
                  .err = "varnox: {dir}/varnox.CFG -- No such file or directory (2)\n" + banner}),
      lookupCase({.name = "WithoutHomeThereIsNoUsersDirectory",
                  .args = {"--version"},
                  .env = {{"HOME", std::nullopt}},
                  .out = version +
                         "configuration: none found; looked for:\n  {dir}/varnox.CFG\n  /etc/varnox/varnox.CFG\n" +
                         notReadBecauseOfTheConfiguration + confinementLine(),
                  .err = "varnox: {dir}/varnox.CFG -- No such file or directory (2)\n" + banner}),
      lookupCase({.name = "VersionListsWhereItLookedForTheLanguageFile",
                  .files = {{"varnox.CFG", emptyConfig}},
                  .args = {"--version"},
                  .env = {{"LC_ALL", std::nullopt}, {"LANG", "de_DE.UTF-8"}},
                  .out = version + "configuration: {dir}/varnox.CFG\nlanguage file: none found; looked for:\n" +
                         "  {dir}/varnox.de.LNG\n  {dir}/varnox.LNG\n" +
                         "  {dir}/home/.config/varnox/varnox.de.LNG\n  {dir}/home/.config/varnox/varnox.LNG\n" +
                         "  /usr/share/varnox/varnox.de.LNG\n  /usr/share/varnox/varnox.LNG\n" + confinementLine(),
                  .err = "varnox: {dir}/varnox.LNG -- No such file or directory (2)\n" + banner}),
  };
}

// ---- --formats ------------------------------------------------------------

const std::string caseSystem = systemSection("LANGUAGEFILE case.lng\n"); // lines 1 to 3

E2ECase formatsCase(std::string name, const std::string& sections, std::string out, int status) {
  // The heading is added here, so `out` begins with the blank line before the first section.
  return {.name = std::move(name),
          .files = {{"case.cfg", caseSystem + sections}, {"case.lng", caseLanguage}},
          .args = {"--c", "case.cfg", "--formats"},
          .out = "Archiver sections of case.cfg:\n" + out,
          .err = banner,
          .status = status};
}

// Replaces the whole expected error stream that formatsCase set to the banner, so the caller has
// to include the banner in the new text.
E2ECase withErrors(std::string err, E2ECase c) {
  c.err = std::move(err);
  return c;
}

// The first section of the problem fixtures: the fallback, fine without IDENT.
const std::string firstSection = "ARCHIVER FIRST\nVIEW {probe} v %a\nEND ARCHIVER\n"; // lines 4 to 6
// What --formats prints for firstSection. The 4 in it is tied to caseSystem being three lines
// long, and the text holds only where FIRST is the first section and has VIEW as its one command.
const std::string firstBlock = "\nFIRST, line 4:\n  extension none, signature none\n"
                               "  VIEW        installed  {probe}\n";

// Lines for the platform's shell: /bin/sh, or cmd on Windows.
const std::string nullDevice = posixPlatform() ? "/dev/null" : "NUL";
// Shell words such as set, echo and : and the redirection target must not be listed as programs.
// Only {probe} and varnox-other-missing are expected for this line, and as one of the two cannot
// be found, the whole command counts as missing.
const std::string builtinsAndRedirection = posixPlatform()
                                               ? "set -C && : > %a && {probe} t %a && varnox-other-missing %a"
                                               : "set X=1&& echo > %a && {probe} t %a && varnox-other-missing %a";

// The exit status separates two things: a program that is not installed is only shown, and the
// status stays 0, while a problem in the configuration, an unread language file or an unread
// configuration gives 2.
std::vector<E2ECase> formatsCases() {
  // FormatsReportsASectionThatNeverWins expects the later of two equal sections to win, with prb
  // and PRB as the same extension. FormatsReportsSectionsWithoutEnd shows FIRST with the TEST line
  // of SECOND, as its keys carry over. FormatsAnywhereRunsNothing spells out an empty vector for
  // .calls because plain {} would leave the optional unset and the probe runs unchecked.
  // FormatsSpeaksTheLanguageFile reads the project's own German file, so rewording that file means
  // changing this row too.
  return {
      formatsCase("FormatsShowsProgramsAndPackages",
                  firstSection +
                      "ARCHIVER PRB\n"
                      "PACKAGE varnox-missing-tool=varnox-tools\n"
                      "EXTENSION prb\n"
                      "IDENT 0,5052\n"
                      "ADD {probe} a %a %f\n"
                      "EXTRACT varnox-missing-tool x %a > " +
                      nullDevice + "\nTEST " + builtinsAndRedirection +
                      "\n"
                      "END ARCHIVER\n"
                      "ARCHIVER EMPTY\n"
                      "IDENT 0,\n"
                      "END ARCHIVER\n",
                  firstBlock + "\nPRB, line 7:\n  extension prb, signature 0,5052\n"
                               "  ADD         installed  {probe}\n"
                               "  EXTRACT     missing    varnox-missing-tool\n"
                               "  TEST        missing    {probe} varnox-other-missing\n"
                               "  varnox-missing-tool is not installed; Debian package: varnox-tools\n"
                               "  varnox-other-missing is not installed\n"
                               "\nEMPTY, line 15:\n  extension none, signature 0,\n  no commands\n"
                               "\nNo problems found.\n",
                  0),
      formatsCase("FormatsReportsAnUnknownKey",
                  "ARCHIVER FIRST\nVIEW {probe} v %a\nEXTENSOIN a\nEND ARCHIVER\nEXTENSION b\n",
                  firstBlock + "\nProblems:\n"
                               "line 6: the unknown key EXTENSOIN in section FIRST is ignored.\n"
                               "line 8: EXTENSION stands outside any section and is ignored.\n",
                  2),
      formatsCase("FormatsReportsAMalformedIdent",
                  firstSection + "ARCHIVER BAD\nEXTENSION b\nIDENT 0,50 4B\nEND ARCHIVER\n",
                  firstBlock + "\nBAD, line 7:\n  extension b, signature 0,50 4B\n  no commands\n"
                               "\nProblems:\n"
                               "line 9: IDENT 0,50 4B of section BAD is not an offset, a comma and pairs of "
                               "hexadecimal digits.\n",
                  2),
      withErrors("\b" + banner,
                 formatsCase(
                     "FormatsReportsSectionsWithoutEnd",
                     "ARCHIVER FIRST\nVIEW {probe} v %a\nARCHIVER SECOND\nTEST {probe} t %a\nEND ARCHIVER ; done\n"
                     "END ARCHIVER\nARCHIVER LAST\nIDENT 0,1A\n",
                     "\nFIRST, line 4:\n  extension none, signature none\n"
                     "  VIEW        installed  {probe}\n  TEST        installed  {probe}\n"
                     "\nProblems:\n"
                     "line 4: section FIRST has no END ARCHIVER before line 6, so its keys carry over into the next "
                     "section.\n"
                     "line 8: END ARCHIVER ; done is neither END ARCHIVER nor END SYSTEM SECTION: it ends the section, "
                     "and no archiver is made.\n"
                     "line 10: section LAST has no END ARCHIVER and makes no archiver.\n",
                     2)),
      formatsCase("FormatsReportsASectionThatNeverWins",
                  firstSection + "ARCHIVER OLD\nEXTENSION prb\nIDENT 0,5052\nVIEW {probe} v %a\nEND ARCHIVER\n"
                                 "ARCHIVER NEW\nEXTENSION PRB\nIDENT 0,5052\nVIEW {probe} v %a\nEND ARCHIVER\n",
                  firstBlock + "\nOLD, line 7:\n  extension prb, signature 0,5052\n  VIEW        installed  {probe}\n"
                               "\nNEW, line 12:\n  extension PRB, signature 0,5052\n  VIEW        installed  {probe}\n"
                               "\nProblems:\n"
                               "line 7: section OLD is never chosen: section NEW of line 12 has the same extension "
                               "and matches every archive that it matches.\n",
                  2),
      formatsCase("FormatsReportsASectionWithoutIdent",
                  firstSection + "ARCHIVER NOSIG\nEXTENSION n\nVIEW {probe} v %a\nEND ARCHIVER\n",
                  firstBlock + "\nNOSIG, line 7:\n  extension n, signature none\n  VIEW        installed  {probe}\n"
                               "\nProblems:\n"
                               "line 7: section NOSIG has no IDENT and is never chosen: only the first section can "
                               "do without one.\n",
                  2),
      {.name = "FormatsReportsAnUnreadLanguageFile",
       .files = {{"case.cfg", systemSection("LANGUAGEFILE missing.lng\n") + firstSection}},
       .args = {"--c", "case.cfg", "--formats"},
       .out = "Archiver sections of case.cfg:\n" + firstBlock +
              "\nProblems:\nThe language file missing.lng could not be read.\n",
       .err = "varnox: missing.lng -- No such file or directory (2)\n" + banner,
       .status = 2},
      {.name = "FormatsWithoutAConfigurationShowsNothing",
       .args = {"--c", "nope.cfg", "--formats"},
       .out = "No configuration was read: there is nothing to show.\n",
       .err = "varnox: nope.cfg -- No such file or directory (2)\n" + banner,
       .status = 2},
      {.name = "FormatsAnywhereRunsNothing",
       .files = {{"case.cfg", caseSystem + firstSection}, {"case.lng", caseLanguage}, {"one.prb", "data"}},
       .args = {"--c", "case.cfg", "v", "one.prb", "--formats", "t"},
       .out = "Archiver sections of case.cfg:\n" + firstBlock + "\nNo problems found.\n",
       .err = banner,
       .calls = std::vector<std::vector<std::string>>{}},
      {.name = "FormatsSpeaksTheLanguageFile",
       .files = {{"case.cfg", systemSection("LANGUAGEFILE " VARNOX_SOURCE_DIR "/data/varnox.de.LNG\n") + firstSection +
                                  "ARCHIVER X\nEXTENSION x\nVIEW varnox-missing-tool %a\nEND ARCHIVER\n"}},
       .args = {"--c", "case.cfg", "--formats"},
       .out = "Archivprogramm-Abschnitte von case.cfg:\n"
              "\nFIRST, Zeile 4:\n  Endung keine, Signatur keine\n  VIEW        installiert  {probe}\n"
              "\nX, Zeile 7:\n  Endung x, Signatur keine\n  VIEW        fehlt        varnox-missing-tool\n"
              "  varnox-missing-tool ist nicht installiert\n"
              "\nProbleme:\n"
              "Zeile 7: Abschnitt X hat kein IDENT und wird nie gewählt: nur der erste Abschnitt kommt ohne aus.\n",
       .err = banner,
       .status = 2},
  };
}

} // namespace

// Joins both tables into one suite, so a name must be unique across lookupCases() and
// formatsCases() together.
std::vector<E2ECase> filesCases() {
  std::vector<E2ECase> cases = lookupCases();
  // The vector returned by formatsCases() lives until the loop ends, so its rows can be moved out
  // instead of copied.
  for (E2ECase& c : formatsCases())
    cases.push_back(std::move(c));
  return cases;
}

// /etc/varnox and /usr/share/varnox are POSIX places.
std::vector<E2ECase> filesCasesWithoutSystemFiles() {
  // lookupCase leaves posixOnly false, so the mark is set here for the whole table. On Windows
  // forThisPlatform then returns no rows at all, which is the case that the suite's allowance for
  // having no instance covers.
  std::vector<E2ECase> cases = lookupCasesWithoutSystemFiles();
  for (E2ECase& c : cases)
    c.posixOnly = true;
  return cases;
}

namespace {

// ---- The shipped configuration ---------------------------------------------

struct Overview {
  // Holds the text with plain "\n" line ends on each platform, so the tests can search for whole
  // lines.
  std::string out;
  int status = -1;
};

// Runs the built program where it lies and not a copy, so it finds the configuration shipped
// beside it. The current directory and HOME are a fresh directory, which keeps a user's own files
// out, and LC_ALL=C keeps the words the tests look for in English.
Overview shippedOverview(const EnvChanges& env = {}) {
  const TempDir dir;
  EnvChanges all = {{"LC_ALL", "C"}, {"HOME", dir.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}};
  // Entries of the caller come last and win; the second test uses this to replace PATH.
  all.insert(all.end(), env.begin(), env.end());
  const ChildResult result = runChild({"varnox", "--formats"}, VARNOX_BINARY_PATH, dir.path(), all);
  // An overview that comes with any error line fails the calling test here, but the text is still
  // returned for the checks that follow.
  EXPECT_EQ(result.err, platformLineEnds(banner));
  std::string out = result.out;
  // Removes only the "\r" and searches on from the same position: in "a\r\nb" the match at 1
  // leaves "a\nb", and the next search starts at the "\n".
  for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at))
    out.erase(at, 1);
  return {out, result.status};
}

// The line ends are dropped and blank lines kept: "a\n\nb\n" gives "a", "" and "b". The final "\n"
// adds no empty line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Every program a command row of the overview names.
std::set<std::string> programsShown(const std::string& out) {
  // A command row is two spaces, a key in capitals, the state and then the programs. Notes such as
  // "  varnox-missing-tool is not installed" and the line "  no commands" fall through because
  // they do not begin with capitals. The pattern is static, so it is built once and not at each
  // call.
  static const std::regex row("  [A-Z]+ +(installed|missing) +(.*)");
  std::set<std::string> programs;
  for (const std::string& line : linesOf(out)) {
    std::smatch match;
    if (!std::regex_match(line, match, row))
      continue;
    // One command can need several programs, separated by spaces: "{probe} varnox-other-missing"
    // gives two entries. The set keeps one entry for a program that several commands use.
    std::istringstream words(match[2].str());
    for (std::string word; words >> word;)
      programs.insert(word);
  }
  return programs;
}

// The shipped configuration has no problem; every section is shown in file
// order, and a command is "installed" exactly when all its programs are
// found here the way Varnox finds them.
TEST(FormatsShipped, TheShippedConfigurationHasNoProblem) {
  // One run serves three checks: the verdict and status, the section headings against the
  // configuration file, and the state of each command against findTool().
  const Overview overview = shippedOverview();
  EXPECT_EQ(overview.status, 0) << overview.out;
  EXPECT_TRUE(overview.out.ends_with("\nNo problems found.\n")) << overview.out;

  // The configuration the build places beside the program, the platform's own.
  std::ifstream file(fs::path(VARNOX_BINARY_PATH).parent_path() / "varnox.CFG");
  // Fatal on purpose: without the file the loop below would read nothing, and the comparison would
  // fail with a misleading list of headings.
  ASSERT_TRUE(file) << "no varnox.CFG beside " << VARNOX_BINARY_PATH;
  std::string headings;
  std::size_t number = 0;
  for (std::string line; std::getline(file, line);) {
    // Counts each line, also blank ones and comments, before looking at it, so numbers start at 1
    // as they do in the overview.
    ++number;
    if (line.starts_with("ARCHIVER "))
      headings += line.substr(9) + ", line " + std::to_string(number) + ":\n";
  }
  // Both tests of a line are needed: the title of the overview also ends with ":", but it has no
  // ", line " in it.
  std::string shown;
  for (const std::string& line : linesOf(overview.out))
    if (line.ends_with(":") && line.find(", line ") != std::string::npos)
      shown += line + "\n";
  // Compared as one text, so a section that is left out, renamed, out of order or given a wrong
  // line number shows up here.
  EXPECT_EQ(shown, headings);

  // Unlike the pattern in programsShown(), this one also captures the key, so the state is group 2
  // and the programs are group 3.
  static const std::regex row("  ([A-Z]+) +(installed|missing) +(.*)");
  for (const std::string& line : linesOf(overview.out)) {
    std::smatch match;
    if (!std::regex_match(line, match, row))
      continue;
    // Starts true and turns false at the first program not found. A command with one program
    // present and one absent must therefore be shown as missing. The lookup here and the child
    // agree because shippedOverview() leaves PATH alone unless told otherwise.
    bool all = true;
    std::istringstream words(match[3].str());
    for (std::string word; words >> word;)
      all = all && findTool(word).has_value();
    EXPECT_EQ(match[2] == "installed", all) << line;
  }
}

// With some programs taken out of PATH, each is named with its package, and
// a missing program is still no problem of the configuration.
TEST(FormatsShipped, AMissingProgramShowsItsPackage) {
  if (!posixPlatform())
    GTEST_SKIP() << "the Windows configuration names no Debian packages";
  // A first run with the normal PATH collects the names of the programs; the second run below gets
  // a PATH made from them.
  const std::set<std::string> programs = programsShown(shippedOverview().out);
  // The test hides these three, so the shipped configuration must name them. If it dropped one,
  // the expected set would hold a program that the overview has no reason to mention.
  ASSERT_TRUE(programs.count("nomarch") && programs.count("7z") && programs.count("lhasa"));
  const TempDir bin;
  std::set<std::string> missing = {"nomarch", "7z", "lhasa"};
  // Sorts each program into one of two groups. One that this machine lacks joins the expected
  // missing set, so the test does not depend on what is installed. One that is found gets a link
  // in bin, unless it is among the three to hide.
  for (const std::string& program : programs) {
    const auto found = findTool(program);
    if (!found)
      missing.insert(program);
    else if (!missing.count(program))
      fs::create_symlink(*found, bin / program);
  }
  // PATH is now the directory of links alone, so the three cannot be found even where they are
  // installed. Varnox itself is started by its full path and does not need PATH.
  const Overview overview = shippedOverview({{"PATH", bin.path().string()}});
  EXPECT_EQ(overview.status, 0);
  std::set<std::string> named;
  for (const std::string& line : linesOf(overview.out)) {
    const std::size_t end = line.find(" is not installed");
    // Keeps only the indented notes about programs; command rows say "missing" and do not contain
    // the searched words.
    if (line.starts_with("  ") && end != std::string::npos) {
      // Cuts the name from between the indent and the phrase: in "  nomarch is not installed" the
      // phrase starts at 9, so substr(2, 7) gives "nomarch".
      named.insert(line.substr(2, end - 2));
      // Asks for a package with every note, so a program added to the shipped configuration needs
      // its package named there too, or this fails on a machine without the program.
      EXPECT_TRUE(line.find("; Debian package: ") != std::string::npos) << line;
    }
  }
  // Equality checks both directions: each hidden or absent program is named, and none that has a
  // link in bin is.
  EXPECT_EQ(named, missing);
  // These lines pin the package names themselves. The one for 7z matters most, since its package
  // p7zip-full is not called like the program, so printing the program's name twice would not
  // pass.
  EXPECT_NE(overview.out.find("  nomarch is not installed; Debian package: nomarch\n"), std::string::npos);
  EXPECT_NE(overview.out.find("  7z is not installed; Debian package: p7zip-full\n"), std::string::npos);
  EXPECT_NE(overview.out.find("  lhasa is not installed; Debian package: lhasa\n"), std::string::npos);
}

} // namespace
} // namespace varnox::test
