// SPDX-License-Identifier: MIT
#include "config/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varnox {
namespace {

using Environment = std::map<std::string, std::string>;

// The returned closure owns the map that was moved into it, so a temporary argument such as
// lookupIn({{"HOME", "/home/u"}}) stays usable after this call. An absent name gives nullopt,
// while a name set to "" gives an engaged empty string. The rows about empty variables depend on
// that difference.
EnvironmentLookup lookupIn(Environment variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// XDG_CONFIG_HOME counts when it is non-empty and absolute, and gets "/varnox" appended. Otherwise
// HOME is tried under the same two conditions, with "/.config/varnox" appended. If neither
// qualifies the result is nullopt, not a path relative to the working directory. HOME as "/" must
// not lead to a doubled slash at the start.
TEST(FileSearch, UserDirectoryComesFromXdgConfigHomeOrHome) {
  const struct {
    const char* what;
    Environment environment;
    std::optional<std::string> directory;
  } cases[] = {
      {"XDG_CONFIG_HOME first", {{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/u"}}, "/x/conf/varnox"},
      {"a trailing slash is no second one", {{"XDG_CONFIG_HOME", "/x/conf/"}}, "/x/conf/varnox"},
      {"HOME without XDG_CONFIG_HOME", {{"HOME", "/home/u"}}, "/home/u/.config/varnox"},
      {"an empty XDG_CONFIG_HOME counts as unset",
       {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.config/varnox"},
      {"a relative XDG_CONFIG_HOME is passed over",
       {{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/u"}},
       "/home/u/.config/varnox"},
      {"HOME of the root directory", {{"HOME", "/"}}, "/.config/varnox"},
      {"a relative HOME names none", {{"HOME", "home/u"}}, std::nullopt},
      {"an empty HOME names none", {{"HOME", ""}}, std::nullopt},
      {"neither set", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(userDirectory(lookupIn(c.environment)), c.directory) << c.what;
}

// The first non-empty variable in the order LC_ALL, LC_MESSAGES, LANG decides alone. LC_ALL "C"
// with LANG "de_DE" therefore gives nullopt and not "de", unlike the directory lookup, where an
// unusable XDG_CONFIG_HOME falls through to HOME. A language is two lower-case letters, followed
// in the accepted rows by the end, '_', '.' or '@'. The strictness matters because
// languageCandidates puts the result into file names.
TEST(FileSearch, TheLocaleChoosesATwoLetterLanguage) {
  const struct {
    const char* what;
    Environment environment;
    std::optional<std::string> language;
  } cases[] = {
      {"LANG alone", {{"LANG", "de_DE.UTF-8"}}, "de"},
      {"just the language", {{"LANG", "de"}}, "de"},
      {"with a codeset", {{"LANG", "fr.UTF-8"}}, "fr"},
      {"with a modifier", {{"LANG", "de@euro"}}, "de"},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "de_AT"}, {"LANG", "en_GB"}}, "de"},
      {"LC_ALL before both", {{"LC_ALL", "en_US"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "de_DE"}}, "en"},
      {"an empty LC_ALL counts as unset", {{"LC_ALL", ""}, {"LANG", "de_DE"}}, "de"},
      {"C decides and names no language", {{"LC_ALL", "C"}, {"LANG", "de_DE"}}, std::nullopt},
      {"POSIX names none", {{"LANG", "POSIX"}}, std::nullopt},
      {"C.UTF-8 names none", {{"LANG", "C.UTF-8"}}, std::nullopt},
      {"capitals are no language", {{"LANG", "DE_DE"}}, std::nullopt},
      {"three letters are no two-letter language", {{"LANG", "deu_DE"}}, std::nullopt},
      {"no path can come from it", {{"LANG", "../x"}}, std::nullopt},
      {"nothing set", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(localeLanguage(lookupIn(c.environment)), c.language) << c.what;
}

TEST(FileSearch, PlacesKeepTheExecutablesNameWithoutItsExtension) {
  // besideExecutable keeps the directory, so candidates there need just a suffix, while baseName
  // is what gets joined to the user and system directories.
  const SearchPlaces places = searchPlaces("/opt/vx/bin/vx.exe", lookupIn({{"HOME", "/home/u"}}));
  EXPECT_EQ(places.besideExecutable, "/opt/vx/bin/vx");
  EXPECT_EQ(places.baseName, "vx");
  EXPECT_EQ(places.userDirectory, "/home/u/.config/varnox");

  // Cutting at the last dot of the whole path would turn this into "/opt/v". The empty environment
  // also shows that a missing user directory stays nullopt and does not become an empty path.
  const SearchPlaces dotted = searchPlaces("/opt/v.d/varnox", lookupIn({}));
  EXPECT_EQ(dotted.besideExecutable, "/opt/v.d/varnox") << "a dot in a directory is no extension";
  EXPECT_EQ(dotted.baseName, "varnox");
  EXPECT_EQ(dotted.userDirectory, std::nullopt);
}

TEST(FileSearch, CandidatesRunBesideTheExecutableThenUserThenSystem) {
  // The initialisers fill besideExecutable, baseName and userDirectory in that order.
  const SearchPlaces places{"/usr/bin/varnox", "varnox", "/home/u/.config/varnox"};
  // Without a second argument the system place is /etc/varnox for the configuration, but
  // /usr/share/varnox for language files.
  EXPECT_EQ(
      configCandidates(places),
      (std::vector<std::string>{"/usr/bin/varnox.CFG", "/home/u/.config/varnox/varnox.CFG", "/etc/varnox/varnox.CFG"}));
  EXPECT_EQ(languageCandidates(places, std::nullopt),
            (std::vector<std::string>{"/usr/bin/varnox.LNG", "/home/u/.config/varnox/varnox.LNG",
                                      "/usr/share/varnox/varnox.LNG"}));
  // Each directory contributes its ".de" name and then its plain name before the next directory
  // follows, so three places give six candidates. A plain file close to the executable thus comes
  // before a German one in the user's directory.
  EXPECT_EQ(languageCandidates(places, "de"),
            (std::vector<std::string>{"/usr/bin/varnox.de.LNG", "/usr/bin/varnox.LNG",
                                      "/home/u/.config/varnox/varnox.de.LNG", "/home/u/.config/varnox/varnox.LNG",
                                      "/usr/share/varnox/varnox.de.LNG", "/usr/share/varnox/varnox.LNG"}));

  // With no user directory that place is left out of the list and leaves no empty entry. The
  // second argument replaces the system directory, and the base name is still appended to it.
  const SearchPlaces withoutUser{"/b/vx", "vx", std::nullopt};
  EXPECT_EQ(configCandidates(withoutUser, "/sys/conf"), (std::vector<std::string>{"/b/vx.CFG", "/sys/conf/vx.CFG"}));
}

// Each place holding the file or not, for the configuration and for the
// language file with the locale's language: the first present one is used,
// and with none the default beside the executable is named, not found.
TEST(FileSearch, TheFirstExistingCandidateWins) {
  const SearchPlaces places{"/b/varnox", "varnox", "/u"};
  const struct {
    const char* what;
    std::set<std::string> present;
    // An empty string marks a row in which no candidate exists; the loop then expects the fallback
    // path and found == false.
    std::string configuration;
    std::string language; // for the language "de"
  } cases[] = {
      {"everywhere",
       {"/b/varnox.CFG", "/u/varnox.CFG", "/s/varnox.CFG", "/b/varnox.LNG", "/b/varnox.de.LNG"},
       "/b/varnox.CFG",
       "/b/varnox.de.LNG"},
      {"user and system",
       {"/u/varnox.CFG", "/s/varnox.CFG", "/u/varnox.LNG", "/s/varnox.de.LNG"},
       "/u/varnox.CFG",
       "/u/varnox.LNG"},
      {"system only", {"/s/varnox.CFG", "/s/varnox.de.LNG", "/s/varnox.LNG"}, "/s/varnox.CFG", "/s/varnox.de.LNG"},
      {"the default beside before the locale's file further on",
       {"/b/varnox.LNG", "/u/varnox.de.LNG"},
       "",
       "/b/varnox.LNG"},
      {"the locale's file alone in the user's place", {"/u/varnox.de.LNG"}, "", "/u/varnox.de.LNG"},
      {"nowhere", {}, "", ""},
  };
  for (const auto& c : cases) {
    // The set stands in for the file system, so absolute paths like /b and /u need not exist. The
    // lambda refers to the current row and is therefore built anew in each round.
    const ExistenceTest exists = [&](const std::string& path) { return c.present.count(path) > 0; };
    const FileLookup configuration = lookUp(configCandidates(places, "/s"), "/b/varnox.CFG", exists);
    EXPECT_EQ(configuration.found, !c.configuration.empty()) << c.what;
    // The fallback equals the first candidate, so the path alone cannot tell a hit from a miss.
    // "everywhere" and "nowhere" both give "/b/varnox.CFG" and differ just in found, which is why
    // both fields are checked.
    EXPECT_EQ(configuration.path, c.configuration.empty() ? "/b/varnox.CFG" : c.configuration) << c.what;
    // The result carries the full candidate list even when the first entry already matched.
    EXPECT_EQ(configuration.candidates.size(), 3U) << c.what;

    // For "the default beside before the locale's file further on" the search misses
    // /b/varnox.de.LNG, hits /b/varnox.LNG and stops, before it gets to /u/varnox.de.LNG.
    const FileLookup language = lookUp(languageCandidates(places, "de", "/s"), "/b/varnox.LNG", exists);
    EXPECT_EQ(language.found, !c.language.empty()) << c.what;
    EXPECT_EQ(language.path, c.language.empty() ? "/b/varnox.LNG" : c.language) << c.what;
  }
}

// Whatever stands at a candidate ends the search: a directory or a file
// without read permission is then read, and fails, instead of being passed.
TEST(FileSearch, AnythingThatExistsStopsTheSearch) {
  const test::TempDir dir;
  // "first" is made a directory and "second" an empty file, so that both kinds of entry can
  // compete in one search.
  std::filesystem::create_directory(dir / "first");
  const std::string second = dir.write("second", "").string();
  const std::string first = (dir / "first").string();
  const std::string missing = (dir / "missing").string();

  EXPECT_TRUE(pathExists(first));
  EXPECT_TRUE(pathExists(second));
  EXPECT_FALSE(pathExists(missing));
  // With no test passed in, lookUp consults the real file system. This call and the next swap the
  // directory and the file: each time the earlier one wins, so position decides and not the kind
  // of entry.
  EXPECT_EQ(lookUp({missing, first, second}, "fallback").path, first);
  EXPECT_EQ(lookUp({missing, second, first}, "fallback").path, second);
  // A miss returns the fallback as given. It is not added to candidates, which still lists just
  // the places that were searched.
  const FileLookup none = lookUp({missing}, "fallback");
  EXPECT_EQ(none.path, "fallback");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.candidates, std::vector<std::string>{missing});
}

// found is true although the test creates no such file, so it does not prove existence here: a
// wrong name has to show up when the file is opened. The empty candidate list tells that no search
// took place, and the relative path is not made absolute.
TEST(FileSearch, AGivenNameIsUsedAsItStands) {
  const FileLookup given = givenFile("relative/name.cfg");
  EXPECT_EQ(given.path, "relative/name.cfg");
  EXPECT_TRUE(given.found);
  EXPECT_TRUE(given.candidates.empty());
}

} // namespace
} // namespace varnox
