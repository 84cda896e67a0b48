// SPDX-License-Identifier: MIT
// The language file and the messages read from it; base of the application object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/file_search.h"
#include "config/string_dictionary.h"
#include "exec/swap_facility.h"

namespace varnox {

class LanguageFile {
public:
  // The environment chooses the user's directory and the locale's language
  // for the default name; none given reads the process's own.
  explicit LanguageFile(EnvironmentLookup environment = {});
  LanguageFile(const LanguageFile&) = delete;
  LanguageFile& operator=(const LanguageFile&) = delete;

  // Names the language file; an empty name selects the default, looked for
  // as file_search.h says (the locale's language first in every place).
  // Always 0.
  virtual int setFile(std::string_view name);
  // Reads the named file into the messages: 0, or -1 (with an error line)
  // when it cannot be opened.
  virtual int read();
  virtual ~LanguageFile() = default;

  // The text of a message, or absent.
  [[nodiscard]] std::optional<std::string_view> message(std::string_view key) const { return messages.find(key); }
  [[nodiscard]] const std::string& languageFile() const { return languageFileName; }
  // How the language file was chosen; empty before setFile.
  [[nodiscard]] const FileLookup& languageLookup() const { return languageLookup_; }
  // True once a language file has been read; false before, and after a file
  // that could not be opened.
  [[nodiscard]] bool languageRead() const { return languageRead_; }

protected:
  [[nodiscard]] const EnvironmentLookup& environmentLookup() const { return environment_; }

  std::string languageFileName;
  StringDictionary messages;

private:
  EnvironmentLookup environment_;
  FileLookup languageLookup_;
  bool languageRead_ = false;
};

// The places where the default files of the running program are looked for.
[[nodiscard]] SearchPlaces programSearchPlaces(const EnvironmentLookup& environment);

} // namespace varnox
