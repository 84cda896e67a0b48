// SPDX-License-Identifier: MIT
#include "config/language_file.h"

#include "config/language_reader.h"
#include "config/text_routines.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace varnox {

// Chooses the language file and loads its messages: setFile settles the path, by search or as
// given, and read then opens that path and parses its text into the messages.
SearchPlaces programSearchPlaces(const EnvironmentLookup& environment) {
  return searchPlaces(platform::executablePath(programPath()), environment);
}

// An empty std::function throws when called, so the process's environment takes its place before
// any lookup runs.
LanguageFile::LanguageFile(EnvironmentLookup environment)
    : environment_(environment ? std::move(environment) : EnvironmentLookup(platform::environment)) {}

int LanguageFile::setFile(std::string_view name) {
  if (name.empty()) {
    const SearchPlaces places = programSearchPlaces(environment_);
    languageLookup_ =
        lookUp(languageCandidates(places, localeLanguage(environment_)), places.besideExecutable + ".LNG");
  } else {
    languageLookup_ = givenFile(std::string(name));
  }
  languageFileName = languageLookup_.path;
  return 0;
}

int LanguageFile::read() {
  const auto contents = platform::readFile(languageFileName);
  // Set before the early return, so a failed read also resets an earlier success.
  languageRead_ = contents.has_value();
  if (!contents) {
    reportError(2, languageFileName);
    return -1;
  }
  parseLanguage(textModeContents(*contents), messages);
  return 0;
}

} // namespace varnox
