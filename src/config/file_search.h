// SPDX-License-Identifier: MIT
// Where the configuration and the language file are looked for when no name
// is given: beside the real executable, in the user's own directory, then in
// the system's. The first path at which anything exists is used; a file there
// that cannot be read is an error, never a reason to look further.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/swap_facility.h"

namespace varnox {

// The system's directories: the configuration in the first, the language
// files in the second. Tests pass others to the functions below.
inline constexpr std::string_view systemConfigDirectory = "/etc/varnox";
inline constexpr std::string_view systemLanguageDirectory = "/usr/share/varnox";

// The places of one search, in their order.
struct SearchPlaces {
  // The executable's path without its extension: the default names beside it
  // are this and ".CFG" or ".LNG".
  std::string besideExecutable;
  // The executable's base name without extension, for the other directories.
  std::string baseName;
  // The user's directory, absent when the environment names none.
  std::optional<std::string> userDirectory;
};

// $XDG_CONFIG_HOME/varnox, or $HOME/.config/varnox when XDG_CONFIG_HOME is
// unset, empty or relative; absent when HOME is unset, empty or relative too.
[[nodiscard]] std::optional<std::string> userDirectory(const EnvironmentLookup& environment);

// The places for the executable at `executable` (a path).
[[nodiscard]] SearchPlaces searchPlaces(std::string_view executable, const EnvironmentLookup& environment);

// The language of the locale for messages: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty decides; its first two characters when
// they are small ASCII letters followed by the end, "_", "." or "@" ("de" for
// "de_DE.UTF-8"), absent for any other value ("C", "POSIX").
[[nodiscard]] std::optional<std::string> localeLanguage(const EnvironmentLookup& environment);

// The configuration's candidates: NAME.CFG beside the executable, in the
// user's directory, in `systemDirectory`.
[[nodiscard]] std::vector<std::string> configCandidates(const SearchPlaces& places,
                                                        std::string_view systemDirectory = systemConfigDirectory);
// The language file's candidates, place by place: NAME.xx.LNG for the
// locale's language xx first, then NAME.LNG.
[[nodiscard]] std::vector<std::string> languageCandidates(const SearchPlaces& places,
                                                          const std::optional<std::string>& language,
                                                          std::string_view systemDirectory = systemLanguageDirectory);

// True when anything (a file, a directory, a device) stands at the path.
using ExistenceTest = std::function<bool(const std::string&)>;
[[nodiscard]] bool pathExists(const std::string& path);

// How one of the two files was chosen.
struct FileLookup {
  // The file to read.
  std::string path;
  // The paths looked at, in order; empty for a name that was given.
  std::vector<std::string> candidates;
  // False when no candidate existed: `path` is then the plain default beside
  // the executable, which the error line names.
  bool found = false;
};

// The first of `candidates` that exists, or `fallback` when none does.
[[nodiscard]] FileLookup lookUp(std::vector<std::string> candidates, std::string fallback,
                                const ExistenceTest& exists = pathExists);
// A name that was given: used as it stands, nothing searched.
[[nodiscard]] FileLookup givenFile(std::string path);

} // namespace varnox
