// SPDX-License-Identifier: MIT
// The tables of end-to-end cases, one per area; e2e_test.cpp runs them all.
#pragma once

#include <vector>

#include "e2e/e2e_case.h"

namespace varnox::test {

// Start-up: options, configuration and language files, usage, swap
// announcements, the warranty notice.
[[nodiscard]] std::vector<E2ECase> startupCases();
// Commands over archives, with the probe as the archiver.
[[nodiscard]] std::vector<E2ECase> commandCases();
// Failures of Varnox's own, arguments kept, fixed options and texts.
[[nodiscard]] std::vector<E2ECase> honestCases();
// Commands over archives with the real zip and unzip.
[[nodiscard]] std::vector<E2ECase> zipCases();
// Where the configuration and the language file are found, and --formats.
[[nodiscard]] std::vector<E2ECase> filesCases();
// The same for rows that look into the system's directories too: they hold
// only on a machine without Varnox's files there.
[[nodiscard]] std::vector<E2ECase> filesCasesWithoutSystemFiles();
// Where a confined archiver may write, command by command: they hold only
// where the kernel confines.
[[nodiscard]] std::vector<E2ECase> confinedCases();

} // namespace varnox::test
