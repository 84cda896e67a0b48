// SPDX-License-Identifier: MIT
#include "config/language_file.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace varnox {
namespace {

namespace fs = std::filesystem;

TEST(LanguageFile, TheDefaultNameLiesBesideTheExecutableWithItsBaseName) {
  const fs::path executable(platform::executablePath(""));
  // stem() drops the extension, so an executable /opt/prog.exe would give /opt/prog.LNG.
  const std::string besideExecutable = (executable.parent_path() / executable.stem()).string() + ".LNG";
  // An existing file there would be found by setFile and void the expectations below.
  ASSERT_FALSE(fs::exists(besideExecutable)) << "this case needs no language file beside the test program";

  // Found nowhere: the name beside the executable is the one the error line shows.
  LanguageFile language([](const char*) { return std::nullopt; });
  EXPECT_EQ(language.setFile(""), 0);
  EXPECT_EQ(language.languageFile(), besideExecutable);
  // A name that was asked for and not found is kept as given, without a directory put before it.
  EXPECT_EQ(language.setFile("other.lng"), 0);
  EXPECT_EQ(language.languageFile(), "other.lng");
}

TEST(LanguageFile, AFileThatCannotBeOpenedGivesOneErrorLineAndNoMessages) {
  const test::TempDir dir;
  // The program path is shared by the whole process, so it is copied here and put back at the end
  // for later tests.
  const std::string saved(programPath());
  setProgramPath("prog");
  // The second name is a directory, which must be reported with the same text and error number as
  // a missing file.
  for (const std::string& name : {(dir / "none.lng").string(), dir.path().string()}) {
    LanguageFile language;
    language.setFile(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(language.read(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: " + name + " -- No such file or directory (2)\n");
    EXPECT_EQ(language.message("CMD_ADD"), std::nullopt);
  }
  setProgramPath(saved);
}

TEST(LanguageFile, ReadsTheMessagesOfAnOpenedFile) {
  const test::TempDir dir;
  LanguageFile empty;
  empty.setFile(dir.write("empty.lng", "").string());
  EXPECT_EQ(empty.read(), 0) << "an empty file still counts as read";

  LanguageFile language;
  // Carriage returns and the quotes around a value are dropped, and 0x1A ends the text, so
  // CMD_TEST is never read. The literal is split because the C of CMD_TEST would otherwise extend
  // the hex escape.
  language.setFile(dir.write("de.lng", "CMD_ADD hinzu\r\nARCDETECTED \"%s: %s\"\r\n\x1a"
                                       "CMD_TEST t\n")
                       .string());
  testing::internal::CaptureStderr();
  EXPECT_EQ(language.read(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(language.message("CMD_ADD"), "hinzu");
  EXPECT_EQ(language.message("ARCDETECTED"), "%s: %s");
  EXPECT_EQ(language.message("CMD_TEST"), std::nullopt);
}

} // namespace
} // namespace varnox
