// SPDX-License-Identifier: MIT
// A child ended by a signal, end to end: the program's exit status is 128
// plus the signal's number, with no line of its own, directly and behind a
// redirection, for an archiver and for the alternate tester; a later command
// that succeeds does not hide it. The archiver's own interrupt signal is not
// the program's: no break line, and the run goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "e2e/e2e_texts.h"
#include "hostile/hostile_guard.h"

namespace varnox::test {
namespace {

// /usr/bin/env runs the probe in its own process, which the signal then ends.
const std::string killingConfig = systemSection("LANGUAGEFILE case.lng\n"
                                                "ALTERNATETESTERTEMPORARYDIRECTORY scan\n"
                                                "ALTERNATETESTERCOMMAND /usr/bin/env PROBE_SIGNAL=9 {probe} tester\n") +
                                  R"(
ARCHIVER KILLED
IDENT 0,
VIEW /usr/bin/env PROBE_SIGNAL=9 {probe} v %a
DELETE /usr/bin/env PROBE_SIGNAL=15 {probe} d %a
ADD /usr/bin/env PROBE_SIGNAL=9 {probe} a %a >out.txt
FRESHEN /usr/bin/env PROBE_SIGNAL=15 {probe} f %a >out.txt
EXTRACT {probe} x %a
UPDATE {probe} u %a
END ARCHIVER
)";

// caseLanguage with the tester's messages; the plain run has no tester.
const std::string killingLanguage = caseLanguage + "TESTINGWITHALTTESTER \"testing %s\\n\"\n"
                                                   "WARN_ALTTESTERERROR \"tester warned\\n\"\n"
                                                   "FILEPASSEDALTTEST \"%s passed\\n\"\n";

// The arguments are `words`, the archive and, for an add, a file to add (an
// add of nothing is refused before the archiver runs).
E2ECase killing(std::string name, std::vector<std::string> words, int status,
                std::vector<std::vector<std::string>> calls, std::string after = {}) {
  std::vector<std::string> args = {"--c", "case.cfg"};
  args.insert(args.end(), words.begin(), words.end());
  args.push_back("one.prb");
  if (words.front() == "a")
    args.push_back("new.txt");
  return {
      .name = std::move(name),
      .files = {{"case.cfg", killingConfig}, {"case.lng", killingLanguage}, {"one.prb", "data"}, {"new.txt", "text"}},
      .args = args,
      .err = banner + "{dir}/one.prb: KILLED\n" + after,
      .status = status,
      .calls = calls};
}

// The case with the view command ended by `signal` instead.
E2ECase viewEndedBy(int signal, E2ECase c) {
  std::string& config = c.files["case.cfg"];
  const std::string view = "VIEW /usr/bin/env PROBE_SIGNAL=9 ";
  config.replace(config.find(view), view.size(), "VIEW /usr/bin/env PROBE_SIGNAL=" + std::to_string(signal) + " ");
  return c;
}

TEST(ChildSignal, ChildEndedBySignalGivesStatus128PlusItsNumber) {
  const std::vector<std::string> a = {"{dir}/one.prb"};
  const auto run = [&](std::string word) { return std::vector<std::string>{word, a[0]}; };
  const E2ECase cases[] = {
      killing("SIGKILL", {"v"}, 137, {run("v")}),
      killing("SIGTERM", {"d"}, 143, {run("d")}),
      // The shell (dash, Debian's /bin/sh) reports the signal in its own line.
      killing("SIGKILL behind a redirection", {"a"}, 137, {run("a")}, "Killed\n"),
      killing("SIGTERM behind a redirection", {"f"}, 143, {run("f")}, "Terminated\n"),
      killing("a later success keeps the status", {"v", "u"}, 137, {run("v"), run("u")}),
      viewEndedBy(SIGINT, killing("SIGINT, then a later command", {"v", "u"}, 130, {run("v"), run("u")})),
  };
  for (const E2ECase& c : cases) {
    SCOPED_TRACE(c.name);
    runGuarded(c);
  }
}

TEST(ChildSignal, TesterEndedBySignalWarnsAndGivesStatus128PlusItsNumber) {
  // Extraction and the archiver's own test succeed; the tester is killed.
  std::string config = killingConfig;
  config.insert(config.find("END ARCHIVER"), "TEST {probe} t %a\n");
  E2ECase c = killing("tester", {"t"}, 137, {{"t", "{dir}/one.prb"}, {"x", "{dir}/one.prb"}, {"tester"}},
                      "\ntesting {dir}/one.prb\n\ntester warned\n");
  c.files["case.cfg"] = config;
  runGuarded(c);
}

} // namespace
} // namespace varnox::test
