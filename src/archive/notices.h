// SPDX-License-Identifier: MIT
// The fixed texts that do not come from the language file.
#pragma once

#include <string_view>

namespace varnox {

inline constexpr std::string_view versionText = "1.00 Beta 4";

// The banner, written to the error stream on every run.
void printBannerText();
// The warranty notice of "--L", written to the error stream.
void printWarrantyNotice();

} // namespace varnox
