// SPDX-License-Identifier: MIT
// Parses the text of a language file into message keys and texts.
#pragma once

#include <string>
#include <string_view>

#include "config/string_dictionary.h"

namespace varnox {

// Decodes the backslash escapes of a text in place and returns it. The result
// is never longer than the written text; a decoded zero byte ends it.
std::string& decodeEscapes(std::string& text);

// Adds every "KEY value" line of the text to `messages`; the first definition
// of a key wins.
void parseLanguage(std::string_view contents, StringDictionary& messages);

} // namespace varnox
