// SPDX-License-Identifier: MIT
#include "archive/formats_overview.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "archive/identification.h"
#include "archive/own_messages.h"
#include "archive/template_expansion.h"
#include "config/message_format.h"
#include "config/text_routines.h"
#include "config/try_line.h"
#include "platform/platform.h"

namespace varnox {
namespace {

// ---- Programs of a shell line ----------------------------------------------

constexpr std::array<std::string_view, 38> shellBuiltins = {
    ".",      ":",    "[",      "alias",    "bg",      "break",   "cd",    "chdir", "continue", "echo",
    "eval",   "exit", "export", "false",    "fg",      "getopts", "hash",  "jobs",  "kill",     "local",
    "printf", "pwd",  "read",   "readonly", "return",  "set",     "shift", "test",  "times",    "trap",
    "true",   "type", "ulimit", "umask",    "unalias", "unset",   "wait",  "let",
};

// Words after which the next word is again a command's name.
constexpr std::array<std::string_view, 15> shellKeywords = {
    "!", "{", "}", "if", "then", "else", "elif", "fi", "do", "done", "while", "until", "in", "esac", "function",
};

// The comparison is exact, case included, so isCmdBuiltin has to lower its word before it asks
// here.
template <std::size_t N> bool isOneOf(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Plain ASCII ranges, so the answer depends neither on the locale nor on whether char is signed,
// as it would with std::isalpha. Bytes of a UTF-8 character fall outside and are no name
// characters.
constexpr bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// NAME=value: a variable assignment, which leaves the command's name to come.
bool isAssignment(std::string_view word) {
  // "LANG=C" is an assignment. "-o=x" is not, because "-" cannot start a name, nor is "a-b=c",
  // because "-" cannot stand in one. The test for equals == 0 also covers word[0]: past it, the
  // word has at least one character before the "=".
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0 || !isNameStart(word[0]))
    return false;
  return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals), isNameChar);
}

// A template's values stand in as their codes marked with valueMark ("\x01a"),
// which every shell takes as they are (cmd refuses a value holding "%"). Such
// a word, a placeholder as written ("%a") or an empty word is no program.
constexpr char valueMark = '\x01';
bool isValue(std::string_view word) {
  return word.empty() || word.find('%') != std::string_view::npos || word.find(valueMark) != std::string_view::npos;
}

// A single pass over one line that collects program names without running anything. scanList
// splits the text into commands and readWord takes one word from it; a "$(...)" met inside a word
// calls scanList again on the same position, so the programs of a substitution are recorded before
// the word around it is finished. The text and the list of programs are only borrowed and must
// outlive the scanner.
class ShellScanner {
public:
  explicit ShellScanner(std::string_view text, std::vector<std::string>& programs) : text_(text), programs_(programs) {}
  // Scans a list of commands to the end of the text or, when `nested`, to
  // the ")" that closes it.
  void scanList(bool nested);

private:
  // A word after its quotes are removed: "a b"c in double quotes and plain text gives the single
  // text a bc. Expansions add nothing to the text, so x$y leaves "x" with expanded set, and such a
  // text must not be taken for a whole name.
  struct Word {
    std::string text;
    bool expanded = false; // holds "$" or a backquote: its value is not known
  };

  [[nodiscard]] bool atEnd() const { return pos_ >= text_.size(); }
  // Past the end this gives '\0', which is no digit, name character, blank or quote. That is why
  // the loops that test peek() for one of these need no atEnd() of their own.
  [[nodiscard]] char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  // Asked only about unquoted characters: the quote and backslash branches of readWord consume
  // theirs without coming here, so a quoted blank stays inside its word.
  [[nodiscard]] static bool endsWord(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' ||
           c == '>';
  }
  [[nodiscard]] bool atRedirection() const;
  void skipRedirection();
  Word readWord();
  void readDoubleQuoted(Word& word);
  void readDollar(Word& word);
  void skipBraced();
  void readBackquoted(Word& word);
  void addProgram(const std::string& name);

  std::string_view text_;
  std::vector<std::string>& programs_;
  // Filled as definitions are met, so a name counts as a function only from its definition
  // onwards; the same name used earlier in the line is recorded as a program.
  std::vector<std::string> functions_;
  // Shared by all the reading methods, nested scanList calls included. Each leaves it just behind
  // what it consumed, and the caller goes on from there.
  std::size_t pos_ = 0;
};

// Keeps the order of first appearance and drops repeats: "a | b | a" gives a, b.
void ShellScanner::addProgram(const std::string& name) {
  if (std::find(programs_.begin(), programs_.end(), name) == programs_.end())
    programs_.push_back(name);
}

bool ShellScanner::atRedirection() const {
  // Only looks ahead and moves nothing, because the digits may start an ordinary word: "2>x" is a
  // redirection, while "7z" has no "<" or ">" after its digit and is left for readWord.
  std::size_t ahead = 0;
  while (isDigit(peek(ahead)))
    ++ahead;
  return peek(ahead) == '<' || peek(ahead) == '>';
}

void ShellScanner::skipRedirection() {
  // Expects atRedirection() to have just been true; the step over "<" or ">" below is made without
  // another test. For "2>&1" the digit, ">" and "&" go here, and readWord then takes the "1" as
  // the target, so the "&" does not begin a new command.
  while (isDigit(peek()))
    ++pos_;
  ++pos_; // "<" or ">"
  if (peek() == '<' || peek() == '>' || peek() == '&' || peek() == '|')
    ++pos_;
  if (peek() == '-')
    ++pos_;
  while (peek() == ' ' || peek() == '\t')
    ++pos_;
  (void)readWord(); // the target; a "$(...)" in it still runs its programs
}

ShellScanner::Word ShellScanner::readWord() {
  Word word;
  while (!atEnd() && !endsWord(peek())) {
    const char c = peek();
    if (c == '\\') {
      ++pos_;
      if (!atEnd())
        word.text += text_[pos_++];
    } else if (c == '\'') {
      // Nothing is special between single quotes, so the text is taken over in one piece up to the
      // next one. Without a closing quote it runs to the end of the line, and the min below keeps
      // pos_ from passing the end.
      const std::size_t close = text_.find('\'', pos_ + 1);
      const std::size_t end = close == std::string_view::npos ? text_.size() : close;
      word.text += text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = std::min(end + 1, text_.size());
    } else if (c == '"') {
      ++pos_;
      // The opening quote is already passed; readDoubleQuoted consumes the closing one. The loop
      // then goes on with the same word, which is how quoted and unquoted pieces join.
      readDoubleQuoted(word);
    } else if (c == '$') {
      readDollar(word);
    } else if (c == '`') {
      readBackquoted(word);
    } else {
      word.text += c;
      ++pos_;
    }
  }
  return word;
}

void ShellScanner::readDoubleQuoted(Word& word) {
  // Blanks and operators are ordinary characters here, so only the quote ends the loop. "$" and
  // backquotes keep their meaning, and the programs they run are still found.
  while (!atEnd() && peek() != '"') {
    const char c = peek();
    if (c == '\\') {
      ++pos_;
      if (!atEnd())
        word.text += text_[pos_++];
    } else if (c == '$') {
      readDollar(word);
    } else if (c == '`') {
      readBackquoted(word);
    } else {
      word.text += c;
      ++pos_;
    }
  }
  if (!atEnd())
    ++pos_;
}

void ShellScanner::readDollar(Word& word) {
  // Set for every form, even those whose content is skipped: the value is unknown, so scanList
  // must not take the remaining text for a program's name.
  word.expanded = true;
  ++pos_;
  if (peek() == '(' && peek(1) == '(') {
    // Arithmetic: no commands.
    pos_ += 2;
    // Starts at 2 for the two parentheses already passed. In "$((1+(2)))" the inner pair takes
    // depth to 3 and back to 2, and the last two ")" bring it to 0; the loop's own step then moves
    // pos_ behind the final one.
    for (int depth = 2; !atEnd() && depth > 0; ++pos_)
      depth += peek() == '(' ? 1 : peek() == ')' ? -1 : 0;
  } else if (peek() == '(') {
    ++pos_;
    // The nested call returns after consuming the matching ")", so nothing is left to skip here.
    // If the ")" is absent, it reads to the end of the text.
    scanList(true);
  } else if (peek() == '{') {
    ++pos_;
    skipBraced();
  } else if (isNameStart(peek())) {
    while (isNameChar(peek()))
      ++pos_;
  } else if (!atEnd()) {
    ++pos_; // $?, $1, $@ and the like
  }
}

void ShellScanner::skipBraced() {
  // Collects text that nobody reads: the value of "${...}" is unknown anyway. What matters is
  // finding the right "}", past quoted and escaped ones, and recording the programs of a
  // substitution in a default value such as "${x:-$(foo)}".
  Word ignored;
  while (!atEnd() && peek() != '}') {
    const char c = peek();
    if (c == '\\') {
      pos_ += 2;
    } else if (c == '"') {
      ++pos_;
      readDoubleQuoted(ignored);
    } else if (c == '\'') {
      const std::size_t close = text_.find('\'', pos_ + 1);
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    } else if (c == '$') {
      readDollar(ignored);
    } else {
      ++pos_;
    }
  }
  // Steps over the "}" and also pulls pos_ back into range. A backslash as the last character of a
  // 5-character text moves pos_ from 4 to 6, and the min makes it 5 again.
  pos_ = std::min(pos_ + 1, text_.size());
}

void ShellScanner::readBackquoted(Word& word) {
  word.expanded = true;
  std::string inner;
  ++pos_;
  while (!atEnd() && peek() != '`') {
    // One level of backslashes is taken off. An escaped backquote thus does not end this
    // substitution, but stands in the inner text as a plain one, where the scanner below sees it
    // as the start of a nested substitution.
    if (peek() == '\\' && pos_ + 1 < text_.size())
      ++pos_;
    inner += text_[pos_++];
  }
  if (!atEnd())
    ++pos_;
  // The inner text is a copy without its backslashes, so positions in it do not fit text_ and it
  // needs a scanner of its own. Both add to the same programs_, which keeps the list free of
  // repeats across levels.
  ShellScanner(inner, programs_).scanList(false);
}

void ShellScanner::scanList(bool nested) {
  enum class Skip { None, UntilDo, UntilEsac };
  Skip skip = Skip::None;
  // True while the next word would be a command's name. Separators, parentheses and "do" set it; a
  // name, known or not, clears it, so that arguments are not recorded.
  bool commandStart = true;
  bool afterPrefix = false; // after "exec" or "command": options come first
  // Counts the "(" opened within this list, so that in "$( (a; b) )" the first ")" closes the
  // inner group and only the second one returns to readDollar.
  int depth = 0;
  while (!atEnd()) {
    const char c = peek();
    if (c == ' ' || c == '\t') {
      ++pos_;
      continue;
    }
    if (c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')') {
      ++pos_;
      if (c == ')' && depth == 0 && nested)
        return;
      if (c == '(')
        ++depth;
      if (c == ')' && depth > 0)
        --depth;
      commandStart = true;
      afterPrefix = false;
      continue;
    }
    if (c == '#') {
      // Reached only where a word could start: the "#" in "a#b" is taken by readWord as part of
      // the word. The newline stays, so that the next round treats it as a separator and expects a
      // command.
      while (!atEnd() && peek() != '\n')
        ++pos_;
      continue;
    }
    if (atRedirection()) {
      skipRedirection();
      continue;
    }
    const std::size_t start = pos_;
    const Word word = readWord();
    // Every round must move pos_ forward, or the loop would not end.
    if (pos_ == start)
      ++pos_;
    const bool plain = !word.expanded;
    // The word was read before this test on purpose of order: a "$(...)" in the list of a "for"
    // has already had its programs recorded, although its plain words are passed over. After "do"
    // the next word is a command's name again.
    if (skip == Skip::UntilDo) {
      if (plain && word.text == "do") {
        skip = Skip::None;
        commandStart = true;
      }
      continue;
    }
    if (skip == Skip::UntilEsac) {
      if (plain && word.text == "esac")
        skip = Skip::None;
      continue;
    }
    // Assignments are tested before expanded words. In "A=$(x) foo" the first word is expanded
    // with the text "A=", yet it leaves commandStart set, and foo is still found as the program.
    if (!commandStart || isAssignment(word.text))
      continue;
    // A name such as "$TOOL" cannot be known, so nothing is recorded, but it does take the place
    // of the command's name; the words after it are arguments.
    if (!plain) {
      commandStart = false;
      continue;
    }
    if (afterPrefix && word.text.starts_with('-'))
      continue;
    // "name()" defines a function, and its body follows; a later "name" runs it.
    if (peek() == '(' && peek(1) == ')') {
      // The "()" is passed here because the loop would otherwise count it as a group. commandStart
      // stays true, so the "{" that opens the body is read as a keyword and the body's commands
      // are scanned like any others.
      functions_.push_back(word.text);
      pos_ += 2;
      continue;
    }
    if (word.text == "exec" || word.text == "command") {
      afterPrefix = true;
      continue;
    }
    // commandStart is left as it is, so "if foo; then bar" records foo and bar and neither
    // keyword.
    if (isOneOf(shellKeywords, word.text)) {
      continue;
    }
    if (word.text == "for" || word.text == "case") {
      skip = word.text == "for" ? Skip::UntilDo : Skip::UntilEsac;
      continue;
    }
    commandStart = false;
    afterPrefix = false;
    if (!isValue(word.text) && !isOneOf(shellBuiltins, word.text) &&
        std::find(functions_.begin(), functions_.end(), word.text) == functions_.end())
      addProgram(word.text);
  }
}

// ---- Problems ----------------------------------------------------------------

std::string number(std::size_t value) { return std::to_string(value); }

// True when every archive that `earlier` matches is matched by `later` too:
// the later signature lies within the earlier one, at the same end of the
// file, with the same bytes there, or has no bytes at all.
bool coversSignature(const Signature& later, const Signature& earlier) {
  if (later.bytes.empty())
    return true;
  // Negative offsets count from the end of the file and the others from its start. Without the
  // file's length the two cannot be compared, so no covering is claimed.
  if ((later.offset < 0) != (earlier.offset < 0))
    return false;
  const auto laterLength = static_cast<std::int64_t>(later.bytes.size());
  const auto earlierLength = static_cast<std::int64_t>(earlier.bytes.size());
  // Example: an earlier signature of 4 bytes at offset 0 and a later one of 2 bytes at offset 1
  // pass, since 1 >= 0 and 3 <= 4; bytes 1 and 2 of the earlier one are then compared. For offsets
  // from the end the same sums hold: 2 bytes at -4 lie within 4 bytes at -6, as both end at -2.
  if (later.offset < earlier.offset || later.offset + laterLength > earlier.offset + earlierLength)
    return false;
  return std::equal(later.bytes.begin(), later.bytes.end(),
                    earlier.bytes.begin() + static_cast<std::ptrdiff_t>(later.offset - earlier.offset));
}

std::string readerProblemText(const LanguageFile& language, const ConfigProblem& problem) {
  // The values are views, often into strings made by number() in the call itself. They live until
  // the end of that full expression, which is long enough because formatMessage returns before it.
  const auto text = [&](std::string_view key, std::initializer_list<std::string_view> values) {
    return formatMessage(messageOrBuiltIn(language, key), values);
  };
  using Kind = ConfigProblem::Kind;
  switch (problem.kind) {
  case Kind::LongLine: return text(formatsLongLineKey, {number(problem.line)});
  case Kind::UnknownKey: return text(formatsUnknownKeyKey, {number(problem.line), problem.text, problem.section});
  case Kind::OutsideKey: return text(formatsOutsideKey, {number(problem.line), problem.text});
  case Kind::Ignored: return text(formatsIgnoredKey, {number(problem.line), problem.text});
  // A line of 0 means that no place was found where the end should have stood, so that message
  // gives only the section's own line; otherwise it names both lines.
  case Kind::MissingEnd:
    return problem.line == 0
               ? text(formatsNoEndAtAllKey, {number(problem.sectionLine), problem.section})
               : text(formatsNoEndKey, {number(problem.sectionLine), problem.section, number(problem.line)});
  case Kind::UnknownEnd: return text(formatsBadEndKey, {number(problem.line), problem.text});
  }
  return {};
}

// ---- The table -------------------------------------------------------------

// The width of a text on the terminal: its UTF-8 characters.
std::size_t displayWidth(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "é" is the two
  // bytes C3 A9 and counts as 1. A translated word thus lines up where its byte length would not.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A text wider than the column is returned whole, never cut; the row then only shifts to the
// right.
std::string padded(std::string_view text, std::size_t width) {
  std::string result(text);
  const std::size_t shown = displayWidth(text);
  if (shown < width)
    result.append(width - shown, ' ');
  return result;
}

void printSection(const LanguageFile& language, const ArchiverDefinition& definition, std::size_t line,
                  std::string_view packages, const ProgramTest& installed) {
  const auto text = [&](std::string_view key) { return messageOrBuiltIn(language, key); };
  const std::string_view none = text(formatsNoneKey);
  const std::string& extension = definition.extension[0];
  const std::string& ident = definition.ident[0];
  platform::writeOutput(formatMessage(text(formatsSectionKey), {definition.name[0], number(line),
                                                                extension.empty() ? none : std::string_view(extension),
                                                                ident.empty() ? none : std::string_view(ident)}));
  const std::string_view installedWord = text(formatsInstalledKey);
  const std::string_view missingWord = text(formatsMissingKey);
  // Wide enough for the longer of the two words plus two blanks, so the programs start in one
  // column whichever word a row shows: widths 9 and 7 give 11.
  const std::size_t statusWidth = std::max(displayWidth(installedWord), displayWidth(missingWord)) + 2;

  // Each command's template, then those of the identification test (without
  // its programs the section is never chosen) and of the quicker attempt.
  std::vector<std::pair<std::string_view, std::string_view>> templates;
  bool anyCommand = false;
  for (const ArchiverKey& command : commandKeys) {
    templates.emplace_back(command.keyword, (definition.*command.field)[0]);
    anyCommand = anyCommand || !templates.back().second.empty();
  }
  templates.emplace_back("IDENTTEST", definition.identTest[0]);
  // A TRY line that cannot be parsed gives an empty template, which the loop below skips;
  // configurationProblems is where it is reported. It does not count for anyCommand either, which
  // looks at the command keys alone.
  const std::optional<TryLine> attempt = parseTryLine(definition.tryCommand[0]);
  templates.emplace_back("TRY", attempt ? attempt->commandTemplate : std::string_view());

  // Collected over all templates of the section, each program once, so the package hints below do
  // not repeat when several commands need the same program.
  std::vector<std::string> missing;
  for (const auto& [keyword, commandTemplate] : templates) {
    if (commandTemplate.empty())
      continue;
    std::string programList;
    bool complete = true;
    for (const std::string& program : templatePrograms(commandTemplate, definition.listPrefix[0])) {
      if (!programList.empty())
        programList += ' ';
      programList += program;
      if (!installed(program)) {
        complete = false;
        if (std::find(missing.begin(), missing.end(), program) == missing.end())
          missing.push_back(program);
      }
    }
    std::string row = "  " + padded(keyword, 12) + padded(complete ? installedWord : missingWord, statusWidth);
    row += programList;
    // A template without any recognised program leaves the row ending in the padding of the status
    // column, which is taken off here.
    while (!row.empty() && row.back() == ' ')
      row.pop_back();
    platform::writeOutput(row + "\n");
  }
  if (!anyCommand)
    platform::writeOutput(text(formatsNoCommandsKey));
  for (const std::string& program : missing) {
    const std::optional<std::string> package = packageOf(packages, program);
    platform::writeOutput(package ? formatMessage(text(formatsPackageKey), {program, *package})
                                  : formatMessage(text(formatsNoPackageKey), {program}));
  }
}

// ---- Programs of a cmd line ------------------------------------------------

// cmd's own commands, which start no program. "if" and "for" are among them,
// so the commands they run are not looked into.
constexpr std::array<std::string_view, 43> cmdBuiltins = {
    "assoc", "break",    "call",  "cd",    "chdir",  "cls",   "color", "copy", "date",   "del",    "dir",
    "echo",  "endlocal", "erase", "exit",  "for",    "ftype", "goto",  "if",   "md",     "mkdir",  "mklink",
    "move",  "path",     "pause", "popd",  "prompt", "pushd", "rd",    "rem",  "ren",    "rename", "rmdir",
    "set",   "setlocal", "shift", "start", "time",   "title", "type",  "ver",  "verify", "vol",
};

bool isCmdBuiltin(std::string_view word) {
  // cmd finds its commands whatever their case, so "ECHO" must match "echo". Only ASCII letters
  // are changed, which suffices for the names in the table.
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return isOneOf(cmdBuiltins, lower);
}

constexpr bool isCmdOperator(char c) { return c == '&' || c == '|' || c == '(' || c == ')'; }
constexpr bool isCmdBlank(char c) { return c == ' ' || c == '\t'; }

// The word at `at`, its double quotes taken away and "^" escaping the next
// character; `at` moves past it.
std::string cmdWord(std::string_view line, std::size_t& at) {
  std::string word;
  // Between double quotes blanks, operators and "^" are ordinary characters. For example, "a b"^&c
  // gives the word a b&c: the quotes go, and "^" lets the "&" through.
  bool quoted = false;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      word += c;
    } else if (isCmdBlank(c) || isCmdOperator(c) || c == '<' || c == '>') {
      break;
    } else if (c == '^' && at + 1 < line.size()) {
      word += line[++at];
    } else {
      word += c;
    }
  }
  return word;
}

// The programs of a line for cmd: the first word of every command between
// "&", "&&", "|", "||" and parentheses; no redirection target ("> x",
// "2>&1"), builtin or value is one.
std::vector<std::string> cmdPrograms(std::string_view line) {
  std::vector<std::string> programs;
  bool commandStart = true;
  for (std::size_t at = 0; at < line.size();) {
    const char c = line[at];
    // "@" is passed over only before a command's name, as in "@foo"; elsewhere it belongs to the
    // word.
    if (isCmdBlank(c) || (commandStart && c == '@')) {
      ++at;
      continue;
    }
    if (isCmdOperator(c)) {
      ++at;
      commandStart = true;
      continue;
    }
    // Looks one character further when a digit could be a stream number. In "2>&1" redirect points
    // at the ">", and the "&" and "1" are consumed below, so this "&" does not count as an
    // operator. In "7z" the next character is "z", and the whole is read as a word.
    std::size_t redirect = at + (isDigit(c) && at + 1 < line.size() ? 1 : 0);
    if (line[redirect] == '<' || line[redirect] == '>') {
      at = redirect + 1;
      if (at < line.size() && line[at] == '>')
        ++at;
      if (at < line.size() && line[at] == '&') {
        for (++at; at < line.size() && isDigit(line[at]); ++at) {
        }
        continue;
      }
      while (at < line.size() && isCmdBlank(line[at]))
        ++at;
      (void)cmdWord(line, at); // the target
      continue;
    }
    const std::string word = cmdWord(line, at);
    if (commandStart && !isValue(word) && !isCmdBuiltin(word) &&
        std::find(programs.begin(), programs.end(), word) == programs.end())
      programs.push_back(word);
    // Cleared after a builtin or a value too, so that in "echo foo" the argument foo is not
    // recorded.
    commandStart = false;
  }
  return programs;
}

// A line that redirects runs through the platform's shell: /bin/sh, whose
// quotes are ' and ", or cmd, whose only quote is ".
std::vector<std::string> programsOfShellLine(std::string_view line) {
  std::vector<std::string> programs;
  // The platform's quoting rule decides which syntax applies: where ' is no shell quote the line
  // is read as cmd would read it. Scanning it with ShellScanner would wrongly give "'" and "\" a
  // meaning.
  if (!platform::isShellQuote('\''))
    return cmdPrograms(line);
  ShellScanner(line, programs).scanList(false);
  return programs;
}

} // namespace

// Uses the /bin/sh rules on every platform, unlike programsOfShellLine, which chooses by the
// platform's quoting.
std::vector<std::string> shellPrograms(std::string_view line) {
  std::vector<std::string> programs;
  ShellScanner(line, programs).scanList(false);
  return programs;
}

std::vector<std::string> templatePrograms(std::string_view commandTemplate, std::string_view listPrefix) {
  std::vector<std::string> programs;
  // Marked codes stand in for the values, so that no value is ever taken
  // for a program.
  const std::vector<std::string> files = {std::string(1, valueMark) + "f"};
  const std::string archive = std::string(1, valueMark) + "a";
  const std::string list = std::string(1, valueMark) + "l";
  // Expanded twice, first without a list file and then with a marked one, because the resulting
  // line may differ between the two. The programs of both are merged, those of the first expansion
  // leading.
  for (const std::string_view listFile : {std::string_view(), std::string_view(list)}) {
    const CommandLine line = expandTemplate(commandTemplate, {archive, files, listPrefix, listFile});
    std::vector<std::string> found;
    // Only a redirecting line goes through a shell and may hold several commands. Any other has
    // one program, its first word, and none if that word is a value or placeholder.
    if (line.redirects()) {
      found = programsOfShellLine(line.shellText());
    } else if (const std::vector<std::string> words = line.words(); !words.empty() && !isValue(words.front())) {
      found = {words.front()};
    }
    for (const std::string& program : found)
      if (std::find(programs.begin(), programs.end(), program) == programs.end())
        programs.push_back(program);
  }
  return programs;
}

std::optional<std::string> packageOf(std::string_view packages, std::string_view program) {
  // Only the file name is compared, so a template that gives a full path still finds its entry.
  // With the packages "foo=bar-tools qux", "/usr/bin/foo" gives "bar-tools", and "qux", which has
  // no "=", gives its own name.
  const std::string_view name = program.substr(platform::fileNameStart(program));
  std::size_t at = 0;
  while (at < packages.size()) {
    while (at < packages.size() && isBlank(packages[at]))
      ++at;
    std::size_t end = at;
    while (end < packages.size() && !isBlank(packages[end]))
      ++end;
    const std::string_view word = packages.substr(at, end - at);
    at = end;
    if (word.empty())
      continue;
    const std::size_t equals = word.find('=');
    const std::string_view wordProgram = word.substr(0, equals);
    const std::string_view package = equals == std::string_view::npos ? word : word.substr(equals + 1);
    // The first entry that fits wins. One with nothing after its "=" is passed over, and the
    // search goes on.
    if (wordProgram == name && !package.empty())
      return std::string(package);
  }
  return std::nullopt;
}

// Accepts an offset with at most one sign, a comma and an even number of hex digits: "-6,0A1b"
// passes, "6,0A1" and "--6,0A" do not. Blanks are refused. No digits at all, as in "0,", are
// accepted; a signature without bytes is one that coversSignature treats as matching everything.
bool isWellFormedIdent(std::string_view ident) {
  const std::size_t comma = ident.find(',');
  if (comma == std::string_view::npos)
    return false;
  std::string_view offset = ident.substr(0, comma);
  if (!offset.empty() && (offset.front() == '-' || offset.front() == '+'))
    offset.remove_prefix(1);
  // The limit of 10 digits comes before the conversion so that std::stoll cannot throw: 9999999999
  // still fits a long long. The test against INT_MAX then refuses values such as 2147483648, which
  // have 10 digits but are too large for an int.
  if (offset.empty() || offset.size() > 10 || !std::all_of(offset.begin(), offset.end(), isDigit))
    return false;
  if (std::stoll(std::string(offset)) > INT_MAX)
    return false;
  const std::string_view hex = ident.substr(comma + 1);
  const auto isHex = [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  return hex.size() % 2 == 0 && std::all_of(hex.begin(), hex.end(), isHex);
}

bool programInstalled(const std::string& program) {
  if (program.empty())
    return false;
  // A name with a separator is a path and is looked up as it stands, without PATH, as a shell does
  // it.
  if (std::any_of(program.begin(), program.end(), platform::isSeparator))
    return platform::fileKind(program) == platform::FileKind::Regular;
  const std::string path = platform::environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // Empty and relative entries are passed over, since what they name changes with the current
    // directory. A PATH that is set but empty therefore finds nothing; the default list is used
    // only when it is not set.
    if (!entry.empty() && platform::isSeparator(entry.front()) &&
        platform::fileKind(std::string(entry) + "/" + program) == platform::FileKind::Regular)
      return true;
    // Tested after the lookup, because the last entry has no colon behind it and must still be
    // searched.
    if (colon == std::string_view::npos)
      return false;
    rest.remove_prefix(colon + 1);
  }
}

std::vector<FormatsProblem> configurationProblems(const LanguageFile& language,
                                                  std::span<const ArchiverDefinition> definitions,
                                                  std::span<const ArchiverSource> sources,
                                                  std::span<const ConfigProblem> readerProblems) {
  std::vector<FormatsProblem> problems;
  // A missing end is filed under the line where its section starts, the others under their own
  // line; this is the line the sort below goes by.
  for (const ConfigProblem& problem : readerProblems)
    problems.push_back({problem.kind == ConfigProblem::Kind::MissingEnd ? problem.sectionLine : problem.line,
                        readerProblemText(language, problem)});

  const auto text = [&](std::string_view key, std::initializer_list<std::string_view> values) {
    return formatMessage(messageOrBuiltIn(language, key), values);
  };
  // Sources run parallel to the definitions by index. Should there be fewer of them, an empty
  // source stands in instead of a read past the end.
  const auto sourceOf = [&](std::size_t i) { return i < sources.size() ? sources[i] : ArchiverSource{}; };
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const ArchiverDefinition& definition = definitions[i];
    const ArchiverSource source = sourceOf(i);
    const std::string& ident = definition.ident[0];
    if (!definition.tryCommand[0].empty() && !parseTryLine(definition.tryCommand[0]))
      problems.push_back(
          {source.line, text(formatsBadTryKey, {number(source.line), definition.tryCommand[0], definition.name[0]})});
    // The first section is the one used when nothing matches: it may do
    // without IDENT, and is chosen whatever comes after it.
    if (ident.empty()) {
      if (i > 0)
        problems.push_back({source.line, text(formatsNoIdentKey, {number(source.line), definition.name[0]})});
      continue;
    }
    // Only a well-formed IDENT reaches parseIdent below; the same test guards the later sections
    // in the inner loop.
    if (!isWellFormedIdent(ident)) {
      const std::size_t line = source.identLine != 0 ? source.identLine : source.line;
      problems.push_back({line, text(formatsBadIdentKey, {number(line), ident, definition.name[0]})});
      continue;
    }
    if (i == 0)
      continue;
    const Signature signature = parseIdent(ident);
    // Looks for a later section with the same extension whose signature matches whatever this one
    // matches. The tests before coversSignature must stay in front of it, since they keep an empty
    // or malformed IDENT from being parsed. The first such section is enough: the break gives at
    // most one of these reports per section.
    for (std::size_t j = i + 1; j < definitions.size(); ++j) {
      const ArchiverDefinition& later = definitions[j];
      // A later section with an IDENTTEST lets through what its test refuses.
      if (later.ident[0].empty() || !later.identTest[0].empty() || !isWellFormedIdent(later.ident[0]) ||
          !equalsIgnoringCase(later.extension[0], definition.extension[0]) ||
          !coversSignature(parseIdent(later.ident[0]), signature))
        continue;
      problems.push_back({source.line, text(formatsShadowedKey, {number(source.line), definition.name[0], later.name[0],
                                                                 number(sourceOf(j).line)})});
      break;
    }
  }
  // Stable, so that problems on the same line keep the order in which they were added: those of
  // the reader first, then those found here.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const FormatsProblem& a, const FormatsProblem& b) { return a.line < b.line; });
  return problems;
}

bool printFormatsOverview(const ConfigFile& config, const ProgramTest& installed) {
  const auto text = [&](std::string_view key) { return messageOrBuiltIn(config, key); };
  // Without a configuration there are no sections to show, and the result is false just as when
  // problems are found. The streams are flushed on this path as well as at the end.
  if (!config.configRead()) {
    platform::writeOutput(text(formatsNoConfigKey));
    platform::flushStreams();
    return false;
  }
  const std::vector<ArchiverDefinition>& definitions = config.definitions();
  const std::vector<ArchiverSource>& sources = config.definitionSources();
  platform::writeOutput(formatMessage(text(formatsTitleKey), {config.configFile()}));
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    platform::writeOutput("\n");
    const ArchiverSource source = i < sources.size() ? sources[i] : ArchiverSource{};
    printSection(config, definitions[i], source.line, source.packages, installed);
  }
  platform::writeOutput("\n");

  std::vector<FormatsProblem> problems = configurationProblems(config, definitions, sources, config.configProblems());
  if (!config.languageRead())
    problems.insert(problems.begin(), {0, formatMessage(text(formatsNoLanguageKey), {config.languageFile()})});
  if (problems.empty()) {
    platform::writeOutput(text(formatsNoProblemsKey));
  } else {
    platform::writeOutput(text(formatsProblemsKey));
    for (const FormatsProblem& problem : problems)
      platform::writeOutput(problem.text);
  }
  platform::flushStreams();
  return problems.empty();
}

} // namespace varnox
