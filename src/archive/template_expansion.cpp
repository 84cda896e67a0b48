// SPDX-License-Identifier: MIT
#include "archive/template_expansion.h"

namespace varnox {
namespace {

// Expands a command template in one pass from left to right. Template text and the list prefix are
// added with appendText, while names go in with appendValue, and that distinction must be kept.
// Inserted values are not scanned again, so a "%a" inside a file name stays as it is.
void insertFileArguments(CommandLine& line, std::span<const std::string> files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0)
      line.appendBreak();
    line.appendValue(files[i]);
  }
}

void insertPlaceholder(CommandLine& line, char code, const TemplateValues& values) {
  switch (code) {
  case 'a':
    line.appendValue(values.archiveName.starts_with('-') ? "./" + std::string(values.archiveName)
                                                         : std::string(values.archiveName));
    break;
  case 'f': insertFileArguments(line, values.fileArguments); break;
  default: // 'l': the prefix comes from the configuration, the name from the user
    // Without a list file the prefix is dropped too, as it would have no name to introduce.
    if (!values.listFileName.empty()) {
      line.appendText(values.listPrefix);
      line.appendValue(values.listFileName);
    }
    break;
  }
}

} // namespace

CommandLine expandTemplate(std::string_view commandTemplate, const TemplateValues& values) {
  CommandLine line;
  std::size_t textStart = 0;
  // Stops one short of the end because each step looks at two characters. In "%%a" the first "%"
  // stays text and "%a" is replaced.
  for (std::size_t i = 0; i + 1 < commandTemplate.size(); ++i) {
    const char code = commandTemplate[i + 1];
    if (commandTemplate[i] != '%' || (code != 'a' && code != 'f' && code != 'l'))
      continue;
    line.appendText(commandTemplate.substr(textStart, i - textStart));
    insertPlaceholder(line, code, values);
    textStart = i + 2;
    // Together with the loop's own step this passes over the code letter: in "zip %a %f" the
    // placeholder at 4 moves the scan to 6.
    ++i;
  }
  line.appendText(commandTemplate.substr(textStart));
  return line;
}

} // namespace varnox
