// SPDX-License-Identifier: MIT
#include "config/config_file.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace varnox {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using Environment = std::map<std::string, std::string>;

// The returned callable owns the map, so a temporary passed in stays alive as long as the lookup
// does. A variable that is not listed gives nullopt, while one listed with an empty value gives an
// engaged empty string; the swap-directory rows rely on that difference.
EnvironmentLookup lookupIn(Environment variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// Makes a directory the current one for one test.
class CurrentDirectory {
public:
  // The old directory is saved in the initialiser list, before the body changes it. The current
  // directory belongs to the whole process, so it must be put back before another test resolves a
  // relative path.
  explicit CurrentDirectory(const fs::path& directory) : saved_(fs::current_path()) { fs::current_path(directory); }
  // A copy would restore the directory a second time, at the end of its own lifetime.
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;
  ~CurrentDirectory() { fs::current_path(saved_); }

private:
  fs::path saved_;
};

// The status read() returned, together with the exact text written to stderr during that call.
struct ReadResult {
  int status;
  std::string errors;
};

// Error lines begin with the program path, which is process-wide state. The fixture sets it to a
// fixed text so that the expected lines do not depend on where the test binary lies, and puts the
// old value back afterwards.
class ConfigFileTest : public ::testing::Test {
protected:
  // The old path has to be copied before the body overwrites it. Default file names do not follow
  // this setting: the helpers below derive them from platform::executablePath.
  ConfigFileTest() : savedProgramPath_(programPath()) { setProgramPath("varnox-under-test"); }
  ~ConfigFileTest() override { setProgramPath(savedProgramPath_); }

  // The one line expected when an open fails: for "a.cfg" it is "varnox-under-test: a.cfg -- No
  // such file or directory (2)" and a newline. The tests expect this same text when the name is a
  // directory.
  static std::string openError(const std::string& name) {
    return "varnox-under-test: " + name + " -- No such file or directory (2)\n";
  }

  // Reads the configuration, returning its result and what it wrote to the error stream.
  static ReadResult readCapturing(ConfigFile& config) {
    // Capturing must start before read() and end after it. GetCapturedStderr also stops the
    // capture, and GoogleTest allows one stderr capture at a time, so every start needs its
    // matching get.
    testing::internal::CaptureStderr();
    const int status = config.read();
    return {status, testing::internal::GetCapturedStderr()};
  }

  // A configuration whose system section names an existing language file.
  std::string writeConfig(const std::string& systemLines, const std::string& rest = "",
                          const std::string& language = "") {
    // The language file is written even when its text is empty, so that reading the configuration
    // adds no open error to the captured output. No END SYSTEM SECTION is written: systemLines
    // fall inside the section, and `rest` follows directly. Both file names are fixed, so a test
    // that needs two configurations at once cannot get them from here.
    const fs::path languageFile = dir.write("messages.lng", language);
    return dir.write("varnox.cfg", "SYSTEM SECTION\nLANGUAGEFILE " + languageFile.string() + "\n" + systemLines + rest)
        .string();
  }

  // GoogleTest builds a new fixture for each test, so files written here are not shared between
  // tests.
  TempDir dir;

private:
  std::string savedProgramPath_;
};

TEST_F(ConfigFileTest, AFileThatCannotBeOpenedReportsOneErrorLineAndReadsNothing) {
  // Three ways to fail: no such file, a directory in place of a file, and a missing parent
  // directory.
  const std::string names[] = {(dir / "missing.cfg").string(), dir.path().string(),
                               (dir / "no-such-dir" / "varnox.cfg").string()};
  for (const std::string& name : names) {
    ConfigFile config(name, lookupIn({{"TEMP", "/temp"}}));
    const ReadResult result = readCapturing(config);
    EXPECT_EQ(result.status, -1) << name;
    EXPECT_EQ(result.errors, openError(name));
    EXPECT_TRUE(config.definitions().empty());
    EXPECT_EQ(config.setting("SYSTEM.LANGUAGEFILE"), std::nullopt);
    // A failed read stops before a language file is chosen, so not even the default name appears
    // here.
    EXPECT_EQ(config.languageFile(), "") << "no language file is named";
    EXPECT_EQ(config.message("CMD_ADD"), std::nullopt);
  }
}

// The name the default files of this test program have in the other places.
std::string testProgramBaseName() { return fs::path(platform::executablePath("")).stem().string(); }

// The default file of `extension` beside the test program.
std::string besideTestProgram(std::string_view extension) {
  // stem() drops the last extension, so "/build/tests" and "/build/tests.exe" both give
  // "/build/tests.CFG" for ".CFG".
  const fs::path executable(platform::executablePath(""));
  return (executable.parent_path() / executable.stem()).string() + std::string(extension);
}

TEST_F(ConfigFileTest, AnEmptyNameSelectsTheDefaultConfigurationFile) {
  ASSERT_FALSE(fs::exists(besideTestProgram(".CFG"))) << "this case needs no file beside the test program";
  // With no variables set there is no user directory to search, and the name falls back to the one
  // beside the program, although no such file exists.
  ConfigFile config("", lookupIn({}));
  EXPECT_EQ(config.configFile(), besideTestProgram(".CFG"));
  // setFile replaces the default that the constructor chose, and does so before anything is read.
  EXPECT_EQ(config.setFile("named.cfg"), 0);
  EXPECT_EQ(config.configFile(), "named.cfg");
}

TEST_F(ConfigFileTest, TheDefaultFilesAreFoundInTheUsersDirectory) {
  const std::string base = testProgramBaseName();
  ASSERT_FALSE(fs::exists(besideTestProgram(".CFG"))) << "these cases need no file beside the test program";
  const fs::path configuration = dir.write("home/.config/varnox/" + base + ".CFG", "ARCHIVER A\nEND ARCHIVER\n");
  const fs::path language = dir.write("home/.config/varnox/" + base + ".de.LNG", "CMD_ADD hinzu\n");
  // The plain file competes with the German one, so finding "hinzu" below proves that the language
  // was taken into account.
  dir.write("home/.config/varnox/" + base + ".LNG", "CMD_ADD add\n");

  // From "de_DE.UTF-8" just "de" goes into the file name; the territory and the encoding are left
  // out.
  ConfigFile german("", lookupIn({{"HOME", (dir / "home").string()}, {"LANG", "de_DE.UTF-8"}}));
  EXPECT_EQ(german.configFile(), configuration.string());
  EXPECT_TRUE(german.configLookup().found);
  const ReadResult result = readCapturing(german);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(german.definitions().size(), 1U);
  EXPECT_EQ(german.languageFile(), language.string());
  EXPECT_EQ(german.message("CMD_ADD"), "hinzu");

  // LC_ALL decides before LANG: C names no language, so the plain file is read.
  ConfigFile plain("", lookupIn({{"HOME", (dir / "home").string()}, {"LANG", "de_DE"}, {"LC_ALL", "C"}}));
  ASSERT_EQ(readCapturing(plain).status, 0);
  EXPECT_EQ(plain.message("CMD_ADD"), "add");
}

TEST_F(ConfigFileTest, ABrokenFileEarlierInTheOrderIsAnError) {
  const std::string base = testProgramBaseName();
  // XDG_CONFIG_HOME comes before HOME: a directory there stops the search.
  fs::create_directories(dir / "xdg/varnox" / (base + ".CFG"));
  // A good file later in the order: if the search went on past the directory, this one would be
  // read and the status would be 0.
  dir.write("home/.config/varnox/" + base + ".CFG", "ARCHIVER A\nEND ARCHIVER\n");
  ConfigFile config("", lookupIn({{"XDG_CONFIG_HOME", (dir / "xdg").string()}, {"HOME", (dir / "home").string()}}));
  const std::string broken = (dir / "xdg").string() + "/varnox/" + base + ".CFG";
  // The broken entry is already chosen before read() is called; the read then fails on it instead
  // of trying the next place.
  EXPECT_EQ(config.configFile(), broken);
  const ReadResult result = readCapturing(config);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.errors, openError(broken));
  EXPECT_FALSE(config.configRead());
  EXPECT_TRUE(config.definitions().empty());
}

TEST_F(ConfigFileTest, ALanguageFileSettingIsUsedAsGivenAndNothingIsSearched) {
  const std::string base = testProgramBaseName();
  // A default language file that a search would find. The message staying unset at the end shows
  // that it was not used in place of the named one.
  dir.write("home/.config/varnox/" + base + ".LNG", "CMD_ADD add\n");
  const fs::path name =
      dir.write("home/.config/varnox/" + base + ".CFG", "SYSTEM SECTION\nLANGUAGEFILE /no/such/varnox.LNG\n");
  ConfigFile config("", lookupIn({{"HOME", (dir / "home").string()}}));
  EXPECT_EQ(config.configFile(), name.string());
  const ReadResult result = readCapturing(config);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, openError("/no/such/varnox.LNG"));
  // No candidates are recorded, because the configured name bypasses the search.
  EXPECT_TRUE(config.languageLookup().candidates.empty());
  EXPECT_EQ(config.message("CMD_ADD"), std::nullopt);
}

TEST_F(ConfigFileTest, ReadsSettingsDefinitionsAndTheNamedLanguageFile) {
  const std::string name =
      writeConfig("SWAPTOEMS\n", "ARCHIVER ZIP\nEXTENSION zip\nEND ARCHIVER\nARCHIVER ARJ\nEND ARCHIVER\n",
                  "CMD_ADD a\ncmd_test \"t \"\n");
  ConfigFile config(name, lookupIn({}));
  const ReadResult result = readCapturing(config);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(config.configFile(), name);
  EXPECT_EQ(config.languageFile(), (dir / "messages.lng").string());
  ASSERT_EQ(config.definitions().size(), 2U);
  EXPECT_EQ(config.definitions()[0].extension[0], "zip");
  EXPECT_EQ(config.definitions()[1].name[1], "ARJ");
  // A key without a value is present with an empty text, unlike an absent key, which gives
  // nullopt. The name is qualified by its section.
  EXPECT_EQ(config.setting("SYSTEM.SWAPTOEMS"), "");
  EXPECT_EQ(config.message("CMD_ADD"), "a");
  // The key was written in small letters and is found in capitals; the quotes keep the trailing
  // space.
  EXPECT_EQ(config.message("CMD_TEST"), "t ");
}

TEST_F(ConfigFileTest, ReadsTheFileAsText) {
  // The byte 0x1A ends the text, so CMD_VIEW behind it must not be read. The literal is split
  // after \x1a because a hex escape takes every hex digit that follows, and the C of CMD_VIEW is
  // one.
  const fs::path language = dir.write("messages.lng", "CMD_ADD \"a \"\r\nCMD_TEST t\r\n\x1a"
                                                      "CMD_VIEW v\r\n");
  // The split after \x1a is needed here too, since the A of ARCHIVER is a hex digit. "ARCHIVER b"
  // lies behind the end mark, which leaves one definition.
  const fs::path name = dir.write("varnox.cfg", "SYSTEM SECTION\r\nLANGUAGEFILE " + language.string() +
                                                    "\r\nSWAPTOXMS\r\nARCHIVER a\r\nEND ARCHIVER\r\n\x1a"
                                                    "ARCHIVER b\r\nEND ARCHIVER\r\n");
  ConfigFile config(name.string(), lookupIn({}));
  const ReadResult result = readCapturing(config);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "") << "END ARCHIVER\\r\\n is a plain END ARCHIVER";
  EXPECT_EQ(config.languageFile(), language.string());
  EXPECT_EQ(config.definitions().size(), 1U);
  EXPECT_EQ(config.message("CMD_ADD"), "a ");
  EXPECT_EQ(config.message("CMD_TEST"), "t");
  EXPECT_EQ(config.message("CMD_VIEW"), std::nullopt);
}

TEST_F(ConfigFileTest, WritesOneBackspacePerUnknownEndLine) {
  // Three END lines but two backspaces: the one with a trailing comment and the bare END are
  // unknown, while the full line in small letters is accepted. The archiver section is therefore
  // never closed and yields no definition.
  const std::string name = writeConfig("", "ARCHIVER a\nEND ARCHIVER ; done\nEND\nend system section\n");
  ConfigFile config(name, lookupIn({}));
  const ReadResult result = readCapturing(config);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "\b\b");
  EXPECT_TRUE(config.definitions().empty());
}

TEST_F(ConfigFileTest, ReadsARelativeLanguageFileFromTheCurrentDirectory) {
  fs::create_directory(dir / "work");
  dir.write("work/relative.lng", "CMD_ADD from-current-directory\n");
  // A decoy beside the configuration: its text would show up if the relative name were resolved
  // from there.
  dir.write("conf/relative.lng", "CMD_ADD from-configuration-directory\n");
  const fs::path name = dir.write("conf/varnox.cfg", "SYSTEM SECTION\nLANGUAGEFILE relative.lng\n");
  // Declared after the fixture's directory exists and destroyed before it, so the process has left
  // the directory by the time the fixture goes away.
  const CurrentDirectory current(dir / "work");
  ConfigFile config(name.string(), lookupIn({}));
  const ReadResult result = readCapturing(config);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  // The name is kept as written and not made absolute.
  EXPECT_EQ(config.languageFile(), "relative.lng");
  EXPECT_EQ(config.message("CMD_ADD"), "from-current-directory");
}

TEST_F(ConfigFileTest, AnAbsentOrEmptyLanguageFileSettingSelectsTheDefault) {
  const std::string defaultName = besideTestProgram(".LNG");
  ASSERT_FALSE(fs::exists(defaultName)) << "these cases need the default language file to be missing";
  // Each row must end at the same default name. The last one does have a value, but outside the
  // system section it does not count as SYSTEM.LANGUAGEFILE.
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty file", ""},
      {"no setting", "SYSTEM SECTION\nSWAPTOEMS\n"},
      {"empty setting", "SYSTEM SECTION\nLANGUAGEFILE\n"},
      {"blank setting", "SYSTEM SECTION\nLANGUAGEFILE   \n"},
      {"setting outside the system section", "LANGUAGEFILE /elsewhere.lng\n"},
  };
  for (const auto& c : cases) {
    const fs::path name = dir.write("varnox.cfg", c.file);
    ConfigFile config(name.string(), lookupIn({}));
    const ReadResult result = readCapturing(config);
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(config.languageFile(), defaultName) << c.what;
    // A missing default language file is reported like a named one, yet the status stays 0.
    EXPECT_EQ(result.errors, openError(defaultName)) << c.what;
  }
}

TEST_F(ConfigFileTest, AMissingLanguageFileIsReportedAndTheReadStillSucceeds) {
  // A missing file and a directory; both must give the same error line.
  const std::string languages[] = {(dir / "none.lng").string(), dir.path().string()};
  for (const std::string& language : languages) {
    const fs::path name =
        dir.write("varnox.cfg", "SYSTEM SECTION\nLANGUAGEFILE " + language + "\nARCHIVER a\nEND ARCHIVER\n");
    ConfigFile config(name.string(), lookupIn({}));
    const ReadResult result = readCapturing(config);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, openError(language));
    EXPECT_EQ(config.definitions().size(), 1U) << "the configuration stays read";
    EXPECT_EQ(config.message("CMD_ADD"), std::nullopt);
  }
}

// `settings` goes inside the system section, `environment` is all the lookup can see, and
// `printed` is the exact stderr text of reportSwapSettings.
struct ReportCase {
  const char* what;
  std::string settings;
  Environment environment;
  std::string printed;
};

TEST_F(ConfigFileTest, ReportsEachSwapSettingPresentInAFixedOrder) {
  // The doubled backslash puts a backslash and an n into the file, which the message turns into a
  // line break; the real newline ends the entry. %s takes the directory and %% prints one percent
  // sign.
  const std::string language = "SWAPTODIR \"Swapping to %s.\\n\"\n"
                               "SWAPTOEMS \"EMS %%\\n\"\n"
                               "SWAPTOXMS XMS\\n\n"
                               "SWAPTOINT15 INT15\\n\n";
  // Presence of the key decides whether a line is printed, not its value. The environment only
  // supplies the directory: with "SWAPTODIR /cfg", SWAPDIR=/env and TEMP=/temp the line shows
  // /env, without SWAPDIR it shows /cfg, and without the SWAPTODIR key TEMP prints nothing.
  const ReportCase cases[] = {
      {"nothing set", "", {{"TEMP", "/temp"}}, ""},
      {"all four, written in another order",
       "SWAPTOINT15\nSWAPTOXMS\nSWAPTOEMS\nSWAPTODIR /cfg\n",
       {},
       "Swapping to /cfg.\nEMS %\nXMS\nINT15\n"},
      {"TEMP alone prints nothing", "", {{"TEMP", "/temp"}}, ""},
      {"a value of NO still prints", "SWAPTOEMS NO\n", {}, "EMS %\n"},
      {"a key without a value prints", "SWAPTOEMS\n", {}, "EMS %\n"},
      {"keys in small letters, a value of 0", "swaptoxms\nSWAPTOINT15 0\n", {}, "XMS\nINT15\n"},
      {"a qualified key counts too", "DOS SWAPTOXMS\n", {}, "XMS\n"},
      // The directory shown: SWAPDIR, the configured one, TEMP, TMP; the
      // first that is set and not empty.
      {"SWAPDIR first", "SWAPTODIR /cfg\n", {{"SWAPDIR", "/env"}, {"TEMP", "/temp"}}, "Swapping to /env.\n"},
      {"configured before TEMP", "SWAPTODIR /cfg\n", {{"TEMP", "/temp"}, {"TMP", "/tmp2"}}, "Swapping to /cfg.\n"},
      {"an empty configured directory shows TEMP", "SWAPTODIR\n", {{"TEMP", "/temp"}}, "Swapping to /temp.\n"},
      {"TMP last", "SWAPTODIR\n", {{"TMP", "/tmp2"}}, "Swapping to /tmp2.\n"},
      {"an empty environment value is passed over",
       "SWAPTODIR\n",
       {{"SWAPDIR", ""}, {"TEMP", ""}, {"TMP", "/tmp2"}},
       "Swapping to /tmp2.\n"},
      {"the first SWAPTODIR wins", "SWAPTODIR /one\nSWAPTODIR /two\n", {}, "Swapping to /one.\n"},
  };
  for (const ReportCase& c : cases) {
    ConfigFile config(writeConfig(c.settings, "", language), lookupIn(c.environment));
    ASSERT_EQ(readCapturing(config).status, 0) << c.what;
    // A second capture, started after the read has finished, keeps the output of read() out of the
    // comparison.
    testing::internal::CaptureStderr();
    config.reportSwapSettings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.what;
  }
}

TEST_F(ConfigFileTest, ASwapMessageMissingFromTheLanguageFilePrintsNothing) {
  // Three settings are present but one has a message. Its %s has no directory to show in the EMS
  // line, so it comes out empty and leaves "ems " with its space.
  ConfigFile config(writeConfig("SWAPTOXMS\nSWAPTOEMS\nSWAPTOINT15\n", "", "SWAPTOEMS \"ems %s\\n\"\n"), lookupIn({}));
  ASSERT_EQ(readCapturing(config).status, 0);
  testing::internal::CaptureStderr();
  config.reportSwapSettings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ems \n");
}

TEST_F(ConfigFileTest, AnUnreadConfigurationReportsNoSwapSettings) {
  // TEMP is set to show that a directory in the environment does not cause a report by itself.
  ConfigFile config((dir / "missing.cfg").string(), lookupIn({{"TEMP", "/temp"}}));
  ASSERT_EQ(readCapturing(config).status, -1);
  testing::internal::CaptureStderr();
  config.reportSwapSettings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace varnox
