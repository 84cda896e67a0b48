// SPDX-License-Identifier: MIT
// Hostile input, end to end: configuration and language files of garbage,
// messages full of format directives, names holding every byte, and special
// files named as the archive. Every case runs the real program under
// guarded() (hostile_guard.h): exact output and status, no hang, nothing
// changed outside the case's directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "e2e/e2e_texts.h"
#include "hostile/hostile_guard.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

namespace varnox::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::vector<std::string>> noCalls{};

std::string detected(std::string_view archive, std::string_view archiver) {
  return std::string(archive) + ": " + std::string(archiver) + "\n";
}

// ---- Garbage files -----------------------------------------------------------

struct Garbage {
  std::string name;
  std::function<std::string()> make;
};

// A line of 10 MB without a line feed, made of words, blanks, quotes,
// comment marks, escapes and format directives, so its 255-character pieces
// start anywhere in that mix.
std::string tenMegabyteLine() {
  constexpr std::string_view unit = "key %s%n\\x00 \"value\" ;'x\t%%\\";
  std::string line;
  line.reserve(10'000'000 + unit.size());
  while (line.size() < 10'000'000)
    line += unit;
  return line;
}

const std::vector<Garbage>& garbageKinds() {
  static const std::vector<Garbage> kinds = {
      {"RandomBytes", [] { return randomBytes(1 << 20, 20240611); }},
      {"NulBytes", [] { return std::string(1 << 20, '\0'); }},
      {"TenMegabyteLine", tenMegabyteLine},
  };
  return kinds;
}

// `garbage`, then a line feed and `valid` (expanded), as the file `relative`.
std::function<void(const CaseDir&)> garbageFile(std::string relative, const Garbage& garbage, std::string valid = {}) {
  return [relative, make = garbage.make, valid](const CaseDir& where) {
    writeFile(where / relative, {make(), valid.empty() ? "" : "\n", where.expand(valid)});
  };
}

std::vector<E2ECase> garbageCases() {
  std::vector<E2ECase> cases;
  for (const Garbage& garbage : garbageKinds()) {
    // A copied binary reads the garbage as its default configuration.
    cases.push_back({.name = "ConfigurationOf" + garbage.name + "DefinesNoArchiver",
                     .files = {{"varnox.LNG", caseLanguage}, {"one.prb", "data"}},
                     .args = {"v", "one.prb"},
                     .err = banner + detected("{dir}/one.prb", "") + "`' does not support `v'  Skipped.\n",
                     .status = 2,
                     .calls = noCalls,
                     .ownBinary = true,
                     .setup = garbageFile("varnox.CFG", garbage)});
    cases.push_back({.name = garbage.name + "BeforeAConfigurationAreSkippedLineByLine",
                     .files = {{"case.lng", caseLanguage}, {"one.prb", "data"}},
                     .args = withConfig({"v", "one.prb"}),
                     .err = banner + detected("{dir}/one.prb", "PROBE"),
                     .calls = {{{"v", "{dir}/one.prb"}}},
                     .setup = garbageFile("case.cfg", garbage, probeConfig())});
    // Without command words "v" is the archive, which does not exist: nothing runs.
    cases.push_back({.name = "LanguageFileOf" + garbage.name + "DefinesNoMessage",
                     .files = {{"case.cfg", probeConfig()}, {"one.prb", "data"}},
                     .args = withConfig({"v", "one.prb"}),
                     .err = banner + "v is neither a command word nor an existing archive: nothing was done.\n",
                     .status = 2,
                     .calls = noCalls,
                     .setup = garbageFile("case.lng", garbage)});
    cases.push_back({.name = garbage.name + "BeforeTheMessagesAreSkippedLineByLine",
                     .files = {{"case.cfg", probeConfig()}, {"one.prb", "data"}},
                     .args = withConfig({"v", "one.prb"}),
                     .err = banner + detected("{dir}/one.prb", "PROBE"),
                     .calls = {{{"v", "{dir}/one.prb"}}},
                     .setup = garbageFile("case.lng", garbage, caseLanguage)});
  }
  return cases;
}

// probeConfig() and then 100,000 sections S00000 to S99999, each identified
// by its own name as the archive's first bytes.
void writeManySections(const CaseDir& where) {
  std::string sections;
  sections.reserve(100'000 * 96);
  char hex[16];
  for (int i = 0; i < 100'000; ++i) {
    const std::string name = std::to_string(100'000 + i).replace(0, 1, "S");
    for (std::size_t k = 0; k < name.size(); ++k)
      std::snprintf(hex + 2 * k, 3, "%02X", static_cast<unsigned char>(name[k]));
    sections +=
        "ARCHIVER " + name + "\nIDENT 0," + hex + "\nVIEW " VARNOX_PROBE_PATH " v %a " + name + "\nEND ARCHIVER\n";
  }
  writeFile(where / "case.cfg", {where.expand(probeConfig()), sections});
}

std::vector<E2ECase> sizeCases() {
  return {
      {.name = "HundredThousandArchiverSectionsAreAllRead",
       .files = {{"case.lng", caseLanguage}, {"one.prb", "S31337 and more"}, {"two.prb", "matches none"}},
       .args = withConfig({"v", "*.prb"}),
       .err = banner + detected("{dir}/one.prb", "S31337") + detected("{dir}/two.prb", "PROBE"),
       .calls = {{{"v", "{dir}/one.prb", "S31337"}, {"v", "{dir}/two.prb"}}},
       .setup = writeManySections},
  };
}

// ---- Messages that look like printf formats ------------------------------------

// Defined first, so they win over caseLanguage's own lines.
const std::string formatLanguage = R"(ARCDETECTED "%n%x %s%s%s%s %d%p%%%"
USAGE.0 1
USAGE.1 "%s%s%s%s|%n|%x|%99999999s|%\n"
SWAPTODIR "%s%s%n%s\n"
SWAPTOEMS "%s%n\n"
TESTINGWITHALTTESTER "%n%s%s%s\n"
FILEPASSEDALTTEST "%s%s%x%n\n"
WARN_ALTTESTERERROR "%s%n%x%%\n"
)" + caseLanguage;

std::map<std::string, std::string> formatFiles(std::string_view settings) {
  return {{"case.cfg", probeConfig(settings)}, {"case.lng", formatLanguage}, {"one.prb", "data"}};
}

const std::string testerSettings = "ALTERNATETESTERTEMPORARYDIRECTORY scan\nALTERNATETESTERCOMMAND ";

std::vector<E2ECase> formatCases() {
  const std::string announced = banner + "%n%x {dir}/one.prbPROBE %d%p%%\n";
  const std::vector<std::vector<std::string>> testRuns = {
      {"v", "{dir}/one.prb"}, {"t", "{dir}/one.prb"}, {"x", "{dir}/one.prb"}, {"tester"}};
  return {
      {.name = "FormatDirectivesInUsageAndSwapMessagesAreCopied",
       .files = formatFiles("SWAPTODIR sw\nSWAPTOEMS\n"),
       .args = withConfig({}),
       .out = "varnox|%n|%x|%99999999s|%\n",
       .err = banner + "sw%n\n%n\n\n"},
      {.name = "FormatDirectivesInAnnouncementsAreCopied",
       .files = formatFiles(testerSettings + "{probe} tester\n"),
       .args = withConfig({"v", "t", "one.prb"}),
       .err = announced + "\n%n{dir}/one.prb\n\n{dir}/one.prb%x%n\n",
       .calls = testRuns},
      {.name = "WarningFullOfDirectivesIsWrittenAsItStands",
       .files = formatFiles(testerSettings + "/usr/bin/env PROBE_EXIT=1 {probe} tester\n"),
       .args = withConfig({"v", "t", "one.prb"}),
       .err = announced + "\n%n{dir}/one.prb\n\n%s%n%x%%\n",
       .status = 1,
       .calls = testRuns},
  };
}

// ---- Names holding every byte ------------------------------------------------------

// Both archives (content `content`) given through a wildcard, each name also
// a file argument, the argument of every byte, and a list file.
E2ECase everyByteCase(std::string name, std::string_view content, std::string_view archiver, bool listFile) {
  const std::vector<std::string> names = everyByteNames();
  E2ECase c{.name = std::move(name),
            .files =
                probeFiles({{"arcs/" + names[0], std::string(content)}, {"arcs/" + names[1], std::string(content)}}),
            .args = withConfig({"v", "arcs/*", names[0], names[1], everyByteArgument(), "@" + names[1]}),
            .err = banner};
  std::vector<std::vector<std::string>> calls;
  for (const std::string& archive : names) {
    c.err += detected("{dir}/arcs/" + archive, archiver);
    calls.push_back({"v", "{dir}/arcs/" + archive, names[0], names[1], everyByteArgument()});
    if (listFile)
      calls.back().push_back("-l{dir}/" + names[1]);
  }
  c.calls = calls;
  return c;
}

std::vector<E2ECase> nameCases() {
  return {everyByteCase("EveryByteInArchiveAndFileNamesReachesTheArchiverExactly", "data", "PROBE", true),
          everyByteCase("EveryByteInArchiveAndFileNamesReachesTheShellArchiverExactly", "RED", "REDIRECT", false)};
}

// ---- Special files named as the archive ----------------------------------------------

std::function<void(const CaseDir&)> links(std::vector<std::pair<std::string, std::string>> pairs) {
  return [pairs](const CaseDir& where) {
    for (const auto& [name, target] : pairs)
      fs::create_symlink(target, where / name);
  };
}

void makeFifo(const CaseDir& where) { ASSERT_EQ(::mkfifo((where / "pipe.prb").c_str(), 0600), 0); }

// An archive that is not a regular file is not found: it is passed on as
// typed, identified by its extension or as empty, and never read through.
E2ECase passedAsTyped(std::string name, std::string archive, std::function<void(const CaseDir&)> setup,
                      std::map<std::string, std::string> files = {}) {
  return {.name = std::move(name),
          .files = probeFiles(std::move(files)),
          .args = withConfig({"v", archive}),
          .err = banner + detected(archive, "PROBE"),
          .calls = {{{"v", archive}}},
          .setup = std::move(setup)};
}

std::vector<E2ECase> specialFileCases() {
  return {
      passedAsTyped("DirectoryNamedAsArchiveIsPassedAsTyped", "dir.prb", {}, {{"dir.prb/", ""}}),
      passedAsTyped("FifoNamedAsArchiveIsNeverWaitedFor", "pipe.prb", makeFifo),
      passedAsTyped("EndlessDeviceNamedAsArchiveIsNeverReadThrough", "/dev/zero", {}),
      passedAsTyped("DanglingLinkNamedAsArchiveIsPassedAsTyped", "gone.prb", links({{"gone.prb", "nowhere"}})),
      passedAsTyped("LinkLoopNamedAsArchiveIsPassedAsTyped", "loop.prb", links({{"loop.prb", "loop.prb"}})),
      {.name = "WildcardFindsOnlyRegularFilesAmongSpecialOnes",
       .files = probeFiles({{"dir.prb/", ""}, {"real.prb", "data"}, {".hidden.prb", "data"}}),
       .args = withConfig({"v", "*.prb"}),
       .err = banner + detected("{dir}/real.prb", "PROBE"),
       .calls = {{{"v", "{dir}/real.prb"}}},
       .setup =
           [](const CaseDir& where) {
             makeFifo(where);
             links({{"gone.prb", "nowhere"}, {"loop.prb", "loop.prb"}, {"zero.prb", "/dev/zero"}})(where);
           }},
      {.name = "DirectoryNamedAsConfigurationIsReported",
       .files = probeFiles({{"dir.cfg/", ""}, {"one.prb", "data"}}),
       .args = {"--c", "dir.cfg", "v", "one.prb"},
       .err = "varnox: dir.cfg -- No such file or directory (2)\n" + banner +
              "v is neither a command word nor an existing archive: nothing was done.\n",
       .status = 2,
       .calls = noCalls},
  };
}

std::vector<E2ECase> hostileCases() {
  std::vector<E2ECase> cases;
  for (auto part : {garbageCases(), sizeCases(), formatCases(), nameCases(), specialFileCases()})
    cases.insert(cases.end(), part.begin(), part.end());
  return cases;
}

class HostileInput : public ::testing::TestWithParam<E2ECase> {};

TEST_P(HostileInput, EndsCleanlyWithExactOutputAndTouchesNothingOutside) { runGuarded(GetParam()); }

std::string caseName(const ::testing::TestParamInfo<E2ECase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(hostileCases()), caseName);

// A configuration given as a pipe, as a shell's process substitution gives
// it, holds text like any file: it is read, or refused with an error line
// that names it. Taken as empty without a word, every archiver the user
// configured would be missing and nothing would say why.
TEST(HostilePipes, ConfigurationFromAPipeIsReadOrRefusedNeverTakenAsEmpty) {
  const auto bash = findTool("bash");
  if (!bash)
    GTEST_SKIP() << "bash is not installed";
  const TempDir dir;
  const CaseDir where(dir / "case", dir / "probe.log");
  fs::create_directory(where.dir());
  where.write("case.cfg", probeConfig());
  where.write("case.lng", caseLanguage);
  where.write("one.prb", "data");
  EnvChanges env = {{"PROBE_LOG", where.log().string()}};
  const InheritedProbeTargets probeTargets(env);
  const ChildResult result =
      runChild({"bash", "-c", "exec \"$0\" --c <(cat case.cfg) v one.prb", VARNOX_BINARY_PATH}, *bash,
               {.cwd = where.dir(), .envChanges = env, .timeout = std::chrono::seconds(20)});
  const bool read =
      result.err == banner + where.expand(detected("{dir}/one.prb", "PROBE")) && where.probeRuns().size() == 1;
  const bool refused = result.err.find(" -- ") != std::string::npos && result.err.find("/dev/fd/") != std::string::npos;
  EXPECT_TRUE(read || refused) << "the configuration from a pipe was taken as empty without a word:\n" << result.err;
}

} // namespace
} // namespace varnox::test
