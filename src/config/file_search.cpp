// SPDX-License-Identifier: MIT
#include "config/file_search.h"

#include "platform/platform.h"

namespace varnox {
namespace {

// The value of a variable that is set, not empty and an absolute path.
std::optional<std::string> absoluteValue(const EnvironmentLookup& environment, const char* name) {
  std::optional<std::string> value = environment(name);
  if (!value || !platform::isAbsolutePath(*value))
    return std::nullopt;
  return value;
}

// Joined with "/", which every platform takes.
std::string inDirectory(std::string_view directory, std::string_view name) {
  // A separator is added only if none is left at the end, so the root directory gives "/name" and
  // not "//name". The empty test also guards back().
  std::string path = platform::withoutTrailingSeparator(directory);
  if (path.empty() || !platform::isSeparator(path.back()))
    path += '/';
  return path + std::string(name);
}

// Compares plain ranges because std::islower would depend on the C locale in force.
constexpr bool isSmallLetter(char c) { return c >= 'a' && c <= 'z'; }

// The candidates of every place for the name endings, in the order given.
std::vector<std::string> candidatesFor(const SearchPlaces& places, std::string_view systemDirectory,
                                       const std::vector<std::string>& endings) {
  // Places are the outer order and endings the inner one. For the language "de" a NAME.LNG beside
  // the executable therefore comes before NAME.de.LNG in the user's directory.
  std::vector<std::string> candidates;
  for (const std::string& ending : endings)
    candidates.push_back(places.besideExecutable + ending);
  // Without a user directory the list simply has the other two places.
  if (places.userDirectory)
    for (const std::string& ending : endings)
      candidates.push_back(inDirectory(*places.userDirectory, places.baseName + ending));
  for (const std::string& ending : endings)
    candidates.push_back(inDirectory(systemDirectory, places.baseName + ending));
  return candidates;
}

} // namespace

std::optional<std::string> userDirectory(const EnvironmentLookup& environment) {
  if (const auto configHome = absoluteValue(environment, "XDG_CONFIG_HOME"))
    return inDirectory(*configHome, "varnox");
  if (const auto home = absoluteValue(environment, "HOME"))
    return inDirectory(inDirectory(*home, ".config"), "varnox");
  return std::nullopt;
}

SearchPlaces searchPlaces(std::string_view executable, const EnvironmentLookup& environment) {
  const std::size_t nameStart = platform::fileNameStart(executable);
  std::size_t nameEnd = executable.rfind('.');
  // A dot counts only inside the file name and not as its first character. In "/opt/v1.2/varnox"
  // the last dot is at 7 and the name starts at 10, so nothing is cut; "/opt/varnox.exe" gives
  // "/opt/varnox" and "varnox".
  if (nameEnd == std::string_view::npos || nameEnd <= nameStart)
    nameEnd = executable.size();
  return {std::string(executable.substr(0, nameEnd)), std::string(executable.substr(nameStart, nameEnd - nameStart)),
          userDirectory(environment)};
}

std::optional<std::string> localeLanguage(const EnvironmentLookup& environment) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = environment(name);
    if (!value || value->empty())
      continue;
    const std::string& locale = *value;
    const bool twoLetters = locale.size() >= 2 && isSmallLetter(locale[0]) && isSmallLetter(locale[1]);
    const bool endsThere = locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@';
    if (twoLetters && endsThere)
      return locale.substr(0, 2);
    // Returns instead of trying the next variable: LC_ALL=POSIX gives no language even when LANG
    // is de_DE.UTF-8.
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> configCandidates(const SearchPlaces& places, std::string_view systemDirectory) {
  return candidatesFor(places, systemDirectory, {".CFG"});
}

std::vector<std::string> languageCandidates(const SearchPlaces& places, const std::optional<std::string>& language,
                                            std::string_view systemDirectory) {
  // The locale's ending has to be added first, since lookUp takes the first candidate that exists.
  std::vector<std::string> endings;
  if (language)
    endings.push_back("." + *language + ".LNG");
  endings.emplace_back(".LNG");
  return candidatesFor(places, systemDirectory, endings);
}

bool pathExists(const std::string& path) { return platform::fileKind(path) != platform::FileKind::Missing; }

FileLookup lookUp(std::vector<std::string> candidates, std::string fallback, const ExistenceTest& exists) {
  // The loop below must use result.candidates, because the parameter has been moved from. The
  // fallback stays as path, with found false, unless a candidate exists.
  FileLookup result{std::move(fallback), std::move(candidates), false};
  for (const std::string& candidate : result.candidates) {
    if (exists(candidate)) {
      result.path = candidate;
      result.found = true;
      break;
    }
  }
  return result;
}

// Sets found without looking at the disk; a wrong name shows only when the file is read.
FileLookup givenFile(std::string path) { return {std::move(path), {}, true}; }

} // namespace varnox
