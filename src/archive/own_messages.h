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
// A failed extraction and what became of the target.
inline constexpr std::string_view extractFailedKey = "ERR_EXTRACTFAILED";
inline constexpr std::string_view extractNoSpaceKey = "ERR_EXTRACTNOSPACE";
inline constexpr std::string_view extractPartialKey = "ERR_EXTRACTPARTIAL";
inline constexpr std::string_view moveIncompleteKey = "ERR_MOVEINCOMPLETE";
inline constexpr std::string_view stagingRemovedKey = "MSG_STAGINGREMOVED";

// Changes of an archive, content tests and the runs' temporary directories.
inline constexpr std::string_view changeWaitingKey = "CHANGE_WAITING";
inline constexpr std::string_view changeCopyKey = "ERR_CHANGECOPY";
inline constexpr std::string_view changeReplaceKey = "ERR_CHANGEREPLACE";
inline constexpr std::string_view newArchiveRemovedKey = "NEWARCHIVEREMOVED";
inline constexpr std::string_view identTestNotStartedKey = "ERR_IDENTTESTNOSTART";
inline constexpr std::string_view identTestSampleKey = "ERR_IDENTTESTSAMPLE";
inline constexpr std::string_view identTestProgramKey = "ERR_IDENTTESTPROGRAM";
inline constexpr std::string_view abandonedTemporaryKey = "TMP_ABANDONED";

// The overview of "--formats": headings and the problems of the configuration.
inline constexpr std::string_view formatsTitleKey = "FORMATS_TITLE";
inline constexpr std::string_view formatsSectionKey = "FORMATS_SECTION";
inline constexpr std::string_view formatsNoneKey = "FORMATS_NONE";
inline constexpr std::string_view formatsInstalledKey = "FORMATS_INSTALLED";
inline constexpr std::string_view formatsMissingKey = "FORMATS_MISSING";
inline constexpr std::string_view formatsNoCommandsKey = "FORMATS_NOCOMMANDS";
inline constexpr std::string_view formatsPackageKey = "FORMATS_PACKAGE";
inline constexpr std::string_view formatsNoPackageKey = "FORMATS_NOPACKAGE";
inline constexpr std::string_view formatsNoConfigKey = "FORMATS_NOCONFIG";
inline constexpr std::string_view formatsProblemsKey = "FORMATS_PROBLEMS";
inline constexpr std::string_view formatsNoProblemsKey = "FORMATS_NOPROBLEMS";
inline constexpr std::string_view formatsNoLanguageKey = "FORMATS_NOLANGUAGE";
inline constexpr std::string_view formatsLongLineKey = "FORMATS_LONGLINE";
inline constexpr std::string_view formatsUnknownKeyKey = "FORMATS_UNKNOWNKEY";
inline constexpr std::string_view formatsOutsideKey = "FORMATS_OUTSIDE";
inline constexpr std::string_view formatsIgnoredKey = "FORMATS_IGNORED";
inline constexpr std::string_view formatsNoEndKey = "FORMATS_NOEND";
inline constexpr std::string_view formatsNoEndAtAllKey = "FORMATS_NOENDATALL";
inline constexpr std::string_view formatsBadEndKey = "FORMATS_BADEND";
inline constexpr std::string_view formatsBadIdentKey = "FORMATS_BADIDENT";
inline constexpr std::string_view formatsShadowedKey = "FORMATS_SHADOWED";
inline constexpr std::string_view formatsNoIdentKey = "FORMATS_NOIDENT";
inline constexpr std::string_view formatsBadTryKey = "FORMATS_BADTRY";

} // namespace varnox
