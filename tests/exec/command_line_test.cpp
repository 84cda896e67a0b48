// SPDX-License-Identifier: MIT
#include "exec/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/child_process.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string probe = VARNOX_PROBE_PATH;

// One segment of a line: template text, a value, or the break between the
// values of a list.
struct Piece {
  enum Kind { Text, Value, Break } kind;
  std::string content;
};
Piece text(std::string content) { return {Piece::Text, std::move(content)}; }
Piece value(std::string content) { return {Piece::Value, std::move(content)}; }
const Piece listBreak{Piece::Break, {}};

CommandLine build(const std::vector<Piece>& pieces) {
  CommandLine line;
  for (const Piece& piece : pieces) {
    if (piece.kind == Piece::Text)
      line.appendText(piece.content);
    else if (piece.kind == Piece::Value)
      line.appendValue(piece.content);
    else
      line.appendBreak();
  }
  return line;
}

std::string describe(const std::vector<Piece>& pieces) {
  std::string result;
  for (const Piece& piece : pieces)
    result += piece.kind == Piece::Text    ? "T[" + piece.content + "]"
              : piece.kind == Piece::Value ? "V[" + piece.content + "]"
                                           : std::string("|");
  return result;
}

struct WordsCase {
  std::vector<Piece> pieces;
  Words expected;
};

TEST(CommandLine, WordsSplitTemplateTextAtSpacesOnlyAndKeepValuesWhole) {
  const WordsCase cases[] = {
      {{text("prog  a   b")}, {"prog", "a", "b"}},
      {{text("   prog a  ")}, {"prog", "a"}},
      {{text("prog a\tb")}, {"prog", "a\tb"}}, // a tab is part of a word
      {{text("prog a\nb\rc\vd")}, {"prog", "a\nb\rc\vd"}},
      {{text("prog")}, {"prog"}},
      {{text("    ")}, {}},
      {{}, {}},
      // Quote characters neither join nor split words; they stay where they stand.
      {{text("prog \"a b\" 'c d'")}, {"prog", "\"a", "b\"", "'c", "d'"}},
      {{text("prog \"\" ''")}, {"prog", "\"\"", "''"}},
      // A value stays one word, spaces, quotes and all, and joins the text around it.
      {{text("prog "), value("my file.zip")}, {"prog", "my file.zip"}},
      {{text("prog -o"), value("a b"), text(".bak x")}, {"prog", "-oa b.bak", "x"}},
      {{text("prog "), value("  ")}, {"prog", "  "}},
      {{text("prog "), value("it's \"q\"\t> x")}, {"prog", "it's \"q\"\t> x"}},
      {{text("prog "), value("a"), value(" b")}, {"prog", "a b"}},
      // A list: every value its own word, the first joins the text before, the last the text after.
      {{text("prog "), value("a b"), listBreak, value("c"), text(" end")}, {"prog", "a b", "c", "end"}},
      {{text("prog x"), value("f1"), listBreak, value("f2"), text("y")}, {"prog", "xf1", "f2y"}},
      // An empty value standing alone is no word; joined to text it adds nothing.
      {{text("prog "), value(""), text(" x")}, {"prog", "x"}},
      {{text("prog "), value(""), listBreak, value(""), text(" ")}, {"prog"}},
      {{text("prog -o"), value("")}, {"prog", "-o"}},
      {{value(""), text(" prog")}, {"prog"}},
  };
  for (const WordsCase& c : cases)
    EXPECT_EQ(build(c.pieces).words(), c.expected) << describe(c.pieces);
}

TEST(CommandLine, TextIsThePlainExpansionWithASpaceForEachBreak) {
  const CommandLine line =
      build({text("prog \"x\" "), value("a b"), listBreak, value(""), listBreak, value("c'd"), text(" > out")});
  EXPECT_EQ(line.text(), "prog \"x\" a b  c'd > out");
}

struct RedirectCase {
  std::vector<Piece> pieces;
  bool expected;
};

TEST(CommandLine, RedirectsOnlyForAngleBracketsOfTheTemplateOutsideQuotes) {
  const RedirectCase cases[] = {
      {{text("prog a > out")}, true},
      {{text("prog>out")}, true},
      {{text("prog < in")}, true},
      {{text("prog \"a > b\"")}, false},
      {{text("prog 'a < b'")}, false},
      {{text("prog '>' x")}, false},
      // One flag for both quote characters: the apostrophe closes the double-quoted stretch.
      {{text("prog \"it's > x\"")}, true},
      {{text("prog 'say \"hi' > x")}, false},
      {{text("prog \"a\" > x")}, true},
      {{text("prog a | more")}, false},
      {{text("prog |")}, false},
      {{text("prog a")}, false},
      // A list-file prefix comes from the configuration: its "<" counts.
      {{text("zip %a -@<"), value("names.lst")}, true},
      // Values never count, and never open or close a quoted stretch.
      {{text("prog "), value("a>b")}, false},
      {{text("prog "), value("<"), listBreak, value(">")}, false},
      {{text("prog "), value("\""), text(" > out")}, true},
      {{text("prog "), value("'"), text(" > out")}, true},
      {{text("prog \""), value("\""), text(" > x\"")}, false},
      // The quoted stretch runs across values.
      {{text("prog \""), value("v"), text(" >\" x")}, false},
  };
  for (const RedirectCase& c : cases)
    EXPECT_EQ(build(c.pieces).redirects(), c.expected) << describe(c.pieces);
}

TEST(CommandLine, ShellQuoteLeavesPlainValuesAndSingleQuotesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},   {"a/b.c", "a/b.c"}, {"x=1,y:z@w%v+u_t-s", "x=1,y:z@w%v+u_t-s"},
      {"", "''"},       {"a b", "'a b'"},   {"it's", "'it'\\''s'"},
      {"'", "''\\'''"}, {"$x", "'$x'"},     {"\xe9", "'\xe9'"},
      {"a1", "a1"},     {"12", "'12'"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(shellQuote(input), expected) << input;
}

// The values a user can type or a file can be named: none may reach the
// shell as anything but its own bytes.
const std::string hostileValues[] = {
    "$(touch canary)",
    "`touch canary`",
    "; touch canary",
    "| touch canary",
    "&& touch canary",
    "& touch canary",
    "a'b",
    "'",
    "'; touch canary; '",
    "\"",
    "\"; touch canary; \"",
    "\\",
    "back\\slash\\",
    "\\\"; touch canary; \\\"",
    "x\ntouch canary",
    "\n",
    "two words",
    "  ",
    "\t",
    "*",
    "~",
    "~root",
    "$HOME",
    "${HOME}",
    "$",
    "#hash",
    "> out",
    "<in",
    "!",
    "-n",
    "0",
    "2",
    "%f",
    "\xff\xe9",
    "",
};

// Where a value stands in the template text, and what the probe must receive.
struct ShellContext {
  const char* name;
  std::vector<Piece> (*pieces)(const std::string& value);
  // Nothing when the value leaves the template's own quoting unbalanced.
  std::optional<Words> (*expected)(const std::string& value);
};

const ShellContext shellContexts[] = {
    {"a word of its own",
     [](const std::string& v) {
       return std::vector<Piece>{text(probe + " "), value(v)};
     },
     [](const std::string& v) { return std::optional(v.empty() ? Words{} : Words{v}); }},
    // Digits alone before a "<" would name a descriptor.
    {"right before a redirection",
     [](const std::string& v) {
       return std::vector<Piece>{text(probe + " "), value(v), text("</dev/null")};
     },
     [](const std::string& v) { return std::optional(v.empty() ? Words{} : Words{v}); }},
    {"joined to text",
     [](const std::string& v) {
       return std::vector<Piece>{text(probe + " -o"), value(v), text(".bak")};
     },
     [](const std::string& v) { return std::optional(Words{"-o" + v + ".bak"}); }},
    {"inside double quotes",
     [](const std::string& v) {
       return std::vector<Piece>{text(probe + " \"in "), value(v), text(" dq\"")};
     },
     [](const std::string& v) { return std::optional(Words{"in " + v + " dq"}); }},
    {"inside single quotes",
     [](const std::string& v) {
       return std::vector<Piece>{text(probe + " 'in "), value(v), text(" sq'")};
     },
     [](const std::string& v) { return std::optional(Words{"in " + v + " sq"}); }},
    {"after a backslash inside double quotes",
     [](const std::string& v) {
       return std::vector<Piece>{text(probe + " \"a\\"), value(v), text("b\"")};
     },
     [](const std::string& v) { return std::optional(Words{v.empty() ? "a\\b" : "a" + v + "b"}); }},
    // The value after the backslash must not leave the backslash pending, or
    // the next double quote is taken as escaped and the next value is quoted
    // for the wrong place.
    {"after a bare backslash, then inside double quotes",
     [](const std::string& v) {
       return std::vector<Piece>{text(probe + " \\"), value(v), text("\"dq "), value(v), text("\"")};
     },
     [](const std::string& v) { return v.empty() ? std::nullopt : std::optional(Words{v + "dq " + v}); }},
    {"a list inside double quotes",
     [](const std::string& v) {
       return std::vector<Piece>{text(probe + " \""), value(v), listBreak, value(v), text("\" '"), value(v), text("'")};
     },
     [](const std::string& v) {
       return std::optional(Words{v + " " + v, v});
     }},
};

std::vector<std::string> entriesOf(const fs::path& directory) {
  std::vector<std::string> names = platform::listDirectory(directory.string()).value();
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CommandLine, ShellTextHandsEveryValueToTheProgramAsItsOwnBytes) {
  test::TempDir dir;
  const fs::path work = dir / "work";
  const fs::path log = dir / "probe.log";
  fs::create_directory(work);
  dir.write("work/existing", "");
  for (const ShellContext& context : shellContexts) {
    for (const std::string& hostile : hostileValues) {
      const std::optional<Words> words = context.expected(hostile);
      if (!words)
        continue;
      const std::vector<Piece> pieces = context.pieces(hostile);
      const std::string line = build(pieces).shellText();
      SCOPED_TRACE(std::string(context.name) + ": " + line);
      fs::remove(log);
      const test::ChildResult result =
          test::runChild({"sh", "-c", line}, "/bin/sh", work, {{"PROBE_LOG", log.string()}});
      EXPECT_EQ(result.status, 0) << result.err;
      const std::vector<test::ProbeRecord> records = test::readProbeLog(log);
      ASSERT_EQ(records.size(), 1U);
      Words expected{probe};
      for (const std::string& word : *words)
        expected.push_back(word);
      EXPECT_EQ(records[0].args, expected);
      EXPECT_EQ(entriesOf(work), Words{"existing"}) << "the shell created a file";
    }
  }
}

TEST(CommandLine, ShellTextKeepsTheTemplatesOwnShellSyntax) {
  test::TempDir dir;
  const fs::path log = dir / "probe.log";
  const std::string line = build({text(probe + " "), value("a b"), listBreak, value("c"),
                                  text(" \"$PROBE_WORD\" > out.txt && echo done >> out.txt")})
                               .shellText();
  const test::ChildResult result = test::runChild({"sh", "-c", line}, "/bin/sh", dir.path(),
                                                  {{"PROBE_LOG", log.string()}, {"PROBE_WORD", "from env"}});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<test::ProbeRecord> records = test::readProbeLog(log);
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].args, (Words{probe, "a b", "c", "from env"}));
  EXPECT_EQ(dir.read("out.txt"), "done\n");
}

} // namespace
} // namespace varnox
