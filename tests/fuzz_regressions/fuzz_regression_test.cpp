// SPDX-License-Identifier: MIT
// Faults the fuzz targets found, each run where it did harm: through a real
// /bin/sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/template_expansion.h"
#include "exec/command_line.h"
#include "support/child_process.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

using Words = std::vector<std::string>;

// fuzz_template: a file argument of digits alone, standing right before a
// redirection of the template, was read by the shell as the descriptor to
// redirect ("2>out.txt"): the archiver lost the argument, and the value chose
// what the shell redirected.
TEST(ShellTextRegression, DigitsOnlyValueBeforeARedirectionStaysAnArgument) {
  const std::string probe = VARNOX_PROBE_PATH;
  struct Case {
    const char* redirection;
    const char* value;
  };
  const Case cases[] = {{">out.txt", "1"}, {">out.txt", "2"}, {">>out.txt", "10"}, {"<in.txt", "0"}, {">&2", "1"}};
  for (const Case& c : cases) {
    test::TempDir dir;
    dir.write("in.txt", "input\n");
    const std::vector<std::string> files{"first", c.value};
    const TemplateValues values{"", files, "", ""};
    const std::string line = expandTemplate(probe + " %f" + c.redirection, values).shellText();
    SCOPED_TRACE(line);
    const test::ChildResult result =
        test::runChild({"sh", "-c", line}, "/bin/sh", dir.path(),
                       {{"PROBE_LOG", (dir / "probe.log").string()}, {"PROBE_STDOUT", "listed\n"}});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<test::ProbeRecord> records = test::readProbeLog(dir / "probe.log");
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].args, (Words{probe, "first", c.value}));
    if (std::string(c.redirection).find("out.txt") != std::string::npos) {
      EXPECT_EQ(dir.read("out.txt"), "listed\n") << "the standard output was not the stream redirected";
    }
  }
}

// fuzz_template: a value inside a command substitution within double quotes
// was escaped for the double quotes, but the shell reads the command inside
// "$(...)" unquoted: an archive named "a;touch canary;b" ran touch.
TEST(ShellTextRegression, ValueInsideCommandSubstitutionInDoubleQuotesStaysOneArgument) {
  const std::string probe = VARNOX_PROBE_PATH;
  const std::string hostile[] = {"a;touch canary;b",         "$(touch canary)",       "x y", "it's",
                                 "\\\"; touch canary; \\\"", "a) ; touch canary ; (b"};
  for (const std::string& archive : hostile) {
    test::TempDir dir;
    const TemplateValues values{archive, {}, "", ""};
    const std::string line =
        expandTemplate(probe + " \"$(printf '%s' %a)\" \"$( (printf '%s' \"%a\") )\" >out.txt", values).shellText();
    SCOPED_TRACE(line);
    const test::ChildResult result =
        test::runChild({"sh", "-c", line}, "/bin/sh", dir.path(), {{"PROBE_LOG", (dir / "probe.log").string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<test::ProbeRecord> records = test::readProbeLog(dir / "probe.log");
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].args, (Words{probe, archive, archive}));
    EXPECT_FALSE(std::filesystem::exists(dir / "canary")) << "the shell ran a command from the value";
  }
}

// fuzz_template: a dollar sign of the template right before a value joined the
// value's first bytes: in "$%a" an archive named "(touch canary)" became a
// command substitution, and one named "HOME" a parameter. Likewise "~%a"
// with a value "root" named a home directory, and "<<%f" with a file
// argument "-" became the operator "<<-".
TEST(ShellTextRegression, TemplateCharacterBeforeAValueDoesNotJoinIt) {
  const std::string probe = VARNOX_PROBE_PATH;
  struct Case {
    const char* commandTemplate;
    const char* value;
    Words expected;
  };
  const Case cases[] = {
      {" \"$%a\"", "(touch canary)", {"$(touch canary)"}},
      {" $%a", "(touch canary)", {"$(touch canary)"}},
      {" a$%a", "HOME", {"a$HOME"}},
      {" \"$%a\"", "{HOME}", {"${HOME}"}},
      {" $%a", "'x'", {"$'x'"}},
      {" ~%a", "root", {"~root"}},
      {" x=~%a", "root", {"x=~root"}},
      {" \"~%a\"", "root", {"~root"}},
      {" <<%f", "-", {}}, // an archive name is given as "./-"; a file argument as typed
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::vector<std::string> files{c.value};
    const TemplateValues values{c.value, files, "", ""};
    const std::string line = expandTemplate(probe + c.commandTemplate, values).shellText();
    SCOPED_TRACE(line);
    const test::ChildResult result = test::runChild({"sh", "-c", line}, "/bin/sh", dir.path(),
                                                    {{"PROBE_LOG", (dir / "probe.log").string()}, {"HOME", "/home"}});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<test::ProbeRecord> records = test::readProbeLog(dir / "probe.log");
    ASSERT_EQ(records.size(), 1U);
    Words expected{probe};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(records[0].args, expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "canary")) << "the shell ran a command from the value";
  }
}

} // namespace
} // namespace varnox
