// SPDX-License-Identifier: MIT
#include "config/language_file.h"

#include "config/language_reader.h"
#include "config/text_routines.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace varnox {

std::string defaultFileName(std::string_view extension) {
  const std::string executable = platform::executablePath(programPath());
  const std::size_t nameStart = platform::fileNameStart(executable);
  std::size_t nameEnd = executable.rfind('.');
  if (nameEnd == std::string::npos || nameEnd <= nameStart)
    nameEnd = executable.size();
  return executable.substr(0, nameEnd) + std::string(extension);
}

int LanguageFile::setFile(std::string_view name) {
  languageFileName = name.empty() ? defaultFileName(".LNG") : std::string(name);
  return 0;
}

int LanguageFile::read() {
  const auto contents = platform::readFile(languageFileName);
  languageRead_ = contents.has_value();
  if (!contents) {
    reportError(2, languageFileName);
    return -1;
  }
  parseLanguage(textModeContents(*contents), messages);
  return 0;
}

} // namespace varnox
