// SPDX-License-Identifier: MIT
// Hostile volume, end to end: arguments as long as the system lets through,
// command lines longer than it can pass on, 100,000 file arguments and
// 10,000 archives through one wildcard. The cases are built when their test
// runs, so registering the suite costs nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "e2e/e2e_texts.h"
#include "hostile/hostile_guard.h"

namespace varnox::test {
namespace {

namespace fs = std::filesystem;

// The longest single argument Linux passes to a program (MAX_ARG_STRLEN,
// 32 pages, less the terminating NUL); one byte more and varnox itself could
// not be started. Every byte but NUL, cycling, so nothing in it is special.
std::string longestArgument() {
  std::string text(32 * 4096 - 1, '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(1 + i % 255);
  return text;
}

std::vector<std::string> manyFileArguments() {
  std::vector<std::string> names(100'000);
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = "f" + std::to_string(100'000 + i).substr(1);
  return names;
}

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

void runAll(const std::vector<E2ECase>& cases) {
  for (const E2ECase& c : cases) {
    SCOPED_TRACE(c.name);
    runGuarded(c);
  }
}

TEST(HostileVolume, LongestArgumentReachesTheArchiverWholeOrIsRefusedOnTheShellPath) {
  const std::string arg = longestArgument();
  runAll({
      {.name = "direct",
       .files = probeFiles({{"one.prb", "data"}}),
       .args = {"--c", "case.cfg", "v", "one.prb", arg},
       .err = banner + "{dir}/one.prb: PROBE\n",
       .calls = {{{"v", "{dir}/one.prb", arg}}}},
      // Quoted into the one text for "sh -c", it is longer than one argument may be.
      {.name = "through the shell",
       .files = probeFiles({{"red.prb", "RED"}}),
       .args = {"--c", "case.cfg", "v", "red.prb", arg},
       .err = banner + "{dir}/red.prb: REDIRECT\nvarnox: /bin/sh -- Arg list too big (20)\n",
       .status = 255,
       .calls = std::vector<std::vector<std::string>>{}},
  });
}

// Templates that multiply their values past what the system passes to a child.
const std::string bigConfig = systemSection("LANGUAGEFILE case.lng\n") + R"(
ARCHIVER BIG
IDENT 0,
VIEW {probe} v %a%a%a%a%a%a%a%a
ADD {probe} a %a%a%a%a%a%a%a%a >out.txt
TEST {probe} t %f %f %f %f %f %f %f %f %f %f %f %f
DELETE {probe} d %a
END ARCHIVER
)";

TEST(HostileVolume, CommandLineTooLongForTheSystemIsRefusedWithAnErrorLineAndTheRunGoesOn) {
  const std::string name = std::string(32 * 4096 - 1, 'n');
  const std::map<std::string, std::string> files = {{"case.cfg", bigConfig}, {"case.lng", caseLanguage}};
  std::map<std::string, std::string> withOneArchive = files;
  withOneArchive.emplace("one.prb", "data");
  const std::string refused = "varnox: {probe} -- Arg list too big (20)\n";
  runAll({
      {.name = "one word of 1 MB, then a command that fits",
       .files = files,
       .args = {"--c", "case.cfg", "v", "d", name},
       .err = banner + name + ": BIG\n" + refused,
       .status = 255,
       .calls = {{{"d", name}}}},
      {.name = "one word of 1 MB through the shell",
       .files = files,
       .args = {"--c", "case.cfg", "a", name, "m1"},
       .err = banner + name + ": BIG\nvarnox: /bin/sh -- Arg list too big (20)\n",
       .status = 255,
       .calls = std::vector<std::vector<std::string>>{}},
      {.name = "1.2 million words",
       .files = withOneArchive,
       .args = concat({"--c", "case.cfg", "t", "d", "one.prb"}, manyFileArguments()),
       .err = banner + "{dir}/one.prb: BIG\n" + refused + "\n",
       .status = 255,
       .calls = {{{"d", "{dir}/one.prb"}}}},
  });
}

TEST(HostileVolume, HundredThousandFileArgumentsReachTheArchiverInOrder) {
  const std::vector<std::string> names = manyFileArguments();
  runGuarded({.name = "many file arguments",
              .files = probeFiles({{"one.prb", "data"}}),
              .args = concat({"--c", "case.cfg", "v", "one.prb"}, names),
              .err = banner + "{dir}/one.prb: PROBE\n",
              .calls = {{concat({"v", "{dir}/one.prb"}, names)}}});
}

// a0.prb to a9999.prb, written in shuffled order; every thousandth is a PROBE
// archive, the others SPARSE ones, which have no view command.
void writeManyArchives(const CaseDir& where) {
  std::vector<int> numbers(10'000);
  std::iota(numbers.begin(), numbers.end(), 0);
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
  for (const int i : numbers)
    writeFile(where / ("a" + std::to_string(i) + ".prb"), {i % 1000 == 0 ? "data" : "SP"});
}

TEST(HostileVolume, TenThousandArchivesThroughOneWildcardAreWorkedOnInNameOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 10'000; ++i)
    names.push_back("a" + std::to_string(i) + ".prb");
  std::sort(names.begin(), names.end()); // bytes: a10.prb comes before a2.prb
  std::string err = banner;
  std::vector<std::vector<std::string>> calls;
  for (const std::string& name : names) {
    const bool probe = std::stoi(name.substr(1)) % 1000 == 0;
    err += "{dir}/" + name + (probe ? ": PROBE\n" : ": SPARSE\n`SPARSE' does not support `v'  Skipped.\n");
    // The last archive is a SPARSE one, and its unsupported view is the last failure.
    if (probe)
      calls.push_back({"v", "{dir}/" + name});
  }
  runGuarded({.name = "many archives",
              .files = probeFiles({{"dir.prb/", ""}, {".hidden.prb", "data"}, {"a.txt", "data"}}),
              .args = {"--c", "case.cfg", "v", "*.prb"},
              .err = err,
              .status = 2,
              .calls = calls,
              .setup = writeManyArchives});
}

} // namespace
} // namespace varnox::test
