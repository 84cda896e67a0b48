// SPDX-License-Identifier: MIT
// The fixed texts that do not come from the language file.
#pragma once

#include <string_view>

namespace varnox {

class ConfigFile;

// The project's version and the system the program was built for, both set
// by the build.
[[nodiscard]] std::string_view versionText();
[[nodiscard]] std::string_view systemName();

// The banner, written to the error stream on every run.
void printBannerText();
// The warranty notice of "--L", written to the error stream.
void printWarrantyNotice();
// "varnox VERSION" and a line end on the output stream, for "--version".
void printVersion();
// For "--version", on the output stream: which configuration and language
// file were read ("configuration: PATH", "language file: PATH"), one that
// could not be read, or, when no default file was found, every path looked at.
void printFilesRead(const ConfigFile& config);
// For "--version", on the output stream: whether archivers run confined
// ("confinement: active, Landlock ABI N"), switched off by the configuration,
// or not available and why.
void printConfinement(bool switchedOff);

} // namespace varnox
