// SPDX-License-Identifier: MIT
// Command template expansion with hostile values. The input is a template, an
// archive name, a list prefix, a list-file name and file arguments, separated
// by NUL bytes (none of these texts can hold one). Checked: the three forms of
// the line against the expansion rules; that no value decides whether a shell
// runs; and that the shell line, read by the POSIX grammar, gives every value
// back as its own bytes.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "archive/template_expansion.h"
#include "exec/command_line.h"
#include "fuzz_support.h"
#include "posix_shell.h"

namespace {

using varnox::fuzz::require;
using varnox::fuzz::ShellChar;

struct Piece {
  enum class Kind { Text, Value, Break } kind;
  std::string content;
};

struct Input {
  std::string commandTemplate;
  std::string archiveName;
  std::string listPrefix;
  std::string listFileName;
  std::vector<std::string> fileArguments;

  [[nodiscard]] varnox::TemplateValues values() const { return {archiveName, fileArguments, listPrefix, listFileName}; }
};

constexpr std::size_t maxFileArguments = 6;

Input readInput(std::string_view bytes) {
  std::vector<std::string> parts = varnox::fuzz::splitAt(bytes, '\0');
  parts.resize(std::max<std::size_t>(parts.size(), 4));
  Input input{parts[0], parts[1], parts[2], parts[3], {}};
  const std::size_t files = std::min(parts.size() - 4, maxFileArguments);
  input.fileArguments.assign(parts.begin() + 4, parts.begin() + 4 + static_cast<std::ptrdiff_t>(files));
  return input;
}

// The expansion as the rules state it: template text, values whole, a break
// between two file arguments, the list prefix counted as configuration text.
std::vector<Piece> expectedPieces(const Input& in) {
  std::vector<Piece> pieces;
  std::string text;
  const auto flush = [&] {
    if (!text.empty())
      pieces.push_back({Piece::Kind::Text, std::move(text)});
    text.clear();
  };
  const std::string& t = in.commandTemplate;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char code = i + 1 < t.size() ? t[i + 1] : '\0';
    if (t[i] != '%' || (code != 'a' && code != 'f' && code != 'l')) {
      text += t[i];
      continue;
    }
    flush();
    ++i;
    if (code == 'a') {
      pieces.push_back({Piece::Kind::Value, in.archiveName.starts_with('-') ? "./" + in.archiveName : in.archiveName});
    } else if (code == 'f') {
      for (std::size_t k = 0; k < in.fileArguments.size(); ++k) {
        if (k > 0)
          pieces.push_back({Piece::Kind::Break, {}});
        pieces.push_back({Piece::Kind::Value, in.fileArguments[k]});
      }
    } else if (!in.listFileName.empty()) {
      text = in.listPrefix;
      flush();
      pieces.push_back({Piece::Kind::Value, in.listFileName});
    }
  }
  flush();
  return pieces;
}

std::string expectedText(const std::vector<Piece>& pieces) {
  std::string result;
  for (const Piece& p : pieces)
    result += p.kind == Piece::Kind::Break ? std::string(" ") : p.content;
  return result;
}

std::vector<std::string> expectedWords(const std::vector<Piece>& pieces) {
  std::vector<std::string> words;
  std::string word;
  const auto end = [&] {
    if (!word.empty())
      words.push_back(word);
    word.clear();
  };
  for (const Piece& p : pieces) {
    if (p.kind == Piece::Kind::Break)
      end();
    for (const char c : p.content) {
      if (p.kind == Piece::Kind::Text && c == ' ')
        end();
      else
        word += c;
    }
  }
  end();
  return words;
}

// A ">" or "<" of the configuration's text outside quotes; values are skipped.
bool expectedRedirects(const std::vector<Piece>& pieces) {
  bool inQuotes = false;
  for (const Piece& p : pieces)
    for (const char c : p.kind == Piece::Kind::Text ? p.content : std::string()) {
      if (c == '"' || c == '\'')
        inQuotes = !inQuotes;
      else if (!inQuotes && (c == '<' || c == '>'))
        return true;
    }
  return false;
}

// The line as the shell must read it: the configuration's text by the shell's
// rules, every value character standing for itself.
std::vector<ShellChar> expectedShellLine(const std::vector<Piece>& pieces) {
  std::vector<ShellChar> line;
  for (const Piece& p : pieces) {
    if (p.kind == Piece::Kind::Break)
      line.push_back({' ', false});
    for (const char c : p.content)
      line.push_back({c, p.kind == Piece::Kind::Value});
  }
  return line;
}

void checkValuesDoNotDecideTheShell(const Input& in, bool redirects) {
  Input neutral = in;
  neutral.archiveName = "x";
  neutral.listFileName = in.listFileName.empty() ? "" : "x";
  std::fill(neutral.fileArguments.begin(), neutral.fileArguments.end(), "x");
  require(varnox::expandTemplate(neutral.commandTemplate, neutral.values()).redirects() == redirects,
          "a value changes whether the line redirects");
}

// Configuration text the shell check covers. Left out: a comment sign or a
// line end, which would end the command (no template of one line holds one),
// and backquotes: a value inside a backquoted command substitution is not
// quoted for the command inside it, a limit stated in SECURITY.md.
std::string shellReadable(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '#' || c == '\n' || c == '\r' || c == '`'; }, 'x');
  return text;
}

void checkShellText(Input in) {
  in.commandTemplate = shellReadable(in.commandTemplate);
  in.listPrefix = shellReadable(in.listPrefix);
  const varnox::CommandLine line = varnox::expandTemplate(in.commandTemplate, in.values());
  const std::vector<Piece> pieces = expectedPieces(in);
  const auto actual = varnox::fuzz::parseShell(line.shellText());
  const auto expected = varnox::fuzz::parseShell(expectedShellLine(pieces));
  if (expected.tooDeep)
    return; // the template's own nesting is beyond the reader
  if (actual != expected) {
    std::fprintf(stderr, "shell text: %s\nread as:  %s\nexpected: %s\n", line.shellText().c_str(),
                 varnox::fuzz::describe(actual).c_str(), varnox::fuzz::describe(expected).c_str());
    require(false, "the shell reads a value other than as its own bytes");
  }

  // Without any quoting or shell syntax of its own, the shell's words are the
  // argument vector's words.
  const auto plainText = [](const std::string& s) {
    return s.find_first_of("'\"\\<>$`*?[~;&|(){}!=\t") == std::string::npos;
  };
  if (!plainText(in.commandTemplate) || !plainText(in.listPrefix))
    return;
  std::vector<std::string> shellWords;
  for (const varnox::fuzz::ShellToken& token : actual.tokens) {
    require(token.kind == varnox::fuzz::ShellToken::Kind::Word, "a plain template reads as more than words");
    shellWords.push_back(token.text);
  }
  require(shellWords == line.words(), "the shell's words differ from the argument vector");
}

void checkShellQuote(const std::string& value) {
  const auto parse = varnox::fuzz::parseShell("cmd " + varnox::shellQuote(value));
  const varnox::fuzz::ShellParse expected{
      {{varnox::fuzz::ShellToken::Kind::Word, "cmd"}, {varnox::fuzz::ShellToken::Kind::Word, value}}, true};
  require(parse == expected, "shellQuote does not give the value back as one word");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input in = readInput(varnox::fuzz::asText(data, size));
  const varnox::CommandLine line = varnox::expandTemplate(in.commandTemplate, in.values());
  const std::vector<Piece> pieces = expectedPieces(in);

  require(line.text() == expectedText(pieces), "text() is not the plain expansion");
  const std::vector<std::string> words = line.words();
  require(std::none_of(words.begin(), words.end(), [](const std::string& w) { return w.empty(); }),
          "words() holds an empty word");
  require(words == expectedWords(pieces), "words() does not keep the values whole");
  require(line.redirects() == expectedRedirects(pieces), "redirects() reads more than the configuration's text");
  require(!in.commandTemplate.empty() || line.empty(), "an empty template gives a line");
  checkValuesDoNotDecideTheShell(in, line.redirects());
  checkShellText(in);

  checkShellQuote(in.archiveName);
  checkShellQuote(in.listFileName);
  for (const std::string& file : in.fileArguments)
    checkShellQuote(file);
  return 0;
}
