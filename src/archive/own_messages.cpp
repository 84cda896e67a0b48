// SPDX-License-Identifier: MIT
#include "archive/own_messages.h"

#include <array>
#include <string>
#include <utility>

#include "platform/console.h"

namespace varnox {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> englishTexts = {{
    {notSupportedKey, "`%s' does not support `%s'  Skipped.\n"},
    {noArchiveMatchesKey, "No archive matches %s: nothing was done.\n"},
    {noCommandKey, "%s is neither a command word nor an existing archive: nothing was done.\n"},
    {targetDirectoryKey, "Nothing was extracted from %s: the target directory %s cannot be made or entered.\n"},
    {noFilesKey, "Nothing was added to %s: name the files to add, or a list file.\n"},
    {commentFileKey, "No comment was set on %s: name exactly one text file that holds the comment.\n"},
    {testerNotRunKey, "%s was not checked by the alternate tester.\n"},
    {notReplacedKey, "%s exists already and was not replaced.\n"},
    {droppedKey, "%s was not extracted: only files, directories and links that stay inside the archive are.\n"},
    {stagingLeftKey, "The staging directory %s could not be removed.\n"},
    {testerLeftoversKey, "Not everything extracted for the alternate tester could be removed from %s.\n"},
}};

constexpr int errorTextCount = 37;

} // namespace

std::string_view builtInMessage(std::string_view key) {
  for (const auto& [name, text] : englishTexts)
    if (name == key)
      return text;
  return {};
}

std::string_view messageOrBuiltIn(const LanguageFile& language, std::string_view key) {
  return language.message(key).value_or(builtInMessage(key));
}

void applyFixedTextOverrides(const LanguageFile& language) {
  for (int code = 0; code < errorTextCount; ++code)
    overrideErrorText(code, language.message("ERRORTEXT." + std::to_string(code)).value_or(""));
  overrideFixedText(FixedText::Aborted, language.message("ABORTED").value_or(""));
  overrideFixedText(FixedText::BreakSignal, language.message("BREAKSIGNAL").value_or(""));
}

} // namespace varnox
