// SPDX-License-Identifier: MIT
#include "config/config_file.h"

#include "config/config_reader.h"
#include "config/text_routines.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace varnox {

// Locates and loads the configuration, then the language file it names. The constructor only
// chooses the path; read must be called to fill the settings and definitions. read may be
// repeated, since it drops the earlier definitions, sources and problems first.
ConfigFile::ConfigFile(std::string_view name, EnvironmentLookup environment)
    : LanguageFile(std::move(environment)), swapFacility(environmentLookup()) {
  ConfigFile::setFile(name);
}

int ConfigFile::setFile(std::string_view name) {
  if (name.empty()) {
    const SearchPlaces places = programSearchPlaces(environmentLookup());
    configLookup_ = lookUp(configCandidates(places), places.besideExecutable + ".CFG");
  } else {
    configLookup_ = givenFile(std::string(name));
  }
  configFileName = configLookup_.path;
  return 0;
}

int ConfigFile::read() {
  archiverCount = 0;
  archivers.clear();
  configRead_ = false;
  problems_.clear();
  sources_.clear();
  const auto contents = platform::readFile(configFileName);
  if (!contents) {
    reportError(2, configFileName);
    return -1;
  }
  ParsedConfig parsed = parseConfig(textModeContents(*contents));
  // Writes one backspace to the error stream for each END line that was not understood.
  if (parsed.unknownEndLines > 0) {
    platform::writeError(std::string(parsed.unknownEndLines, '\b'));
    platform::flushStreams();
  }
  settings = std::move(parsed.settings);
  archivers = std::move(parsed.archivers);
  problems_ = std::move(parsed.problems);
  sources_ = std::move(parsed.sources);
  configRead_ = true;
  archiverCount = static_cast<int>(archivers.size());

  // Must follow the move of the settings above, from which the language file's name is taken as
  // well.
  applySwapSettings();
  // The qualified call matters: setFile is virtual, and a plain call would rename the
  // configuration file.
  LanguageFile::setFile(setting("SYSTEM.LANGUAGEFILE").value_or(""));
  // The result is not passed on: an unreadable language file still leaves this read successful.
  LanguageFile::read();
  return 0;
}

} // namespace varnox
