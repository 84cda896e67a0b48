// SPDX-License-Identifier: MIT
// Honest results: what Varnox did not do ends the run with status 2 and a
// line saying so, no argument a user typed is dropped, and the fixed options
// and texts behave as a command-line user expects.
#include <csignal>

#include "e2e/case_tables.h"
#include "e2e/e2e_texts.h"

namespace varnox::test {
namespace {

// Named and typed so that a row assigns an actual empty list of calls. That is not the same as
// leaving .calls out, as ShortHelpSpellingIsNoOptionAndFails does: there the field keeps whatever
// default E2ECase gives it.
const std::vector<std::vector<std::string>> noCalls{};

// The rows come largely in pairs, a refusal beside the nearest command line that does run: add
// without names beside add with @names.lst, a comment with two files beside a comment with one.
// Keep both halves when changing one, since the refusal alone would also pass if the command never
// worked. In the last row *.prb matches a.prb, whose content SP makes it SPARSE and unable to do
// v, and b.prb, which is still viewed; the one call recorded is for b.prb, yet the status stays 2.
std::vector<E2ECase> ownFailureCases() {
  // Designated initialisers must stand in the order in which E2ECase declares its fields; a row
  // may skip a field but not move it. Status is written only where a run is expected to fail. In
  // the expected texts an archive that exists appears as {dir}/one.prb, while one still to be
  // created keeps the name as typed, new.prb. A bare @ after @names.lst takes the list back, so
  // that row expects the same refusal as an add with no names at all.
  return {
      {.name = "MistypedCommandWordRunsNothingAndFails",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"q", "one.prb"}),
       .err = banner + "q is neither a command word nor an existing archive: nothing was done.\n",
       .status = 2,
       .calls = noCalls},
      {.name = "ShortHelpSpellingIsNoOptionAndFails",
       .files = probeFiles(),
       .args = withConfig({"-h"}),
       .err = banner + "-h is neither a command word nor an existing archive: nothing was done.\n",
       .status = 2},
      {.name = "ExistingArchiveWithoutCommandWordIsStillOnlyIdentified",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"one.prb", "m1"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = noCalls},
      {.name = "AddWithoutNamesArchivesNothing",
       .files = probeFiles({{"other.prb", "data"}}),
       .args = withConfig({"a", "new.prb"}),
       .err = banner + "new.prb: PROBE\nNothing was added to new.prb: name the files to add, or a list file.\n",
       .status = 2,
       .calls = noCalls},
      {.name = "AddWithAListFileAloneRuns",
       .files = probeFiles({{"names.lst", "m1\n"}}),
       .args = withConfig({"a", "new.prb", "@names.lst"}),
       .err = banner + "new.prb: PROBE\n",
       .calls = {{{"a", "new.prb", "-l{dir}/names.lst"}}}},
      {.name = "AddWithAnEmptiedListFileArchivesNothing",
       .files = probeFiles(),
       .args = withConfig({"a", "new.prb", "@names.lst", "@"}),
       .err = banner + "new.prb: PROBE\nNothing was added to new.prb: name the files to add, or a list file.\n",
       .status = 2,
       .calls = noCalls},
      {.name = "CommentNeedsExactlyOneFile",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"c", "one.prb", "c", "one.prb", "x.txt", "extra.txt"}),
       .err = banner + "{dir}/one.prb: PROBE\n" +
              "No comment was set on {dir}/one.prb: name exactly one text file that holds the comment.\n" +
              "No comment was set on {dir}/one.prb: name exactly one text file that holds the comment.\n",
       .status = 2,
       .calls = noCalls},
      {.name = "CommentWithOneFileRuns",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"c", "one.prb", "note.txt"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"c", "{dir}/one.prb"}}}},
      {.name = "OwnFailureOnOneArchiveStillWorksOnTheNext",
       .files = probeFiles({{"a.prb", "SP"}, {"b.prb", "data"}}),
       .args = withConfig({"v", "*.prb"}),
       .err = banner + "{dir}/a.prb: SPARSE\n`SPARSE' does not support `v'  Skipped.\n{dir}/b.prb: PROBE\n",
       .status = 2,
       .calls = {{{"v", "{dir}/b.prb"}}}},
  };
}

// These rows fix which arguments reach the archiver and in what form. For x, a last name ending in
// a slash is the target directory and is missing from the expected call, whereas for a, docs/ and
// photos/ are both things to add and must both appear. The list file row sets a trap:
// sub/names.lst holds other text, so passing the list by its relative name from inside sub/ would
// pick up the wrong file. Only the absolute -l{dir}/names.lst names the intended one.
std::vector<E2ECase> argumentCases() {
  // Help and version go to standard output while the banner stays on standard error, so the two
  // streams are expected apart. With nope.cfg unreadable, the error line comes before the banner;
  // --version still succeeds, as it has something to print, but --help ends with 2 because no
  // usage text was loaded. A leading ./ keeps --help and --version ordinary names, handed on
  // unchanged. VARNOX_VERSION has to be a string literal, since it is joined to its neighbours at
  // compile time.
  return {
      {.name = "EveryDirectoryToAddReachesTheArchiver",
       .files = probeFiles({{"docs/", ""}, {"photos/", ""}}),
       .args = withConfig({"a", "b.prb", "docs/", "photos/"}),
       .err = banner + "b.prb: PROBE\n",
       .calls = {{{"a", "b.prb", "docs/", "photos/"}}}},
      {.name = "HiddenArchiveTypedWholeIsPassedAbsolute",
       .files = probeFiles({{".hidden.prb", "data"}}),
       .args = withConfig({"x", ".hidden.prb", "out/"}),
       .err = banner + "{dir}/.hidden.prb: PROBE\n",
       .calls = {{{"x", "{dir}/.hidden.prb"}}}},
      {.name = "HiddenArchiveIsFoundByAPatternWithALeadingDot",
       .files = probeFiles({{".hidden.prb", "data"}, {"shown.prb", "data"}}),
       .args = withConfig({"v", ".*.prb"}),
       .err = banner + "{dir}/.hidden.prb: PROBE\n",
       .calls = {{{"v", "{dir}/.hidden.prb"}}},
       .posixOnly = true},
      {.name = "ListFileNamesTheSameFileFromInsideTheTargetDirectory",
       .files = probeFiles({{"one.prb", "data"}, {"names.lst", "m1\n"}, {"sub/names.lst", "elsewhere\n"}}),
       .args = withConfig({"x", "one.prb", "@names.lst", "sub/"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"x", "{dir}/one.prb", "-l{dir}/names.lst"}}}},
      {.name = "HelpAnywherePrintsUsageAndRunsNothing",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"v", "one.prb", "--help", "m1"}),
       .out = caseUsage,
       .err = banner + "\n",
       .calls = noCalls},
      {.name = "VersionAnywherePrintsTheVersionAndRunsNothing",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"--version", "v", "one.prb"}),
       .out = "varnox " VARNOX_VERSION "\nconfiguration: case.cfg\nlanguage file: case.lng\n" + confinementLine(),
       .err = banner,
       .calls = noCalls},
      {.name = "VersionSaysWhenTheConfigurationTurnsConfinementOff",
       .files = {{"case.cfg", probeConfig("CONFINEMENT off\n")}, {"case.lng", caseLanguage}},
       .args = withConfig({"--version"}),
       .out = "varnox " VARNOX_VERSION "\nconfiguration: case.cfg\nlanguage file: case.lng\n"
              "confinement: off, as the configuration says CONFINEMENT OFF\n",
       .err = banner,
       .calls = noCalls},
      {.name = "VersionIsShownEvenWithoutTheFiles",
       .args = {"--c", "nope.cfg", "--version"},
       .out = "varnox " VARNOX_VERSION "\nconfiguration: nope.cfg (could not be read)\n"
              "language file: none, as no configuration was read\n" +
              confinementLine(),
       .err = "varnox: nope.cfg -- No such file or directory (2)\n" + banner},
      {.name = "HelpWithoutALanguageFileShowsNoUsageAndFails",
       .args = {"--c", "nope.cfg", "--help"},
       .err = "varnox: nope.cfg -- No such file or directory (2)\n" + banner + "\n",
       .status = 2},
      {.name = "FileNamedLikeAnOptionIsWrittenWithItsDirectory",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = withConfig({"v", "one.prb", "./--help", "./--version"}),
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb", "./--help", "./--version"}}}},
  };
}

// The shipped German file: every line Varnox itself writes is German, the
// banner aside.
const std::string germanConfig =
    systemSection("LANGUAGEFILE " VARNOX_SOURCE_DIR "/data/varnox.de.LNG\n") + probeArchivers;

// The expected lines are spelled out in full, so rewording an entry these rows reach in
// data/varnox.de.LNG means changing them here too, down to the double spaces and the umlauts.
std::vector<E2ECase> germanCases() {
  // There is no case.lng here because germanConfig points at the language file in the source tree.
  // The entry out is a plain file on purpose: the target out/ then cannot be made, which brings up
  // the extraction refusal.
  const std::map<std::string, std::string> files = {
      {"case.cfg", germanConfig}, {"one.prb", "data"}, {"sp.prb", "SP"}, {"out", "a file"}};
  // In the first row *.prb gives one.prb, then sp.prb. On one.prb only v runs; e fails on the
  // target, a has no names and c has no text file. On sp.prb all four commands are refused, so one
  // call is recorded and the status is 2. In the break row PROBE_STARTED and whenExists must name
  // the same path, because the signal waits for that file instead of guessing at a delay. An
  // interrupted run ends with 1, not 2.
  return {
      {.name = "GermanFileLeavesNoEnglishLineOfVarnox",
       .files = files,
       .args = withConfig({"v", "e", "a", "c", "*.prb", "out/"}),
       .err = banner + "Archiv {dir}/one.prb wird bearbeitet mit PROBE\n" +
              "varnox: out/ -- Datei existiert bereits (35)\n" +
              "Aus {dir}/one.prb wurde nichts ausgepackt: das Zielverzeichnis out/ lässt sich nicht anlegen oder "
              "betreten.\n" +
              "Zu {dir}/one.prb wurde nichts hinzugefügt: die Dateien oder eine Listendatei angeben.\n" +
              "{dir}/one.prb hat keinen Kommentar erhalten: genau eine Textdatei mit dem Kommentar angeben.\n" +
              "Archiv {dir}/sp.prb wird bearbeitet mit SPARSE\n" + "`SPARSE' kennt `v' nicht.  Übersprungen.\n" +
              "`SPARSE' kennt `e' nicht.  Übersprungen.\n" + "`SPARSE' kennt `a' nicht.  Übersprungen.\n" +
              "`SPARSE' kennt `c' nicht.  Übersprungen.\n",
       .status = 2,
       .calls = {{{"v", "{dir}/one.prb"}}}},
      {.name = "GermanFileTellsOfAMistypedWord",
       .files = files,
       .args = withConfig({"q", "*.zzz"}),
       .err = banner + "q ist weder ein Befehlswort noch ein vorhandenes Archiv: nichts wurde getan.\n",
       .status = 2},
      {.name = "GermanFileTellsOfAWildcardWithoutMatch",
       .files = files,
       .args = withConfig({"v", "*.zzz"}),
       .err = banner + "Kein Archiv passt zu *.zzz: nichts wurde getan.\n",
       .status = 2},
      {.name = "GermanFileGivesTheBreakLine",
       .files = files,
       .args = withConfig({"v", "one.prb"}),
       .env = {{"PROBE_SLEEP_MS", "20000"}, {"PROBE_STARTED", "{dir}/started"}},
       .err = banner + "Archiv {dir}/one.prb wird bearbeitet mit PROBE\n\nUnterbrechung empfangen.  Abgebrochen.\n",
       .status = 1,
       .calls = noCalls,
       .signal = SignalPlan{.signal = SIGINT, .whenExists = "{dir}/started", .toGroup = true},
       .posixOnly = true},
  };
}

} // namespace

// Stands outside the unnamed namespace so that other sources can call it; the tables it joins are
// private to this one.
std::vector<E2ECase> honestCases() {
  std::vector<E2ECase> cases;
  // A new table has to be added to this list, or its rows are never returned. The elements of a
  // braced list are const, so each part is copied.
  for (auto part : {ownFailureCases(), argumentCases(), germanCases()})
    cases.insert(cases.end(), part.begin(), part.end());
  return cases;
}

} // namespace varnox::test
