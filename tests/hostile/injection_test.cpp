// SPDX-License-Identifier: MIT
// Shell injection through names, end to end: archive names found by a
// wildcard, file arguments and list-file names full of shell syntax go
// through templates with and without redirection, quoted and unquoted in the
// template. The canary they try to create never appears, and the child
// receives the exact bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/e2e_texts.h"
#include "hostile/hostile_guard.h"

namespace varnox::test {
namespace {

// Names that would create "canary" in the current directory, or redirect,
// expand or split, if any shell read them unquoted. None begins with a dot,
// so the wildcard finds every one; none holds "/", so each is a file name.
const std::vector<std::string> hostileNames = {
    "$(touch canary)",
    "`touch canary`",
    "x;touch canary",
    "x|touch canary",
    "x&touch canary&",
    "x&&touch canary",
    "x'; touch canary; '",
    "x\"; touch canary; \"",
    "x\"$(touch canary)\"",
    "'\"'\"$(touch canary)'",
    "\\'$(touch canary)\\'",
    "$(touch${IFS}canary)",
    "x\ntouch canary\n",
    "x>canary",
    "x<canary",
    "$HOME*~ ?[a]",
    "%a%f%l",
    "!$",
    "\\",
    "x\\",
    "-x",
    "2",
};

// The list file; it exists, so a shell that reads from it finds it.
const std::string hostileList = "$(touch canary);`touch canary`|x&y'z\"w>v<u";

struct Template {
  std::string name;  // the archiver's section name
  std::string ident; // two letters, the archives' content
  std::string listPrefix;
  std::string view;
  // The probe's arguments: "{a}" stands for the archive's path, "{l}" for
  // the list file's name, and a word "{f}" for all the file arguments.
  std::vector<std::string> expected;
};

const std::vector<Template>& templates() {
  static const std::vector<Template> rows = {
      {"DIRECT", "DI", "-l", "{probe} v %a %f %l", {"v", "{a}", "{f}", "-l{l}"}},
      // Without a shell, the template's quote characters stay in the words.
      {"QUOTED", "QU", "-l", "{probe} v \"%a\" '%l'", {"v", "\"{a}\"", "'-l{l}'"}},
      {"SHELL", "SH", "-l", "{probe} v %a %f %l >/dev/null", {"v", "{a}", "{f}", "-l{l}"}},
      {"SHELLDOUBLE", "SD", "-l", "{probe} v \"%a\" \"%l\" >/dev/null", {"v", "{a}", "-l{l}"}},
      {"SHELLSINGLE", "SS", "-l", "{probe} v '%a' '%l' >/dev/null", {"v", "{a}", "-l{l}"}},
      // A backslash before a value, and a value of digits right before ">".
      {"SHELLESCAPED", "SE", "-l", "{probe} v \\%a %f>/dev/null", {"v", "{a}", "{f}"}},
      {"SHELLINPUT", "SI", "-l", "{probe} v %a %f </dev/null", {"v", "{a}", "{f}"}},
      // The list prefix redirects: the shell reads the list file itself.
      {"LISTINPUT", "LI", "-@<", "{probe} v %a %l", {"v", "{a}", "-@"}},
  };
  return rows;
}

std::vector<std::string> join(std::vector<std::string> head, const std::vector<std::string>& tail,
                              std::vector<std::string> last = {}) {
  head.insert(head.end(), tail.begin(), tail.end());
  head.insert(head.end(), last.begin(), last.end());
  return head;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  if (const std::size_t at = text.find(from); at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// The probe's arguments that `t` expects for one archive. The list file
// arrives as its absolute path.
std::vector<std::string> expectedArguments(const Template& t, const std::string& archive) {
  std::vector<std::string> words;
  for (const std::string& word : t.expected) {
    if (word == "{f}")
      words.insert(words.end(), hostileNames.begin(), hostileNames.end());
    else
      words.push_back(replaced(replaced(word, "{a}", archive), "{l}", "{dir}/" + hostileList));
  }
  return words;
}

std::string hex(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : text) {
    result += digits[static_cast<unsigned char>(c) >> 4];
    result += digits[static_cast<unsigned char>(c) & 0xf];
  }
  return result;
}

std::string injectionConfig() {
  std::string text = systemSection("LANGUAGEFILE case.lng\n");
  for (const Template& t : templates())
    text += "ARCHIVER " + t.name + "\nIDENT 0," + hex(t.ident) + "\nLISTPREFIX " + t.listPrefix + "\nVIEW " + t.view +
            "\nEND ARCHIVER\n";
  return text;
}

// Every hostile name as an archive of `t` under arcs/, every one again as a
// file argument (the last, "2", only digits), and the hostile list file.
E2ECase injectionCase(const Template& t) {
  E2ECase c{.name = t.name,
            .files = {{"case.cfg", injectionConfig()}, {"case.lng", caseLanguage}, {hostileList, ""}},
            .args = join({"--c", "case.cfg", "v", "arcs/*"}, hostileNames, {"@" + hostileList}),
            .err = banner};
  std::vector<std::string> archives = hostileNames;
  std::sort(archives.begin(), archives.end());
  std::vector<std::vector<std::string>> calls;
  for (const std::string& name : archives) {
    c.files.emplace("arcs/" + name, t.ident);
    c.err += "{dir}/arcs/" + name + ": " + t.name + "\n";
    calls.push_back(expectedArguments(t, "{dir}/arcs/" + name));
  }
  c.calls = calls;
  c.check = [](const CaseDir& where) {
    EXPECT_FALSE(where.exists("canary"));
    EXPECT_FALSE(where.exists("arcs/canary"));
  };
  return c;
}

TEST(Injection, HostileNamesNeverReachAShellUnquotedAndArriveExactly) {
  ASSERT_EQ(hostileNames.back(), "2") << "the last file argument must be digits only";
  for (const Template& t : templates()) {
    SCOPED_TRACE(t.name + ": " + t.view);
    runGuarded(injectionCase(t));
  }
}

// The real zip, adding files with such names and a list file with such a
// name through its "-@<" list prefix, so the add runs through the shell.
TEST(Injection, RealZipAddsHostileNamesThroughTheShellExactly) {
  const std::vector<std::string> names = {"$(touch canary)", "`touch canary`", "x;touch canary", "x|y&z",
                                          "q'u\"o",          "a>b<c",          "sp ace",         "2"};
  const std::vector<std::string> listed = {"listed $(touch canary)", "listed 'q'"};
  E2ECase c{.name = "zip",
            .files = {{"case.cfg", zipConfig()}, {"case.lng", caseLanguage}},
            .args = join({"--c", "case.cfg", "a", "new.zip"}, names, {"@" + hostileList}),
            .err = banner + "new.zip: ZIP\n",
            .tools = {"zip", "unzip"}};
  std::string list;
  for (const std::string& name : listed) {
    c.files.emplace(name, "listed");
    list += name + "\n";
  }
  for (const std::string& name : names)
    c.files.emplace(name, "named " + name);
  c.files.emplace(hostileList, list);
  c.check = [names, listed](const CaseDir& where) {
    EXPECT_FALSE(where.exists("canary"));
    std::vector<std::string> expected = join(names, listed);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> members;
    std::string output = toolOutput("unzip", {"-Z1", "new.zip"}, where.dir());
    for (std::size_t end; (end = output.find('\n')) != std::string::npos; output.erase(0, end + 1))
      members.push_back(output.substr(0, end));
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, expected);
  };
  runGuarded(c);
}

} // namespace
} // namespace varnox::test
