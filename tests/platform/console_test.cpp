// SPDX-License-Identifier: MIT
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "exec/process_guards.h"

namespace varnox {
namespace {

// Codes without a text, whether a gap such as 14 or a value such as -1 or 1000, give an empty
// string rather than a failure. 23, 28 and 32 sample the gap between 22 and 33.
TEST(Console, ErrorTextsCoverCodes0To36WithGapsAt14And23To32) {
  const std::pair<int, std::string_view> cases[] = {
      {0, "Error 0"},
      {1, "Invalid function number"},
      {2, "No such file or directory"},
      {3, "Path not found"},
      {4, "Too many open files"},
      {5, "Permission denied"},
      {6, "Bad file number"},
      {7, "Memory arena trashed"},
      {8, "Not enough memory"},
      {9, "Invalid memory block address"},
      {10, "Invalid environment"},
      {11, "Invalid format"},
      {12, "Invalid access code"},
      {13, "Invalid data"},
      {14, ""},
      {15, "No such device"},
      {16, "Attempted to remove current directory"},
      {17, "Not same device"},
      {18, "No more files"},
      {19, "Invalid argument"},
      {20, "Arg list too big"},
      {21, "Exec format error"},
      {22, "Cross-device link"},
      {23, ""},
      {28, ""},
      {32, ""},
      {33, "Math argument"},
      {34, "Result too large"},
      {35, "File already exists"},
      {36, "Possible deadlock"},
      {37, "No space left on device"},
      {38, "Disk quota exceeded"},
      {40, ""},
      {-1, ""},
      {1000, ""},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(errorText(code), text) << code;
}

struct ReportCase {
  int code;
  std::string context;
  std::string expected;
};

// The line is the path and ": ", then the context and " -- " if there is a context, then the text
// and the code in parentheses. An empty text leaves its spaces in place: code 14 with "ctx" gives
// "ctx --  (14)". The row with "50%s %d" checks that the context is printed as data and not used
// as a format string.
TEST(Console, ReportErrorWritesOneLineWithOrWithoutContext) {
  const test::ProgramPathGuard guard("/usr/bin/varnox");
  const ReportCase cases[] = {
      {2, "", "/usr/bin/varnox: No such file or directory (2)\n"},
      {2, "my file.cfg", "/usr/bin/varnox: my file.cfg -- No such file or directory (2)\n"},
      {8, "/usr/bin/varnox", "/usr/bin/varnox: /usr/bin/varnox -- Not enough memory (8)\n"},
      {14, "", "/usr/bin/varnox:  (14)\n"},
      {14, "ctx", "/usr/bin/varnox: ctx --  (14)\n"},
      {40, "", "/usr/bin/varnox:  (40)\n"},
      {-1, "x", "/usr/bin/varnox: x --  (-1)\n"},
      {0, "", "/usr/bin/varnox: Error 0 (0)\n"},
      {35, "50%s %d", "/usr/bin/varnox: 50%s %d -- File already exists (35)\n"},
  };
  for (const ReportCase& c : cases) {
    // Each row needs its own capture, because GetCapturedStderr ends the running one and
    // GoogleTest allows only one capture of stderr at a time.
    testing::internal::CaptureStderr();
    reportError(c.code, c.context);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

TEST(Console, ReportErrorWithAnEmptyProgramPathStillStartsWithTheSeparator) {
  const test::ProgramPathGuard guard("");
  testing::internal::CaptureStderr();
  reportError(5, "dir");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ": dir -- Permission denied (5)\n");
}

// Puts every override back to the English text when the test ends.
class FixedTextGuard {
public:
  FixedTextGuard() = default;
  FixedTextGuard(const FixedTextGuard&) = delete;
  FixedTextGuard& operator=(const FixedTextGuard&) = delete;
  // Overrides are state shared by the whole process, so without this reset later tests would see
  // the German texts. The loop stops at 39 because code 40 takes no override.
  ~FixedTextGuard() {
    for (int code = 0; code < 40; ++code)
      overrideErrorText(code, "");
    overrideFixedText(FixedText::Aborted, "");
    overrideFixedText(FixedText::BreakSignal, "");
  }
};

TEST(Console, LanguageOverridesReplaceTheFixedTextsAndAnEmptyOneRestoresThem) {
  const test::ProgramPathGuard path("varnox");
  const FixedTextGuard guard;
  overrideErrorText(2, "Datei oder Verzeichnis nicht gefunden");
  overrideErrorText(14, "Vierzehn");
  // Code 40 lies outside the codes that can be overridden: the call has no effect and
  // errorText(40) stays empty below. Code 14 has no English text but does take an override.
  overrideErrorText(40, "ignored");
  overrideFixedText(FixedText::Aborted, "Abgebrochen.");
  overrideFixedText(FixedText::BreakSignal, "Unterbrechung.");
  testing::internal::CaptureStderr();
  reportError(2, "x.cfg");
  reportError(5, "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "varnox: x.cfg -- Datei oder Verzeichnis nicht gefunden (2)\nvarnox: Permission denied (5)\n");
  EXPECT_EQ(errorText(14), "Vierzehn");
  EXPECT_EQ(errorText(40), "");
  EXPECT_EQ(fixedText(FixedText::Aborted), "Abgebrochen.");
  EXPECT_EQ(fixedText(FixedText::BreakSignal), "Unterbrechung.");
  EXPECT_EQ(breakSignalLine(), "\nUnterbrechung.\n");

  // The empty texts are set here by hand because the restoring itself is under test; the guard
  // would do it only after the last check.
  overrideErrorText(2, "");
  overrideFixedText(FixedText::Aborted, "");
  overrideFixedText(FixedText::BreakSignal, "");
  EXPECT_EQ(errorText(2), "No such file or directory");
  EXPECT_EQ(fixedText(FixedText::Aborted), "Aborted.");
  EXPECT_EQ(breakSignalLine(), "\nBreak signal received.  Aborted.\n");
}

} // namespace
} // namespace varnox
