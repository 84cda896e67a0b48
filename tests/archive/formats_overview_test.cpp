// SPDX-License-Identifier: MIT
#include "archive/formats_overview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "config/language_file.h"

namespace varnox {
namespace {

using Programs = std::vector<std::string>;

// The shipped configuration's kinds of shell line among them: every program
// that runs, no builtin, keyword, assignment, redirection target or value.
TEST(FormatsOverview, NamesEveryProgramOfAShellLine) {
  // The expected lists follow the order of first appearance and name a program once: expr runs
  // twice in the third line and dpkg-deb twice in the seventh, yet each is listed once. Words such
  // as exec, ! and command -v are passed over in favour of the word after them, so "command -v
  // bzip2" yields bzip2. basename follows lzip because it sits in the substitution inside lzip's
  // redirection target. $TOOL yields nothing, as the text does not tell its value, and the
  // function t is not listed although it is called.
  const struct {
    const char* line;
    Programs programs;
  } cases[] = {
      {"zip -r %a -@<%l -- %f", {"zip"}},
      {"set -C && : > %a && ( tar --force-local -czf %a %l -- %f || ( r=$? && rm -f %a && exit $r ) )", {"tar", "rm"}},
      {"expr %a : '.*[.]lz$' >/dev/null && ! expr %a : '.*\\.tar\\.lz$' >/dev/null && exec lzip -dc %a > "
       "\"$(basename %a .lz)\" || exec tar -xf %a",
       {"expr", "lzip", "basename", "tar"}},
      {"lsar %a </dev/null | tail -n +2 | grep -q '\\\\' && echo \"refused\" >&2 && exit 1 || exec unar -D %a",
       {"lsar", "tail", "grep", "unar"}},
      {"l='!%l' && exec 7z x -y %a ${l:+\"-i@${l#!}\"} -- %f </dev/null", {"7z"}},
      {"set -- %f && for n do shift && p=${n%\"${n#-}\"} && set -- \"$@\" \"${p:+[-]}${n#-}\" && (:) done && exec "
       "unzip -o %a \"$@\" </dev/null",
       {"unzip"}},
      {"dpkg-deb --info %a && dpkg-deb --fsys-tarfile %a > /dev/null", {"dpkg-deb"}},
      {"if test -s %a; then gzip -t %a; else false; fi", {"gzip"}},
      {"for f in a b; do cat $f; done; while read x; do wc; done", {"cat", "wc"}},
      {"x=`which zstd` && command -v bzip2 >/dev/null && exec lz4 %a", {"which", "bzip2", "lz4"}},
      {"$TOOL %a > out 2>&1; ${PAGER:-less} out; echo $((1+2)) | tee log", {"tee"}},
      {"/usr/bin/env A=1 cpio -i < %a", {"/usr/bin/env"}},
      {"\"quoted tool\" %a > x # a comment naming ghost", {"quoted tool"}},
      {"case %a in *.gz) gzip -d %a ;; esac; bzip2 %a > y", {"bzip2"}},
      {"t() ( tail -c +$1 x | grep -qx $2 ) && gzip -dc %a > x && ( t 1 a || t 2 b )", {"tail", "grep", "gzip"}},
  };
  // Whole lists are compared, so a wrong order or a repeated program fails just as a lost one
  // does.
  for (const auto& c : cases)
    EXPECT_EQ(shellPrograms(c.line), c.programs) << c.line;
}

// The platform's shell reads a line that redirects: /bin/sh on POSIX, cmd on
// Windows.
const bool shellIsCmd = std::filesystem::path::preferred_separator != '/';

// A line started directly runs its first word, whatever that is; only a
// line that goes through the shell is read as one.
TEST(FormatsOverview, AsksTheTemplateHowItRuns) {
  if (shellIsCmd)
    GTEST_SKIP() << "lines for /bin/sh; AsksCmdForTheProgramsOfALineThatRedirects holds Windows' own";
  // The prefix holds a "<", so both ways of running count here as well. The first word and the
  // shell's reading both give zip, and it is listed once.
  EXPECT_EQ(templatePrograms("zip -r %a %l -- %f", "-@<"), Programs{"zip"});
  EXPECT_EQ(templatePrograms("set -C && zip %a", ""), Programs{"set"}) << "no < or >: started directly";
  // The redirection "> %a" moves this line to the shell, where set and ":" are builtins. That
  // turns the answer from set, as for the line above, into zip.
  EXPECT_EQ(templatePrograms("set -C && : > %a && zip %a %f", ""), Programs{"zip"});
  EXPECT_EQ(templatePrograms("%a -x", ""), Programs{}) << "the archive is no program";
  EXPECT_EQ(templatePrograms("", ""), Programs{});
  // The list prefix sends the line to the shell only with a list file: both
  // ways are asked.
  EXPECT_EQ(templatePrograms("l=%l tool %a", "x<"), (Programs{"l=", "tool"}));
}

// On Windows a line that redirects runs through cmd and is read by its
// rules: commands between "&", "&&", "|", "||" and parentheses, "^" and
// double quotes, no builtin, redirection target or value.
TEST(FormatsOverview, AsksCmdForTheProgramsOfALineThatRedirects) {
  if (!shellIsCmd)
    GTEST_SKIP() << "cmd runs the lines that redirect on Windows only";
  // In "2>&1" the "&" belongs to the redirection; taken as a separator it would make a program of
  // "1". In "NUL&zip" it does separate, even without blanks. A leading "@" is dropped, quotes go
  // but the backslashes within them stay, and "^&" puts a literal "&" into the name, giving
  // zip&me. Builtins are known in any case of letters, as SET and Echo show, and the command
  // behind "if exist" is not listed.
  const struct {
    const char* line;
    Programs programs;
  } cases[] = {
      {"set PROBE_EXIT=3&& probe v %a %f 2>&1", {"probe"}},
      {"\"C:\\Program Files\\7-Zip\\7z.exe\" l %a 2>NUL | findstr /c:x > out.txt",
       {"C:\\Program Files\\7-Zip\\7z.exe", "findstr"}},
      {"@tar -tf %a < NUL && (unzip -l %a || echo none) >> log", {"tar", "unzip"}},
      {"tar -xf %a>NUL&zip -T %a", {"tar", "zip"}},
      {"if exist %a 7z t %a > NUL", {}},
      {"SET x=1&&Echo y > z", {}},
      {"zip^&me %a > NUL", {"zip&me"}},
      {"%a > NUL", {}},
      {"arj32 l %a > NUL", {"arj32"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(templatePrograms(c.line, ""), c.programs) << c.line;
  EXPECT_EQ(templatePrograms("set X=1&& zip %a", ""), Programs{"set"}) << "no < or >: started directly";
  EXPECT_EQ(templatePrograms("rar a %a @%l > NUL", ""), Programs{"rar"});
}

TEST(FormatsOverview, FindsThePackageOfAProgram) {
  // Entries are separated by blanks, and the double blank after zip is harmless. A bare entry is
  // its own package, while "bsdtar=libarchive-tools" maps the program on the left to the package
  // on the right.
  const std::string packages = "zip  unzip bsdtar=libarchive-tools lsar=unar 7z= =empty";
  EXPECT_EQ(packageOf(packages, "zip"), "zip");
  EXPECT_EQ(packageOf(packages, "unzip"), "unzip");
  EXPECT_EQ(packageOf(packages, "bsdtar"), "libarchive-tools");
  EXPECT_EQ(packageOf(packages, "/usr/bin/lsar"), "unar") << "looked up by its file name";
  EXPECT_EQ(packageOf(packages, "7z"), std::nullopt) << "an empty package names none";
  // unar occurs in the list just as a package, to the right of a "=", and the lookup goes by the
  // left side.
  EXPECT_EQ(packageOf(packages, "unar"), std::nullopt);
  EXPECT_EQ(packageOf("", "zip"), std::nullopt);
}

// This check is stricter than parseIdent, which reads a value out of nearly any text: parseIdent
// takes "99999999999,FF" and clamps the offset, whereas an offset that large is refused here.
TEST(FormatsOverview, TellsAWellFormedIdent) {
  // The sign is optional and the bytes after the comma may be absent. The largest offset accepted
  // is 2147483647, the top of a signed 32-bit integer; one more is refused below.
  for (const char* ident : {"0,504B0304", "-22,504b0506", "+2,2D6C68", "0,", "32768,01", "2147483647,00"})
    EXPECT_TRUE(isWellFormedIdent(ident)) << ident;
  // Refused are a lost comma, an odd number of hex digits, blanks, a digit beyond F, and an offset
  // that is empty, hexadecimal, fractional or too large.
  for (const char* ident : {"504B0304", "0,504B030", "0,50 4B", "0, 504B", "x,50", ",50", "-,50", "0,5G",
                            "2147483648,00", "99999999999,00", "0x10,50", "1.5,50"})
    EXPECT_FALSE(isWellFormedIdent(ident)) << ident;
}

// Both variants of each field get the same text, so the result does not depend on which of them is
// read.
ArchiverDefinition section(const std::string& name, const std::string& extension, const std::string& ident) {
  ArchiverDefinition d;
  d.name = {name, name};
  d.extension = {extension, extension};
  d.ident = {ident, ident};
  return d;
}

// Which sections are never chosen, judged from the definitions as read.
ArchiverDefinition tested(ArchiverDefinition d) {
  // The definition is taken by value and returned, so the helper can wrap a call of section()
  // inside the table.
  d.identTest = {"probe %a", "probe %a"};
  return d;
}

// The text is stored as given, without a check, which lets the table pass a malformed TRY.
ArchiverDefinition attempted(ArchiverDefinition d, const std::string& attempt) {
  d.tryCommand = {attempt, attempt};
  return d;
}

// The last matching section wins, so X is lost when a later Y has the same extension, case
// ignored, and matches whatever X matches. "0,1A2B3C" demands 2B at byte 1, hence a later "1,2B"
// covers it. The other way round, "0,1A2B" also demands 1A at byte 0, so some archives are left to
// "1,2B". An offset from the end and one from the start meet only at certain file sizes, so
// neither covers the other.
TEST(FormatsOverview, FindsSectionsThatAreNeverChosen) {
  // The expected texts below are the ones a default LanguageFile gives, word for word.
  const LanguageFile english;
  const struct {
    const char* what;
    std::vector<ArchiverDefinition> definitions;
    std::vector<std::string> problems;
  } cases[] = {
      {"different signatures", {section("A", "", ""), section("X", "x", "0,1A"), section("Y", "x", "0,1B")}, {}},
      {"the same signature and extension",
       {section("A", "", ""), section("X", "x", "0,1A"), section("Y", "X", "0,1a")},
       {"line 2: section X is never chosen: section Y of line 3 has the same extension and matches every archive "
        "that it matches.\n"}},
      {"the same signature, another extension",
       {section("A", "", ""), section("X", "x", "0,1A"), section("Y", "y", "0,1A")},
       {}},
      {"a later signature within the earlier one",
       {section("A", "", ""), section("X", "x", "0,1A2B3C"), section("Y", "x", "1,2B")},
       {"line 2: section X is never chosen: section Y of line 3 has the same extension and matches every archive "
        "that it matches.\n"}},
      {"a later longer signature takes only some",
       {section("A", "", ""), section("X", "x", "1,2B"), section("Y", "x", "0,1A2B")},
       {}},
      {"a later signature without bytes takes all",
       {section("A", "", ""), section("X", "x", "-4,01"), section("Y", "x", "0,")},
       {"line 2: section X is never chosen: section Y of line 3 has the same extension and matches every archive "
        "that it matches.\n"}},
      {"the two ends of the file differ",
       {section("A", "", ""), section("X", "x", "-2,1A"), section("Y", "x", "0,1A")},
       {}},
      {"the first section is the fallback", {section("A", "x", "0,1A"), section("B", "x", "0,1A")}, {}},
      {"a later section with an IDENTTEST lets the others through",
       {section("A", "", ""), section("X", "x", "0,1A"), tested(section("Y", "x", "0,1A"))},
       {}},
      {"an IDENTTEST does not save the section it stands in",
       {section("A", "", ""), tested(section("X", "x", "0,1A")), section("Y", "x", "0,1A")},
       {"line 2: section X is never chosen: section Y of line 3 has the same extension and matches every archive "
        "that it matches.\n"}},
      {"no IDENT after the first",
       {section("A", "", ""), section("X", "x", "")},
       {"line 2: section X has no IDENT and is never chosen: only the first section can do without one.\n"}},
      {"a malformed IDENT",
       {section("A", "", ""), section("X", "x", "0,1A2")},
       {"line 2: IDENT 0,1A2 of section X is not an offset, a comma and pairs of hexadecimal digits.\n"}},
      {"a TRY for a command that changes the archive",
       {section("A", "", ""), attempted(section("X", "x", "0,1A"), "DELETE 0 probe %a")},
       {"line 2: TRY DELETE 0 probe %a of section X is not VIEW or TEST, exit statuses from 0 to 255 separated by "
        "commas and a template: it is never tried.\n"}},
      {"a TRY with a status beyond 255",
       {section("A", "", ""), attempted(section("X", "x", "0,1A"), "VIEW 0,256 probe %a")},
       {"line 2: TRY VIEW 0,256 probe %a of section X is not VIEW or TEST, exit statuses from 0 to 255 separated by "
        "commas and a template: it is never tried.\n"}},
      {"a well-formed TRY", {section("A", "", ""), attempted(section("X", "x", "0,1A"), "test 0,1 probe %a")}, {}},
  };
  for (const auto& c : cases) {
    // One source stands beside each definition at the same index, and the two lists must stay
    // parallel.
    std::vector<ArchiverSource> sources;
    for (std::size_t i = 0; i < c.definitions.size(); ++i)
      sources.push_back({.line = i + 1});
    std::vector<std::string> texts;
    for (const FormatsProblem& problem : configurationProblems(english, c.definitions, sources, {}))
      texts.push_back(problem.text);
    // An empty expected list demands that nothing at all is reported, which makes the cases
    // without a problem as strict as the others.
    EXPECT_EQ(texts, c.problems) << c.what;
  }
}

// Problems of the reader and of the sections come in the order of their lines.
TEST(FormatsOverview, ListsProblemsInTheOrderOfTheirLines) {
  const LanguageFile english;
  // Counted by line: A opens at 1, B at 3 with its IDENT at 4, C at 6 with FOO at 7, D at 9 and E
  // at 11. C is never closed, so D inherits the IDENT 0,1A and draws no complaint about lacking
  // one. A may lack one because it is the first section.
  const ParsedConfig parsed = parseConfig("ARCHIVER A\nEND ARCHIVER\n"
                                          "ARCHIVER B\nIDENT 7\nEND ARCHIVER\n"
                                          "ARCHIVER C\nFOO\nIDENT 0,1A\nARCHIVER D\nEND ARCHIVER\n"
                                          "ARCHIVER E\n");
  std::vector<std::string> texts;
  for (const FormatsProblem& problem :
       configurationProblems(english, parsed.archivers, parsed.sources, parsed.problems))
    texts.push_back(problem.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "line 4: IDENT 7 of section B is not an offset, a comma and pairs of hexadecimal digits.\n",
                       "line 6: section C has no END ARCHIVER before line 9, so its keys carry over into the next "
                       "section.\n",
                       "line 7: the unknown key FOO in section C is ignored.\n",
                       "line 11: section E has no END ARCHIVER and makes no archiver.\n",
                   }));
}

} // namespace
} // namespace varnox
