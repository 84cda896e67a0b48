// SPDX-License-Identifier: MIT
#include "archive/own_messages.h"

#include <array>
#include <string>
#include <utility>

#include "platform/console.h"

namespace varnox {
namespace {

// The built-in English text for each message key, used when the language file has none.
// Placeholders are all "%s", numbers included, and are filled by position, so their count and
// order must agree with the arguments at the place of use: formatsShadowedKey takes the line, the
// section, the section that hides it and that one's line, in this order. Most texts end with their
// own "\n"; words such as "none" and "missing" do not, as they are put inside another line. The
// size is written out: with one entry more than 47 the table does not compile, with one fewer it
// ends in an empty pair.
constexpr std::array<std::pair<std::string_view, std::string_view>, 47> englishTexts = {{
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
    {extractFailedKey, "Nothing was extracted from %s: the archiver failed (result %s), and the target directory %s "
                       "was left as it was.\n"},
    {extractNoSpaceKey,
     "Nothing was extracted from %s: the file system of the target directory %s ran out of space (the archiver may "
     "leave no less than %s free), and the target directory was left as it was.\n"},
    {extractPartialKey, "The archiver failed on %s (result %s): what it extracted was moved into %s all the same "
                        "(EXTRACTPARTIAL YES) and may be incomplete or damaged.\n"},
    {moveIncompleteKey, "Not everything from %s was moved into %s: %s of %s files were moved, %s were not; the first "
                        "that could not be moved is %s: %s (%s).\n"},
    {stagingRemovedKey, "%s, left behind by an extraction that did not finish, was removed.\n"},
    // Changes of an archive, content tests and the runs' temporary directories.
    {changeWaitingKey, "Waiting: another run is changing an archive in the directory of %s.\n"},
    {changeCopyKey, "%s was not changed: no working copy of it could be made beside it.\n"},
    {changeReplaceKey, "%s was not changed: the changed copy could not take its place.\n"},
    {newArchiveRemovedKey, "%s, made by the command that failed, was removed again.\n"},
    {identTestNotStartedKey, "%s was not worked on: the content test of section %s could not be started.\n"},
    {identTestSampleKey, "%s was not worked on: the content test of section %s could not write its sample into the "
                         "temporary directory (full or not writable).\n"},
    {identTestProgramKey,
     "%s was not worked on: a program that the content test of section %s needs is missing or cannot be run.\n"},
    {abandonedTemporaryKey, "Temporary directories of ended runs removed from %s: %s.\n"},
    // The overview of "--formats".
    {formatsTitleKey, "Archiver sections of %s:\n"},
    {formatsSectionKey, "%s, line %s:\n  extension %s, signature %s\n"},
    {formatsNoneKey, "none"},
    {formatsInstalledKey, "installed"},
    {formatsMissingKey, "missing"},
    {formatsNoCommandsKey, "  no commands\n"},
    {formatsPackageKey, "  %s is not installed; Debian package: %s\n"},
    {formatsNoPackageKey, "  %s is not installed\n"},
    {formatsNoConfigKey, "No configuration was read: there is nothing to show.\n"},
    {formatsProblemsKey, "Problems:\n"},
    {formatsNoProblemsKey, "No problems found.\n"},
    {formatsNoLanguageKey, "The language file %s could not be read.\n"},
    {formatsLongLineKey, "line %s is longer than 255 characters: the rest is read as a line of its own.\n"},
    {formatsUnknownKeyKey, "line %s: the unknown key %s in section %s is ignored.\n"},
    {formatsOutsideKey, "line %s: %s stands outside any section and is ignored.\n"},
    {formatsIgnoredKey, "line %s: %s is not understood and is ignored.\n"},
    {formatsNoEndKey,
     "line %s: section %s has no END ARCHIVER before line %s, so its keys carry over into the next section.\n"},
    {formatsNoEndAtAllKey, "line %s: section %s has no END ARCHIVER and makes no archiver.\n"},
    {formatsBadEndKey,
     "line %s: END %s is neither END ARCHIVER nor END SYSTEM SECTION: it ends the section, and no archiver is made.\n"},
    {formatsBadIdentKey,
     "line %s: IDENT %s of section %s is not an offset, a comma and pairs of hexadecimal digits.\n"},
    {formatsShadowedKey, "line %s: section %s is never chosen: section %s of line %s has the same extension and "
                         "matches every archive that it matches.\n"},
    {formatsNoIdentKey, "line %s: section %s has no IDENT and is never chosen: only the first section can do "
                        "without one.\n"},
    {formatsBadTryKey, "line %s: TRY %s of section %s is not VIEW or TEST, exit statuses from 0 to 255 separated by "
                       "commas and a template: it is never tried.\n"},
}};

// The codes run from 0 to 39. An ERRORTEXT entry with a higher number is not looked up by
// applyFixedTextOverrides, so this count has to grow together with the codes in use.
constexpr int errorTextCount = 40;

} // namespace

// Searches the table from the start and compares keys exactly, case included; if a key stood there
// twice, the first text would win. An unknown key gives an empty view and no error, so a key added
// without a text shows up only as a missing message. The texts are string literals, so the result
// stays valid for the whole run.
std::string_view builtInMessage(std::string_view key) {
  for (const auto& [name, text] : englishTexts)
    if (name == key)
      return text;
  return {};
}

// The language file comes first, and only a key it does not have falls back to the table: a text
// that is present but empty is kept, so it replaces the English one with nothing. The result may
// point into `language` and should not be used after that object is gone.
std::string_view messageOrBuiltIn(const LanguageFile& language, std::string_view key) {
  return language.message(key).value_or(builtInMessage(key));
}

// Hands the language file's replacements to the platform layer, which keeps these texts itself and
// does not ask a LanguageFile. It therefore has to run after the language file was read and before
// the first such text is printed; otherwise that text appears without its replacement.
void applyFixedTextOverrides(const LanguageFile& language) {
  // Code 7, for example, is looked up as "ERRORTEXT.7". A call is made for every code, with an
  // empty text where the file has no entry, so what empty means is decided in overrideErrorText
  // and not here.
  for (int code = 0; code < errorTextCount; ++code)
    overrideErrorText(code, language.message("ERRORTEXT." + std::to_string(code)).value_or(""));
  // These two texts are looked up by name and not by number, with the same empty text when the
  // entry is absent.
  overrideFixedText(FixedText::Aborted, language.message("ABORTED").value_or(""));
  overrideFixedText(FixedText::BreakSignal, language.message("BREAKSIGNAL").value_or(""));
}

} // namespace varnox
