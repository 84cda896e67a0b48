// SPDX-License-Identifier: MIT
// Configuration and language texts shared by the end-to-end cases.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_case.h"
#include "platform/platform.h"

namespace varnox::test {

// The language of the cases: one-letter command words, "@" for list files,
// and short announcements that are easy to read in an expectation.
inline const std::string caseLanguage = R"(; language file of the end-to-end cases
CMD_ADD a
CMD_EXTRACT x
CMD_VIEW v
CMD_DELETE d
CMD_ADDCOMMENT c
CMD_FRESHEN f
CMD_UPDATE u
CMD_TEST t
READLISTFILE @
ARCDETECTED %s: %s
USAGE.0 1
USAGE.1 "usage: %s command archive\n"
SWAPTODIR "swapping to %s\n"
SWAPTOEMS "swapping to EMS\n"
SWAPTOXMS "swapping to XMS\n"
SWAPTOINT15 "swapping through INT 15h\n"
)";

// The usage text of caseLanguage for the program name "varnox".
inline const std::string caseUsage = "usage: varnox command archive\n";

// The last line of --version when the configuration leaves confinement on:
// active wherever this kernel offers Landlock, else why not.
inline std::string confinementLine() {
  const std::string state = platform::confinementState();
  return "confinement: " + (state.starts_with("not available") ? state : "active, " + state) + "\n";
}

// A system section holding `settings` (one per line, each ending in "\n").
inline std::string systemSection(std::string_view settings) {
  return "SYSTEM SECTION\n" + std::string(settings) + "END SYSTEM SECTION\n";
}

// A template running `command` with PROBE_EXIT set to `status`: through
// /usr/bin/env on POSIX, through cmd's set on Windows (the redirection of
// the probe's silent error stream makes it a line for cmd).
inline std::string exitingWith(int status, std::string_view command) {
  const std::string code = std::to_string(status);
  if (posixPlatform())
    return "/usr/bin/env PROBE_EXIT=" + code + " " + std::string(command);
  return "set PROBE_EXIT=" + code + "&& " + std::string(command) + " 2>&1";
}

// Archivers driving the probe. The archive's first bytes choose the section:
// anything else is PROBE (also new archives named *.prb).
inline const std::string probeArchivers = R"(
ARCHIVER PROBE
EXTENSION prb
IDENT 0,
LISTPREFIX -l
ADD {probe} a %a %f %l
EXTRACT {probe} x %a %f %l
VIEW {probe} v %a %f %l
DELETE {probe} d %a %f
ADDCOMMENT {probe} c %a
FRESHEN {probe} f %a %f
UPDATE {probe} u %a %f
TEST {probe} t %a %f
END ARCHIVER

; "SP": a test command and nothing else
ARCHIVER SPARSE
IDENT 0,5350
TEST {probe} t %a
END ARCHIVER

; "FAIL": view ends with 3, delete with 5
ARCHIVER FAILING
IDENT 0,4641494C
VIEW )" + exitingWith(3, "{probe} v %a %f") +
                                          R"(
DELETE )" + exitingWith(5, "{probe} d %a %f") +
                                          R"(
EXTRACT {probe} x %a %f
TEST {probe} t %a %f
END ARCHIVER

; "MISS": programs that cannot be started
ARCHIVER MISSING
IDENT 0,4D495353
VIEW nosuchprog v %a
DELETE {dir}/not-executable d %a
TEST {probe} t %a
END ARCHIVER

; "RED": a template that redirects, so it runs through the shell
ARCHIVER REDIRECT
IDENT 0,524544
VIEW {probe} v %a %f 2>&1
END ARCHIVER
)";

// The configuration of the probe cases, with extra system settings.
inline std::string probeConfig(std::string_view settings = {}) {
  return systemSection("LANGUAGEFILE case.lng\n" + std::string(settings)) + probeArchivers;
}

// The files of a probe case: probeConfig() and caseLanguage, with `more`
// added (name to content).
inline std::map<std::string, std::string> probeFiles(std::map<std::string, std::string> more = {}) {
  more.emplace("case.cfg", probeConfig());
  more.emplace("case.lng", caseLanguage);
  return more;
}

// "--c case.cfg" and then `args`.
inline std::vector<std::string> withConfig(std::vector<std::string> args) {
  args.insert(args.begin(), {"--c", "case.cfg"});
  return args;
}

// zip and unzip, quiet where they would print dates or counts, with
// `testTemplate` as the TEST template. The ARJ section comes first and drives
// the probe, so a zip named *.arj shows whether the signature or the
// extension chose.
inline std::string zipConfig(std::string_view testTemplate = "unzip -tqq %a %f") {
  return systemSection("LANGUAGEFILE case.lng\n") + R"(
ARCHIVER ARJ
EXTENSION arj
IDENT 0,60EA
VIEW {probe} v %a
END ARCHIVER

ARCHIVER ZIP
EXTENSION zip
IDENT 0,504B0304
LISTPREFIX -@<
ADD zip -q -r %a %f %l
EXTRACT unzip -qq -o %a %f
VIEW unzip -Z1 %a %f
DELETE zip -q -d %a %f %l
TEST )" + std::string(testTemplate) +
         "\nEND ARCHIVER\n";
}

} // namespace varnox::test
