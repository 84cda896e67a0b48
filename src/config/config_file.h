// SPDX-License-Identifier: MIT
// The configuration file: system settings, archiver definitions and the swap
// options derived from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/archiver_definition.h"
#include "config/config_reader.h"
#include "config/file_search.h"
#include "config/language_file.h"
#include "config/string_dictionary.h"
#include "exec/swap_facility.h"

namespace varnox {

class ConfigFile : public LanguageFile {
public:
  // Names the configuration file through ConfigFile::setFile. The
  // environment (none: the process's own) gives the swap directory, the
  // user's directory and the locale.
  explicit ConfigFile(std::string_view name, EnvironmentLookup environment = {});

  // Names the configuration file; empty selects the default, looked for as
  // file_search.h says. Always 0.
  int setFile(std::string_view name) override;
  // Reads settings and definitions, sets up swapping, then names and reads the
  // language file. 0, or -1 (with an error line) when the file cannot be opened.
  int read() override;
  ~ConfigFile() override = default;

  // The value of a setting such as "SYSTEM.LANGUAGEFILE", or absent.
  [[nodiscard]] std::optional<std::string_view> setting(std::string_view key) const { return settings.find(key); }
  // Prints one announcement per swap setting present. Returns 0.
  int reportSwapSettings() const;

  [[nodiscard]] const std::string& configFile() const { return configFileName; }
  // How the configuration file was chosen.
  [[nodiscard]] const FileLookup& configLookup() const { return configLookup_; }
  // True once the configuration file has been read.
  [[nodiscard]] bool configRead() const { return configRead_; }
  // What the reader passed over, and where each definition was written (one
  // entry per definition); empty before a read.
  [[nodiscard]] const std::vector<ConfigProblem>& configProblems() const { return problems_; }
  [[nodiscard]] const std::vector<ArchiverSource>& definitionSources() const { return sources_; }
  [[nodiscard]] const std::vector<ArchiverDefinition>& definitions() const { return archivers; }

protected:
  void applySwapSettings();

  std::string configFileName;
  std::string swapDirectory;
  int archiverCount = 0;
  std::vector<ArchiverDefinition> archivers;
  StringDictionary settings;
  SwapFacility swapFacility;

private:
  FileLookup configLookup_;
  bool configRead_ = false;
  std::vector<ConfigProblem> problems_;
  std::vector<ArchiverSource> sources_;
};

} // namespace varnox
