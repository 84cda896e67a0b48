// SPDX-License-Identifier: MIT
// The language file and the messages read from it; base of the application object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/string_dictionary.h"

namespace varnox {

class LanguageFile {
public:
  LanguageFile() = default;
  LanguageFile(const LanguageFile&) = delete;
  LanguageFile& operator=(const LanguageFile&) = delete;

  // Names the language file; an empty name selects the default beside the
  // program's executable. Always 0.
  virtual int setFile(std::string_view name);
  // Reads the named file into the messages: 0, or -1 (with an error line)
  // when it cannot be opened.
  virtual int read();
  virtual ~LanguageFile() = default;

  // The text of a message, or absent.
  [[nodiscard]] std::optional<std::string_view> message(std::string_view key) const { return messages.find(key); }
  [[nodiscard]] const std::string& languageFile() const { return languageFileName; }
  // True once a language file has been read; false before, and after a file
  // that could not be opened.
  [[nodiscard]] bool languageRead() const { return languageRead_; }

protected:
  std::string languageFileName;
  StringDictionary messages;

private:
  bool languageRead_ = false;
};

// The program's executable directory and base name with `extension` appended.
[[nodiscard]] std::string defaultFileName(std::string_view extension);

} // namespace varnox
