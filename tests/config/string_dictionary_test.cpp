// SPDX-License-Identifier: MIT
#include "config/string_dictionary.h"

#include <gtest/gtest.h>

#include <string>

namespace varnox {
namespace {

// Adding a known key again changes neither its text nor the size. The language reader's rule that
// the first definition wins matches this.
TEST(StringDictionary, KeepsTheFirstDefinitionOfAKey) {
  StringDictionary dictionary;
  dictionary.add("CMD_ADD", "a");
  dictionary.add("CMD_ADD", "second");
  dictionary.add("CMD_ADD", "");
  EXPECT_EQ(dictionary.find("CMD_ADD"), "a");
  EXPECT_EQ(dictionary.size(), 1U);

  dictionary.add("EMPTY", "");
  dictionary.add("EMPTY", "later");
  EXPECT_EQ(dictionary.find("EMPTY"), "") << "an empty first definition wins too";
}

// There is no folding or trimming at this level, so two spellings are two entries. Code that wants
// keys in any case has to fold them before calling add.
TEST(StringDictionary, MatchesKeysExactly) {
  StringDictionary dictionary;
  dictionary.add("CMD_ADD", "upper");
  dictionary.add("cmd_add", "lower");
  const struct {
    const char* key;
    std::optional<std::string_view> value;
  } cases[] = {
      {"CMD_ADD", "upper"},       {"cmd_add", "lower"},     {"Cmd_Add", std::nullopt}, {"CMD_ADD ", std::nullopt},
      {" CMD_ADD", std::nullopt}, {"CMD_AD", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dictionary.find(c.key), c.value) << "key: \"" << c.key << '"';
}

// Callers have to test has_value() and not emptiness: a key that stands alone on its line is
// stored with the empty text and counts as defined.
TEST(StringDictionary, TellsAnEmptyTextFromAnAbsentOne) {
  StringDictionary dictionary;
  EXPECT_EQ(dictionary.find("SYSTEM.SWAPTOEMS"), std::nullopt) << "an empty dictionary finds nothing";
  dictionary.add("SYSTEM.SWAPTOEMS", "");
  const auto found = dictionary.find("SYSTEM.SWAPTOEMS");
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->empty());
  EXPECT_FALSE(dictionary.find("SYSTEM.SWAPTOXMS").has_value());
}

TEST(StringDictionary, KeepsItsOwnCopies) {
  StringDictionary dictionary;
  {
    std::string key = "KEY";
    std::string value = "value \xff";
    dictionary.add(key, value);
    // Both source strings are overwritten and then destroyed at the end of the block. An entry
    // that merely referred to them would change or dangle.
    key.assign(100, 'k');
    value.assign(100, 'v');
  }
  EXPECT_EQ(dictionary.find("KEY"), "value \xff");
  // A view stays valid while further entries are added (and the table rehashes).
  const auto view = dictionary.find("KEY");
  // The added keys K0 to K999 do not include "KEY". The value is seven bytes long, which common
  // libraries keep inside the string object itself, so a table that moved its strings while
  // growing would leave the view dangling.
  for (int i = 0; i < 1000; ++i)
    dictionary.add("K" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(*view, "value \xff");
  EXPECT_EQ(dictionary.find("K999"), "999");
}

} // namespace
} // namespace varnox
