// SPDX-License-Identifier: MIT
// The messages Varnox prints about what it did not do, with the English text
// built in for a language file that lacks the key, and the fixed texts a
// language file may override.
#pragma once

#include <string_view>

#include "config/language_file.h"

namespace varnox {

// The English text of one of the keys below, empty for any other key.
[[nodiscard]] std::string_view builtInMessage(std::string_view key);

// The text of `key` from the language file, or its built-in English text.
[[nodiscard]] std::string_view messageOrBuiltIn(const LanguageFile& language, std::string_view key);

// Hands the language file's overrides of the fixed texts (error texts,
// "Aborted.", the break line) to the console; keys it lacks keep English.
void applyFixedTextOverrides(const LanguageFile& language);

inline constexpr std::string_view notSupportedKey = "NOTSUPPORTED";
inline constexpr std::string_view noArchiveMatchesKey = "ERR_NOARCHIVE";
inline constexpr std::string_view noCommandKey = "ERR_NOCOMMAND";
inline constexpr std::string_view targetDirectoryKey = "ERR_TARGETDIR";
inline constexpr std::string_view noFilesKey = "ERR_NOFILES";
inline constexpr std::string_view commentFileKey = "ERR_COMMENTFILE";
inline constexpr std::string_view testerNotRunKey = "ERR_ALTTESTERNOTRUN";
inline constexpr std::string_view notReplacedKey = "ERR_NOTREPLACED";
inline constexpr std::string_view droppedKey = "ERR_DROPPED";
inline constexpr std::string_view stagingLeftKey = "ERR_STAGINGLEFT";
inline constexpr std::string_view testerLeftoversKey = "ERR_ALTTESTERLEFTOVERS";

} // namespace varnox
