// SPDX-License-Identifier: MIT
#include "archive/template_expansion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnox {
namespace {

using Words = std::vector<std::string>;

// Checks how a command template becomes a command line, with %a replaced by the archive name, %f
// by the file arguments and %l by the list prefix and list file name. Rows hold the inputs and the
// three results compared: the plain text, the separate words and whether the line redirects. Words
// are split at the template's blanks only, so text and words can disagree about where an argument
// ends. Redirection likewise comes only from the template or the list prefix, not from inserted
// names.
struct Case {
  const char* what;
  std::string commandTemplate;
  std::string archiveName;
  Words files;
  std::string listPrefix;
  std::string listFileName;
  std::string text;
  Words words;
  // Defaults to false, so only rows about redirection need to state it.
  bool redirects = false;
};

void expectExpanded(const Case& c) {
  SCOPED_TRACE(c.what);
  const CommandLine line = expandTemplate(c.commandTemplate, {c.archiveName, c.files, c.listPrefix, c.listFileName});
  EXPECT_EQ(line.text(), c.text);
  EXPECT_EQ(line.words(), c.words);
  EXPECT_EQ(line.redirects(), c.redirects);
}

// The text keeps the template's blanks even around a code that gives nothing: "zip %a %f -q"
// without files has two blanks before -q. The words contain no empty entry for it. Codes without
// blanks between them form one word, as in "/x1-l".
TEST(TemplateExpansion, ReplacesTheThreeCodes) {
  const Case cases[] = {
      {"every code in its place",
       "PACK a %a %f %l",
       "/data/OLD.PAK",
       {"*.TXT", "*.DOC"},
       "!",
       "NAMES.LST",
       "PACK a /data/OLD.PAK *.TXT *.DOC !NAMES.LST",
       {"PACK", "a", "/data/OLD.PAK", "*.TXT", "*.DOC", "!NAMES.LST"}},
      {"without a list file %l gives nothing and its blanks stay",
       "PACK a %a %f %l",
       "/data/OLD.PAK",
       {"*.TXT", "*.DOC"},
       "!",
       "",
       "PACK a /data/OLD.PAK *.TXT *.DOC ",
       {"PACK", "a", "/data/OLD.PAK", "*.TXT", "*.DOC"}},
      {"%a twice", "cp %a %a.bak", "/x.zip", {}, "", "", "cp /x.zip /x.zip.bak", {"cp", "/x.zip", "/x.zip.bak"}},
      {"%l with an empty prefix gives the name alone",
       "arj a %a %l",
       "/x.arj",
       {},
       "",
       "names.lst",
       "arj a /x.arj names.lst",
       {"arj", "a", "/x.arj", "names.lst"}},
      {"%l joins the text around it", "tool -i%l,", "/x", {}, "@", "n.lst", "tool -i@n.lst,", {"tool", "-i@n.lst,"}},
      {"%f without file arguments leaves no word",
       "zip %a %f -q",
       "/x.zip",
       {},
       "",
       "",
       "zip /x.zip  -q",
       {"zip", "/x.zip", "-q"}},
      {"codes with no blanks between them", "%a%f%l", "/x", {"1"}, "-", "l", "/x1-l", {"/x1-l"}},
  };
  for (const Case& c : cases)
    expectExpanded(c);
}

// An unknown code keeps both its percent sign and its letter, and a percent sign at the very end
// stands for itself.
TEST(TemplateExpansion, LeavesEverythingElseAsItStands) {
  const Case cases[] = {
      {"no percent sign", "zip -h  --x", "/x.zip", {"a"}, "@", "l", "zip -h  --x", {"zip", "-h", "--x"}},
      {"upper-case letters are no codes",
       "x %A %F %L",
       "/x.zip",
       {"a"},
       "@",
       "l",
       "x %A %F %L",
       {"x", "%A", "%F", "%L"}},
      {"other letters and a trailing percent sign",
       "x %x %1 100%",
       "/x.zip",
       {"a"},
       "@",
       "l",
       "x %x %1 100%",
       {"x", "%x", "%1", "100%"}},
  };
  for (const Case& c : cases)
    expectExpanded(c);
}

// Inserted values are not scanned again: the %f in "/tmp/%f.zip" and the file argument "%a" come
// out literally. With arguments 1 and 2, "pre%fpost" gives the words "pre1" and "2post". Only an
// archive name that begins with - gets "./" in front, so that a tool does not take it for an
// option; the file argument -r goes through as given.
TEST(TemplateExpansion, InsertsValuesUnchangedAndWhole) {
  const Case cases[] = {
      {"a percent sign in a value is not expanded",
       "zip %a %f %l",
       "/tmp/%f.zip",
       {"50%OFF.TXT", "%a"},
       "@",
       "%l",
       "zip /tmp/%f.zip 50%OFF.TXT %a @%l",
       {"zip", "/tmp/%f.zip", "50%OFF.TXT", "%a", "@%l"}},
      {"blanks inside values stay in their word",
       "zip %a %f %l",
       "/tmp/my arc.zip",
       {"a b.txt", "c"},
       "@",
       "my list",
       "zip /tmp/my arc.zip a b.txt c @my list",
       {"zip", "/tmp/my arc.zip", "a b.txt", "c", "@my list"}},
      {"a line feed inside a file argument stays in its word", "x %f", "/a", {"a\nb"}, "", "", "x a\nb", {"x", "a\nb"}},
      {"the first file argument joins the text before, the last the text after",
       "x pre%fpost",
       "/a",
       {"1", "2"},
       "",
       "",
       "x pre1 2post",
       {"x", "pre1", "2post"}},
      {"an archive beginning with - is passed as a path",
       "zip %a %f",
       "-new.zip",
       {"-r"},
       "",
       "",
       "zip ./-new.zip -r",
       {"zip", "./-new.zip", "-r"}},
      {"a - later in the path changes nothing",
       "zip %a",
       "/tmp/-x.zip",
       {},
       "",
       "",
       "zip /tmp/-x.zip",
       {"zip", "/tmp/-x.zip"}},
  };
  for (const Case& c : cases)
    expectExpanded(c);
}

// The prefix "-@<" counts only when it is inserted, so the same template redirects with a list
// file and does not without one. A quoted '>' is no redirection, yet its quotes stay in the word.
TEST(TemplateExpansion, OnlyTheConfigurationsTextRedirects) {
  const Case cases[] = {
      {"zip's list prefix redirects the line",
       "zip %a %l",
       "/x.zip",
       {},
       "-@<",
       "names.lst",
       "zip /x.zip -@<names.lst",
       {"zip", "/x.zip", "-@<names.lst"},
       true},
      {"without a list file the prefix is not inserted",
       "zip %a %l",
       "/x.zip",
       {},
       "-@<",
       "",
       "zip /x.zip ",
       {"zip", "/x.zip"},
       false},
      {"the template's own < redirects", "cmd < %a", "/x", {}, "", "", "cmd < /x", {"cmd", "<", "/x"}, true},
      {"a quoted > does not", "cmd '>' %a", "/x", {}, "", "", "cmd '>' /x", {"cmd", "'>'", "/x"}, false},
      {"redirection characters in values never do",
       "zip %a %f %l",
       "/a>b.zip",
       {"c<d.txt", ">"},
       "@",
       "<x",
       "zip /a>b.zip c<d.txt > @<x",
       {"zip", "/a>b.zip", "c<d.txt", ">", "@<x"},
       false},
  };
  for (const Case& c : cases)
    expectExpanded(c);
}

// Template text and list prefix stay bare so the shell acts on the <, while values are quoted so
// that it does not split "my arc" or expand "$list".
TEST(TemplateExpansion, QuotesValuesForTheShellWhereTheLineRedirects) {
  const Words files = {"a b.txt", "it's"};
  const CommandLine line = expandTemplate("zip %a %f %l", {"/tmp/my arc.zip", files, "-@<", "my $list"});
  ASSERT_TRUE(line.redirects());
  // A single quote cannot stand inside single quotes, so it's is written as 'it', an escaped quote
  // and 's'. The doubled backslash is one character in the result.
  EXPECT_EQ(line.shellText(), "zip '/tmp/my arc.zip' 'a b.txt' 'it'\\''s' -@<'my $list'");
}

// Values without a code to place them are dropped. The word list is empty, not a list with one
// empty word.
TEST(TemplateExpansion, EmptyTemplateGivesAnEmptyLine) {
  const Words files = {"a"};
  const CommandLine line = expandTemplate("", {"/x.zip", files, "@", "l"});
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(line.text(), "");
  EXPECT_TRUE(line.words().empty());
}

} // namespace
} // namespace varnox
