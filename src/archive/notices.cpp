// SPDX-License-Identifier: MIT
#include "archive/notices.h"

#include <algorithm>
#include <array>
#include <string>

#include "archive/archive_handler.h"
#include "config/message_format.h"
#include "config/text_routines.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace varnox {

// VARNOX_VERSION and VARNOX_SYSTEM_NAME are macros that the build must define; without them this
// file does not compile.
std::string_view versionText() { return VARNOX_VERSION; }

std::string_view systemName() { return VARNOX_SYSTEM_NAME; }

// Written to the error stream, so that the banner does not mix with results that are read from the
// output stream.
void printBannerText() {
  errorLineEnd();
  platform::writeError("Varnox for ");
  platform::writeError(systemName());
  platform::writeError(" Version ");
  platform::writeError(versionText());
  platform::writeError(" - Archiver Standardization Utility");
  errorLineEnd();
  errorLineEnd();
}

void printWarrantyNotice() {
  constexpr std::array<std::string_view, 4> lines = {
      "Varnox is free software, released under the MIT licence.",
      "It comes with ABSOLUTELY NO WARRANTY.  You use it at your own risk.",
      "The authors are not liable for any damage or loss of data that",
      "comes from its use; the file LICENSE gives the full terms.",
  };
  errorLineEnd();
  for (const std::string_view line : lines) {
    platform::writeError(line);
    errorLineEnd();
  }
}

void printVersion() {
  platform::writeOutput("varnox ");
  platform::writeOutput(versionText());
  outputLineEnd();
}

namespace {

// One line about one of the two files.
void printFileRead(std::string_view label, const FileLookup& lookup, bool read) {
  platform::writeOutput(label);
  // With nothing found there is no path to print, so the candidates are listed and `read` is not
  // looked at.
  if (!lookup.found) {
    platform::writeOutput(": none found; looked for:");
    outputLineEnd();
    for (const std::string& candidate : lookup.candidates) {
      platform::writeOutput("  ");
      platform::writeOutput(candidate);
      outputLineEnd();
    }
    return;
  }
  platform::writeOutput(": ");
  platform::writeOutput(lookup.path);
  if (!read)
    platform::writeOutput(" (could not be read)");
  outputLineEnd();
}

} // namespace

void printFilesRead(const ConfigFile& config) {
  printFileRead("configuration", config.configLookup(), config.configRead());
  // The language file is reported only after a configuration was read; otherwise a fixed line
  // stands in for its lookup.
  if (config.configRead()) {
    printFileRead("language file", config.languageLookup(), config.languageRead());
  } else {
    platform::writeOutput("language file: none, as no configuration was read");
    outputLineEnd();
  }
}

void printConfinement(bool switchedOff) {
  // The state is a text whose beginning decides the branch below. If platform::confinementState
  // worded its failure otherwise than "not available...", the line would read "active, " followed
  // by that failure. The configuration's switch is tested first and hides the state altogether.
  const std::string state = platform::confinementState();
  platform::writeOutput("confinement: ");
  if (switchedOff)
    platform::writeOutput("off, as the configuration says CONFINEMENT OFF");
  else if (state.starts_with("not available"))
    platform::writeOutput(state);
  else
    platform::writeOutput("active, " + state);
  outputLineEnd();
}

void ArchiveHandler::printBanner() const { printBannerText(); }

int ArchiveHandler::printUsage() const {
  const std::string_view path = programPath();
  std::string_view baseName = path.substr(platform::fileNameStart(path));
  // Drops the last suffix of the program's name: "varnox.exe" becomes "varnox". A dot in first
  // place is kept, since cutting there would leave an empty name.
  if (const std::size_t dot = baseName.rfind('.'); dot != std::string_view::npos && dot > 0)
    baseName = baseName.substr(0, dot);

  errorLineEnd();
  // USAGE.0 holds the number of usage lines and USAGE.1 onwards the lines themselves. The cap
  // bounds the loop against a huge count, and a count of zero or less prints no line.
  const long count = std::min(parseDecimal(message("USAGE.0").value_or("")), 32767L);
  // No line end is added here, so each text must bring its own. The program's name is passed as
  // the one argument for the text's placeholder.
  for (long line = 1; line <= count; ++line)
    platform::writeOutput(formatMessage(message("USAGE." + std::to_string(line)), {baseName}));
  platform::flushStreams();
  return 0;
}

} // namespace varnox
