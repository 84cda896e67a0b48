// SPDX-License-Identifier: MIT
#include "app/handlers.h"

#include <new>
#include <string_view>

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/staging.h"

namespace varnox {

void onOutOfMemory() {
  platform::writeError("\n");
  reportError(8, programPath());
  platform::writeError(fixedText(FixedText::Aborted));
  errorLineEnd();
  platform::terminateNow(8);
}

// The interrupt ends the run with 1, as it always did; a termination
// request, a hangup or a quit with 128 + N, as a shell reports a program
// that the signal ended, so a script can tell them apart.
void onBreakSignal(int signal) {
  // Only async-signal-safe calls here. The running archiver's whole tree
  // ends first, so nothing it writes follows the line and nothing of it
  // outlives us.
  platform::interruptRunningChild(signal);
  // What an extraction had staged goes too: it never reaches the target;
  // and so does what the archiver kept in its temporary directory.
  platform::removeOwnDirectoriesAfterInterrupt();
  const std::string_view text = breakSignalLine();
  platform::writeErrorRaw(text.data(), text.size());
  platform::terminateNow(platform::isInterruptSignal(signal) ? 1 : 128 + signal);
}

void installHandlers() {
  std::set_new_handler(onOutOfMemory);
  platform::installInterruptHandler(onBreakSignal);
}

} // namespace varnox
