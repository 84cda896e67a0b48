// SPDX-License-Identifier: MIT
#include "archive/classification.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/command_table.h"

namespace varnox {
namespace {

using Messages = std::map<std::string, std::string, std::less<>>;

// Runs classifyArguments on whole command lines and checks both the result and what is left of the
// argument vector. Arguments used as archive, file or list file are blanked in place, not removed,
// while command words and the target directory stay for the dispatch. The command words and the
// list-file prefix come from this message table, which single rows alter through with() and
// lookupOf() turns into the lookup that the tested functions ask. Tables of cases go through
// expectClassified, and the fixed options have a loop of their own. The last tests check
// isCommandWord and findCommand directly.
const Messages englishMessages = {
    {"CMD_ADD", "a"},     {"CMD_EXTRACT", "e"}, {"CMD_VIEW", "v"}, {"CMD_DELETE", "d"},   {"CMD_ADDCOMMENT", "c"},
    {"CMD_FRESHEN", "f"}, {"CMD_UPDATE", "u"},  {"CMD_TEST", "t"}, {"READLISTFILE", "@"},
};

// A lookup over its own copy of `messages`; the texts it gives live as long as it does.
MessageLookup lookupOf(Messages messages) {
  return [messages = std::move(messages)](std::string_view key) -> std::optional<std::string_view> {
    // The map's std::less<> comparator lets find take the string_view without first building a
    // std::string.
    const auto found = messages.find(key);
    // A missing key has to differ from an empty text: without READLISTFILE there are no list
    // files, while an empty READLISTFILE makes list files of all arguments that are not commands.
    if (found == messages.end())
      return std::nullopt;
    return std::string_view(found->second);
  };
}

// Works on a copy, so the shared table stays as it is for other cases. A nullopt removes the key,
// whereas an empty string keeps it with an empty text.
Messages with(std::string key, std::optional<std::string> value) {
  Messages messages = englishMessages;
  if (value)
    messages[key] = *value;
  else
    messages.erase(key);
  return messages;
}

// The tables fill this by position, and several neighbouring members are strings, so a swapped
// pair still compiles and shows up only as a failing case.
struct Case {
  const char* what;
  std::vector<std::string> args; // without the program name
  // Empty when no argument is left to name an archive.
  std::string archiveArgument;
  // The file arguments as one text: joined by blanks, cut at the first line feed and trimmed. It
  // can therefore hold less than fileArguments does.
  std::string fileList;
  std::vector<std::string> fileArguments;
  // The name without its prefix. It is empty both when there is no list file and when the last one
  // was the bare prefix.
  std::string listFileName;
  // Keeps its trailing separator, as in "out/".
  std::string targetDirectory;
  std::vector<std::string> argsAfter; // the vector as the dispatch sees it
  // Left out by rows that need no other words; the rest pass a table made by with().
  Messages messages = englishMessages;
};

// Serves only lines without a fixed option, since it expects FixedOption::None.
void expectClassified(const Case& c) {
  SCOPED_TRACE(c.what);
  std::vector<std::string> args = {"varnox"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // The call changes args itself, so the vector is compared after it and must not be shared
  // between cases.
  const Classification result = classifyArguments(args, lookupOf(c.messages));
  EXPECT_EQ(result.option, FixedOption::None);
  EXPECT_EQ(result.archiveArgument, c.archiveArgument);
  EXPECT_EQ(result.fileList, c.fileList);
  EXPECT_EQ(result.fileArguments, c.fileArguments);
  EXPECT_EQ(result.listFileName, c.listFileName);
  EXPECT_EQ(result.targetDirectory, c.targetDirectory);
  std::vector<std::string> expectedArgs = {"varnox"};
  // The program name in front is added here too, and has to survive the call unchanged.
  expectedArgs.insert(expectedArgs.end(), c.argsAfter.begin(), c.argsAfter.end());
  EXPECT_EQ(args, expectedArgs);
}

TEST(Classification, SortsArgumentsByTheFirstRuleThatApplies) {
  // The command test comes first, then the list-file prefix, then the archive, then the files.
  // With CMD_VIEW set to "@v", the argument @v is thus a command and no list file. In the row with
  // "vv", that word is the archive and "v ", " v" and "x.zip" are joined by one blank each, which
  // gives three blanks between the two v's. In x.zip @one a @two, "a" is a command, so the file
  // list stays empty and "two" replaces "one".
  const Case cases[] = {
      {"archive, then file arguments; command words stay in place",
       {"v", "x.zip", "a.txt", "b.txt"},
       "x.zip",
       "a.txt b.txt",
       {"a.txt", "b.txt"},
       "",
       "",
       {"v", "", "", ""}},
      {"arguments in any order", {"x.zip", "a.txt", "t", "v"}, "x.zip", "a.txt", {"a.txt"}, "", "", {"", "", "t", "v"}},
      {"every one of the eight words is a command",
       {"a", "e", "v", "d", "c", "f", "u", "t", "x.zip"},
       "x.zip",
       "",
       {},
       "",
       "",
       {"a", "e", "v", "d", "c", "f", "u", "t", ""}},
      {"a command word meant as a file name is still a command",
       {"x.zip", "readme", "d"},
       "x.zip",
       "readme",
       {"readme"},
       "",
       "",
       {"", "", "d"}},
      {"command words are case-sensitive: a mistyped one is the archive",
       {"V", "x.zip"},
       "V",
       "x.zip",
       {"x.zip"},
       "",
       "",
       {"", ""}},
      {"command words are compared whole",
       {"vv", "v ", " v", "x.zip"},
       "vv",
       "v   v x.zip",
       {"v ", " v", "x.zip"},
       "",
       "",
       {"", "", "", ""}},
      {"a command word that looks like a list file is a command",
       {"@v", "x.zip"},
       "x.zip",
       "",
       {},
       "",
       "",
       {"@v", ""},
       with("CMD_VIEW", "@v")},
      {"a list-file argument standing first is never the archive",
       {"@names.lst", "x.zip", "v"},
       "x.zip",
       "",
       {},
       "names.lst",
       "",
       {"", "", "v"}},
      {"the last list-file argument wins",
       {"x.zip", "@one", "a", "@two"},
       "x.zip",
       "",
       {},
       "two",
       "",
       {"", "", "a", ""}},
      {"the prefix alone empties an earlier list file", {"@one", "x.zip", "@"}, "x.zip", "", {}, "", "", {"", "", ""}},
      {"a longer prefix is matched in full and case-sensitively",
       {"-L", "x.zip", "-L=n", "-l=m"},
       "-L",
       "x.zip -l=m",
       {"x.zip", "-l=m"},
       "n",
       "",
       {"", "", "", ""},
       with("READLISTFILE", "-L=")},
      {"a missing list-file prefix message makes no list files",
       {"@x.zip", "@a"},
       "@x.zip",
       "@a",
       {"@a"},
       "",
       "",
       {"", ""},
       with("READLISTFILE", std::nullopt)},
      {"a missing command message names no command",
       {"v", "x.zip"},
       "v",
       "x.zip",
       {"x.zip"},
       "",
       "",
       {"", ""},
       with("CMD_VIEW", std::nullopt)},
  };
  for (const Case& c : cases)
    expectClassified(c);
}

TEST(Classification, TakesTheArchiveAndTheTargetDirectory) {
  // Whether a target is looked for depends on an extract word anywhere on the line, even at the
  // very end. In x.zip one/ a.txt two/ b.txt e, x.zip is the archive, two/ is the last argument
  // with a separator and becomes the target, and one/ stays a file argument. The archive is taken
  // before the target, so dir/ in first place is never the target.
  const Case cases[] = {
      {"the first remaining argument is the archive even when it ends in a separator",
       {"e", "dir/", "out/", "p"},
       "dir/",
       "p",
       {"p"},
       "",
       "out/",
       {"e", "", "out/", ""}},
      {"with the extract command the last argument ending in a separator is the target; the others are files",
       {"x.zip", "one/", "a.txt", "two/", "b.txt", "e"},
       "x.zip",
       "one/ a.txt b.txt",
       {"one/", "a.txt", "b.txt"},
       "",
       "two/",
       {"", "", "", "two/", "", "e"}},
      {"without the extract command no argument is a target: directories to add are all kept",
       {"a", "b.zip", "docs/", "photos/"},
       "b.zip",
       "docs/ photos/",
       {"docs/", "photos/"},
       "",
       "",
       {"a", "", "", ""}},
      {"a view beside an extract does not take the target as a member",
       {"v", "e", "t.zip", "out/"},
       "t.zip",
       "",
       {},
       "",
       "out/",
       {"v", "e", "", "out/"}},
      {"a lone separator is a target directory", {"e", "x.zip", "/"}, "x.zip", "", {}, "", "/", {"e", "", "/"}},
      {"a separator inside an argument makes no target",
       {"e", "x.zip", "dir/a.txt"},
       "x.zip",
       "dir/a.txt",
       {"dir/a.txt"},
       "",
       "",
       {"e", "", ""}},
      {"an extract word only meant as the archive's name cannot exist: it is a command",
       {"x.zip", "e", "sub/"},
       "x.zip",
       "",
       {},
       "",
       "sub/",
       {"", "e", "sub/"}},
  };
  for (const Case& c : cases)
    expectClassified(c);
}

TEST(Classification, JoinsFileArgumentsAndKeepsEachWhole) {
  // "\t a" and "b  " join to "\t a b  " and are trimmed to "a b", while fileArguments keeps both
  // as typed. In "a\nb q" the text ends at the line feed, so q is lost from fileList but not from
  // fileArguments.
  const Case cases[] = {
      {"joined by single blanks, then trimmed",
       {"x.zip", "\t a", "b  "},
       "x.zip",
       "a b",
       {"\t a", "b  "},
       "",
       "",
       {"", "", ""}},
      {"a blank inside an argument stays in it",
       {"x.zip", "my file.txt", "b"},
       "x.zip",
       "my file.txt b",
       {"my file.txt", "b"},
       "",
       "",
       {"", "", ""}},
      {"a line feed ends the joined text but not the argument",
       {"x.zip", "a\nb", "q"},
       "x.zip",
       "a",
       {"a\nb", "q"},
       "",
       "",
       {"", "", ""}},
  };
  for (const Case& c : cases)
    expectClassified(c);
}

TEST(Classification, EmptyArgumentsAreNeitherArchiveNorFileArguments) {
  // An empty argument after the archive still brings its separating blank: p, "" and b join to "p
  // b" with two blanks. It adds no entry to fileArguments. Arguments may arrive blanked already,
  // so an empty one must not be taken for the archive either.
  const Case cases[] = {
      {"blanked arguments before the archive", {"", "", "x.zip", "p"}, "x.zip", "p", {"p"}, "", "", {"", "", "", ""}},
      {"blanked arguments after the archive: only their blank, trimmed away at the end",
       {"x.zip", "p", "", ""},
       "x.zip",
       "p",
       {"p"},
       "",
       "",
       {"", "", "", ""}},
      {"between file arguments each adds its separating blank",
       {"x.zip", "p", "", "b"},
       "x.zip",
       "p  b",
       {"p", "b"},
       "",
       "",
       {"", "", "", ""}},
      {"only blanked arguments: no archive", {"", "v", ""}, "", "", {}, "", "", {"", "v", ""}},
      // A language file may give a command an empty word; the blanked
      // arguments must not then become commands.
      {"an empty command word names no command",
       {"", "", "x.zip", "p"},
       "x.zip",
       "p",
       {"p"},
       "",
       "",
       {"", "", "", ""},
       with("CMD_DELETE", "")},
  };
  for (const Case& c : cases)
    expectClassified(c);
}

TEST(Classification, EmptyListFilePrefixMakesEveryOtherArgumentAListFile) {
  // Any text begins with the empty prefix, so after the command test each argument is a list file
  // and none reaches the archive rule. The last one, dir/, wins with nothing cut off.
  expectClassified({"no archive is named",
                    {"v", "x.zip", "a.txt", "dir/"},
                    "",
                    "",
                    {},
                    "dir/",
                    "",
                    {"v", "", "", ""},
                    with("READLISTFILE", "")});
}

TEST(Classification, FixedOptionStopsAtOnceWhereverItStands) {
  // Unlike in Case, args holds the program name here, and only the option and the vector are
  // compared.
  struct OptionCase {
    std::vector<std::string> args;
    FixedOption option;
    std::vector<std::string> argsAfter;
  };
  // The first option on the line decides: --version before --help gives Version. The arguments in
  // front of it come back whole as well, so x.zip and @l must not have been blanked by the time
  // --L is found.
  const OptionCase cases[] = {
      {{"varnox", "--L"}, FixedOption::Licence, {"varnox", "--L"}},
      {{"varnox", "--L", "v", "x.zip", "a"}, FixedOption::Licence, {"varnox", "--L", "v", "x.zip", "a"}},
      {{"varnox", "v", "x.zip", "@l", "--L", "a", "b/"},
       FixedOption::Licence,
       {"varnox", "v", "x.zip", "@l", "--L", "a", "b/"}},
      {{"varnox", "", "--L"}, FixedOption::Licence, {"varnox", "", "--L"}},
      {{"varnox", "--help"}, FixedOption::Help, {"varnox", "--help"}},
      {{"varnox", "e", "x.zip", "out/", "--help"}, FixedOption::Help, {"varnox", "e", "x.zip", "out/", "--help"}},
      {{"varnox", "v", "--version", "--help"}, FixedOption::Version, {"varnox", "v", "--version", "--help"}},
      {{"varnox", "--help", "--L"}, FixedOption::Help, {"varnox", "--help", "--L"}},
      {{"varnox", "--formats"}, FixedOption::Formats, {"varnox", "--formats"}},
      {{"varnox", "v", "x.zip", "--formats", "--version"},
       FixedOption::Formats,
       {"varnox", "v", "x.zip", "--formats", "--version"}},
  };
  for (const OptionCase& c : cases) {
    // The table is const and the call writes to its vector, so it gets a copy.
    std::vector<std::string> args = c.args;
    const Classification result = classifyArguments(args, lookupOf(englishMessages));
    EXPECT_EQ(result.option, c.option) << c.args.size();
    EXPECT_EQ(args, c.argsAfter);
  }
  // The options are exact: another spelling, or a file written with its
  // directory, is an ordinary argument.
  for (const std::string spelling : {"--l", "-L", "--L ", "--LL", "./--help", "-help", "--Help", "--version=1",
                                     "--format", "--Formats", "./--formats"}) {
    // The spelling is the only argument, so when it is no option it has to end up as the archive.
    // That proves it was treated as an ordinary argument and not just dropped.
    std::vector<std::string> args = {"varnox", spelling};
    const Classification result = classifyArguments(args, lookupOf(englishMessages));
    EXPECT_EQ(result.option, FixedOption::None) << spelling;
    EXPECT_EQ(result.archiveArgument, spelling);
  }
}

TEST(Classification, RecognisesExactlyTheEightCommandWords) {
  // Kept in a variable because the views it returns point into the map it owns.
  const MessageLookup message = lookupOf(englishMessages);
  // Taken by reference because the address is compared below: findCommand must return the row of
  // commandTable itself, not a copy.
  for (const CommandRow& row : commandTable) {
    // Each row's key needs an entry in englishMessages, since dereferencing an empty optional is
    // undefined. A command added to the table needs one there too.
    const std::string word(*message(row.messageKey));
    EXPECT_TRUE(isCommandWord(word, message)) << row.messageKey;
    EXPECT_EQ(findCommand(word, message), &row) << row.messageKey;
  }
  // "@" is a text in the message table but belongs to the list-file prefix, so only the keys of
  // commandTable may count. "A" and "v " check case and whole-word comparison.
  for (const std::string_view other : {"", "A", "x", "@", "--L", "v "}) {
    EXPECT_FALSE(isCommandWord(other, message)) << other;
    EXPECT_EQ(findCommand(other, message), nullptr) << other;
  }
}

TEST(Classification, EmptyCommandWordMatchesNoArgument) {
  // Only the emptied command is out of use; the last check shows that the other words still work.
  const MessageLookup message = lookupOf(with("CMD_DELETE", ""));
  EXPECT_FALSE(isCommandWord("", message));
  EXPECT_EQ(findCommand("", message), nullptr);
  EXPECT_TRUE(isCommandWord("v", message));
}

TEST(Classification, SharedWordFindsTheFirstRowInComparisonOrder) {
  Messages messages = englishMessages;
  // Neither the order of these assignments nor the map's key order puts CMD_UPDATE first, so the
  // result can come only from the order in which findCommand goes through the commands.
  messages["CMD_TEST"] = "x";
  messages["CMD_EXTRACT"] = "x";
  messages["CMD_UPDATE"] = "x";
  // The lookup is gone after this statement. The row stays valid because it lies in commandTable.
  const CommandRow* row = findCommand("x", lookupOf(messages));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->messageKey, "CMD_UPDATE");
}

} // namespace
} // namespace varnox
