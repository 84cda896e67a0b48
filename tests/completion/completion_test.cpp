// SPDX-License-Identifier: MIT
// The shell completions, loaded into a real bash and a real zsh: what they
// offer for a command line, in a directory of archives and other files,
// asking the built varnox which configuration and language file it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace varnox::test {
namespace {
namespace fs = std::filesystem;

const fs::path sourceDir = VARNOX_SOURCE_DIR;
const fs::path bashScript = sourceDir / "completion" / "varnox.bash";
const fs::path zshDirectory = sourceDir / "completion";
const fs::path zshDriver = sourceDir / "tests" / "completion" / "zsh_complete.zsh";

// Sources the script, calls the function it registered for varnox the way
// bash does, and prints COMPREPLY, one entry a line. $2 is COMP_LINE, $3
// COMP_POINT, $4 COMP_CWORD (-1 for the last word), the words after them
// COMP_WORDS.
constexpr std::string_view bashDriver = R"(source "$1" || exit 3
registered=$(complete -p varnox) || exit 4
[[ $registered =~ -F\ ([^ ]+) ]] || exit 4
COMP_LINE=$2
COMP_POINT=$3
COMP_CWORD=$4
shift 4
COMP_WORDS=("$@")
((COMP_CWORD >= 0)) || COMP_CWORD=$(($# - 1))
COMPREPLY=()
"${BASH_REMATCH[1]}" varnox "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
)";

// The words a German-speaking user might have chosen, in a file that uses
// the format's freedoms: a key in small letters, a quoted text, an escape, a
// key given twice (the first counts) and a list-file prefix of its own.
constexpr std::string_view otherLanguage = "; Befehlswoerter\n"
                                           "cmd_add hinzu\n"
                                           "CMD_EXTRACT \"auspacken\"\n"
                                           "CMD_VIEW zeige   \n"
                                           "CMD_VIEW nicht\n"
                                           "CMD_DELETE l\\x6fesche\n"
                                           "CMD_ADDCOMMENT kommentar\n"
                                           "CMD_FRESHEN auffrischen\n"
                                           "CMD_UPDATE aktualisiere\n"
                                           "CMD_TEST pruefe\n"
                                           "READLISTFILE +\n";

// Archives by extension as the program reads them: a comment after the
// value, a DOS line (read) and an OS2 line (not read), and a section whose
// END line carries a comment, so that varnox never makes it a definition.
constexpr std::string_view otherConfigTail = "END SYSTEM SECTION\n"
                                             "ARCHIVER ZIP\n"
                                             "EXTENSION Zip ; the zip files\n"
                                             "IDENT 0,504B0304\n"
                                             "END ARCHIVER\n"
                                             "ARCHIVER ARJ\n"
                                             "OS2 EXTENSION rar\n"
                                             "DOS EXTENSION arj\n"
                                             "END ARCHIVER\n"
                                             "ARCHIVER SEVEN\n"
                                             "EXTENSION 7z\n"
                                             "END ARCHIVER ; never ends the section\n";

using Words = std::vector<std::string>;

struct CompletionCase {
  std::string name;
  // The line as typed after "varnox", and the words bash splits it into
  // (COMP_WORDBREAKS makes "@", ":" and "=" words of their own).
  std::string typed;
  Words words;
  Words expected; // in any order
  // The word completed, counting the program as 0; -1: the last. The cursor
  // stands at the end of the typed text before `typedAfter`.
  int cword = -1;
  std::string typedAfter{};
};

void PrintTo(const CompletionCase& row, std::ostream* out) { *out << "varnox " << row.typed; }

// The fixture: archives of several kinds, other files, a directory with an
// archive in it, and configurations that name other language files.
class CompletionDir {
public:
  CompletionDir() {
    for (const char* name : {"x.zip", "X.ZIP", "my file.zip", "y.7z", "z.arj", "w.rar", "a:b.zip", "notes.txt",
                             "names.lst", "sub/inner.zip", "sub/readme.txt"})
      (void)dir_.write(name, "");
    (void)dir_.write("other.LNG", otherLanguage);
    (void)dir_.write("other.CFG", "SYSTEM SECTION\nLANGUAGEFILE " + (dir_ / "other.LNG").string() + "\n" +
                                      std::string(otherConfigTail));
    (void)dir_.write("unread.CFG", "SYSTEM SECTION\nLANGUAGEFILE " + (dir_ / "missing.LNG").string() +
                                       "\nEND SYSTEM SECTION\nARCHIVER SEVEN\nEXTENSION 7z\nIDENT 0,377A\n"
                                       "END ARCHIVER\n");
  }

  [[nodiscard]] const fs::path& path() const { return dir_.path(); }

  // {cfg} is the shipped configuration; {other} and {unread} the files above.
  [[nodiscard]] std::string expand(std::string text) const {
    const std::pair<std::string, std::string> names[] = {
        {"{cfg}", (sourceDir / "data" / "varnox.CFG").string()},
        {"{other}", (dir_ / "other.CFG").string()},
        {"{unread}", (dir_ / "unread.CFG").string()},
    };
    for (const auto& [from, to] : names)
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
  }

private:
  TempDir dir_;
};

Words sortedLines(const std::string& text) {
  Words lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

Words sorted(Words words) {
  std::sort(words.begin(), words.end());
  return words;
}

// What bash offers: COMPREPLY after the registered function ran.
Words completeInBash(const CompletionDir& dir, const CompletionCase& row,
                     const std::string& program = VARNOX_BINARY_PATH, const EnvChanges& env = {}) {
  const auto bash = findTool("bash");
  if (!bash)
    return {"(bash is not installed)"};
  const std::string typed = dir.expand(program + " " + row.typed);
  Words argv = {"bash",
                "--norc",
                "--noprofile",
                "-c",
                std::string(bashDriver),
                "bash",
                bashScript.string(),
                typed + dir.expand(row.typedAfter),
                std::to_string(typed.size()),
                std::to_string(row.cword),
                program};
  const Words& words = row.words;
  for (const std::string& word : words)
    argv.push_back(dir.expand(word));
  const ChildResult result = runChild(argv, *bash, dir.path(), env);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  return sortedLines(result.out);
}

class BashCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(BashCompletion, OffersExactly) {
  const CompletionDir dir;
  const CompletionCase& row = GetParam();
  EXPECT_EQ(completeInBash(dir, row), sorted(row.expected)) << "varnox " << row.typed;
}

const Words englishWords = {"a", "e", "v", "d", "c", "f", "u", "t"};
const Words otherWords = {"hinzu",     "auspacken",   "zeige",        "loesche",
                          "kommentar", "auffrischen", "aktualisiere", "pruefe"};

Words plus(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Archives of the shipped configuration in the fixture, and its directory.
const Words shippedArchives = {"x.zip", "X.ZIP", "my file.zip", "y.7z", "z.arj", "w.rar", "a:b.zip", "sub"};
const Words allFiles = {"x.zip",   "X.ZIP",     "my file.zip", "y.7z",      "z.arj",     "w.rar",
                        "a:b.zip", "notes.txt", "names.lst",   "other.LNG", "other.CFG", "unread.CFG"};

const CompletionCase bashCases[] = {
    {"FirstWordIsACommandWordOrAnArchiveByExtension",
     "--c {cfg} ",
     {"--c", "{cfg}", ""},
     plus(englishWords, shippedArchives)},
    {"CommandWordByItsBeginning", "--c {cfg} v", {"--c", "{cfg}", "v"}, {"v"}},
    {"MoreCommandWordsOrTheArchiveAfterOne",
     "--c {cfg} v ",
     {"--c", "{cfg}", "v", ""},
     plus(englishWords, shippedArchives)},
    {"ArchiveByItsExtensionInAnyCase", "--c {cfg} v x", {"--c", "{cfg}", "v", "x"}, {"x.zip"}},
    {"ArchiveByItsExtensionInCapitals", "--c {cfg} v X", {"--c", "{cfg}", "v", "X"}, {"X.ZIP"}},
    {"AnyFileWhenNoArchiveFits", "--c {cfg} v n", {"--c", "{cfg}", "v", "n"}, {"names.lst", "notes.txt"}},
    {"ArchiveInsideADirectory", "--c {cfg} v sub/", {"--c", "{cfg}", "v", "sub/"}, {"sub/inner.zip"}},
    {"ArchiveWithAColonKeepsWhatReadlineKeeps", "--c {cfg} v a:", {"--c", "{cfg}", "v", "a", ":"}, {"b.zip"}},
    {"TargetDirectoryAfterExtractAndArchive", "--c {cfg} e x.zip ", {"--c", "{cfg}", "e", "x.zip", ""}, {"sub/"}},
    {"TargetDirectoryAfterFileArguments",
     "--c {cfg} v e x.zip a.txt s",
     {"--c", "{cfg}", "v", "e", "x.zip", "a.txt", "s"},
     {"sub/"}},
    {"FilesAfterTheArchiveWithoutExtract",
     "--c {cfg} a x.zip n",
     {"--c", "{cfg}", "a", "x.zip", "n"},
     {"names.lst", "notes.txt"}},
    {"ListFileAfterTheAtSign",
     "--c {cfg} e x.zip @n",
     {"--c", "{cfg}", "e", "x.zip", "@", "n"},
     {"names.lst", "notes.txt"}},
    {"ListFileRightAfterTheAtSign",
     "--c {cfg} e x.zip @",
     {"--c", "{cfg}", "e", "x.zip", "@"},
     plus(allFiles, {"sub/"})},
    {"ListFileBeforeTheArchive", "--c {cfg} v @names.l", {"--c", "{cfg}", "v", "@", "names.l"}, {"names.lst"}},
    {"OptionsAfterTwoDashes", "--", {"--"}, {"--c", "--L", "--help", "--version", "--formats"}},
    {"OptionByItsBeginning", "--c {cfg} v --v", {"--c", "{cfg}", "v", "--v"}, {"--version"}},
    {"ConfigurationFileAfterC", "--c n", {"--c", "n"}, {"names.lst", "notes.txt"}},
    {"WordsOfTheLanguageFileThatTheConfigurationNames",
     "--c {other} ",
     {"--c", "{other}", ""},
     plus(otherWords, {"x.zip", "X.ZIP", "my file.zip", "a:b.zip", "z.arj", "sub"})},
    {"ExtractWordOfThatLanguageGivesTargetDirectories",
     "--c {other} auspacken x.zip ",
     {"--c", "{other}", "auspacken", "x.zip", ""},
     {"sub/"}},
    {"EnglishExtractWordIsAnArchiveThere", "--c {other} e x.zip s", {"--c", "{other}", "e", "x.zip", "s"}, {"sub"}},
    {"ListPrefixOfThatLanguage",
     "--c {other} zeige x.zip +n",
     {"--c", "{other}", "zeige", "x.zip", "+n"},
     {"+names.lst", "+notes.txt"}},
    {"AtSignIsNoListPrefixThere", "--c {other} zeige x.zip @n", {"--c", "{other}", "zeige", "x.zip", "@", "n"}, {}},
    {"ConfigurationAfterTheWordStillCounts",
     "zeige x.zip +n",
     {"zeige", "x.zip", "+n", "--c", "{other}"},
     {"+names.lst", "+notes.txt"},
     3,
     " --c {other}"},
    {"EnglishWordsWhenTheLanguageFileCannotBeRead",
     "--c {unread} ",
     {"--c", "{unread}", ""},
     plus(englishWords, {"y.7z", "sub"})},
};

std::string caseName(const ::testing::TestParamInfo<CompletionCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Lines, BashCompletion, ::testing::ValuesIn(bashCases), caseName);

// The line typed into an interactive zsh that loaded the completion through
// compinit, and the matches the completion system was given (zsh quotes
// them as it inserts them).
struct ZshCase {
  std::string name;
  std::string typed;
  Words expected;
};

void PrintTo(const ZshCase& row, std::ostream* out) { *out << "varnox " << row.typed; }

class ZshCompletion : public ::testing::TestWithParam<ZshCase> {};

TEST(ZshCompletionScript, IsValidZsh) {
  const auto zsh = findTool("zsh");
  if (!zsh)
    GTEST_SKIP() << "zsh is not installed";
  const ChildResult result = runChild({"zsh", "-n", (zshDirectory / "_varnox").string()}, *zsh, fs::path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_P(ZshCompletion, OffersExactly) {
  const auto zsh = findTool("zsh");
  if (!zsh)
    GTEST_SKIP() << "zsh is not installed";
  const CompletionDir dir;
  const ZshCase& row = GetParam();
  const ChildResult result = runChild({"zsh", "-f", zshDriver.string(), zshDirectory.string(), dir.path().string(),
                                       dir.expand(std::string(VARNOX_BINARY_PATH) + " " + row.typed)},
                                      *zsh, dir.path());
  if (result.status == 77)
    GTEST_SKIP() << "this zsh has no zsh/zpty module";
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(sortedLines(result.out), sorted(row.expected)) << "varnox " << row.typed;
}

const ZshCase zshCases[] = {
    {"FirstWordIsACommandWordOrAnArchiveByExtension", "--c {cfg} ",
     plus(englishWords, {"x.zip", "X.ZIP", "my\\ file.zip", "y.7z", "z.arj", "w.rar", "a:b.zip", "sub"})},
    {"ArchiveByItsExtension", "--c {cfg} v y", {"y.7z"}},
    {"AnyFileWhenNoArchiveFits", "--c {cfg} v n", {"names.lst", "notes.txt"}},
    {"TargetDirectoryAfterExtractAndArchive", "--c {cfg} e x.zip ", {"sub"}},
    {"FilesAfterTheArchiveWithoutExtract", "--c {cfg} a x.zip n", {"names.lst", "notes.txt"}},
    {"ListFileAfterTheAtSign", "--c {cfg} e x.zip @n", {"@names.lst", "@notes.txt"}},
    {"OptionsAfterTwoDashes", "--", {"--c", "--L", "--help", "--version", "--formats"}},
    {"WordsOfTheLanguageFileThatTheConfigurationNames", "--c {other} ",
     plus(otherWords, {"x.zip", "X.ZIP", "my\\ file.zip", "a:b.zip", "z.arj", "sub"})},
    {"ExtractWordOfThatLanguageGivesTargetDirectories", "--c {other} auspacken x.zip ", {"sub"}},
    {"ListPrefixOfThatLanguage", "--c {other} zeige x.zip +n", {"+names.lst", "+notes.txt"}},
};

std::string zshCaseName(const ::testing::TestParamInfo<ZshCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Lines, ZshCompletion, ::testing::ValuesIn(zshCases), zshCaseName);

} // namespace
} // namespace varnox::test
