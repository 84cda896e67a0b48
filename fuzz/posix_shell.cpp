// SPDX-License-Identifier: MIT
#include "posix_shell.h"

#include <algorithm>
#include <array>

namespace varnox::fuzz {
namespace {

// Turns a shell line, whose characters are each marked as configuration text or as a value's, into
// words, descriptor numbers and operators in a canonical form, so that 'a' and "a" compare equal.
// parseShell hands the line to a Parser, whose commands() loop gathers characters in the current
// Word and pushes a token when a blank, line end or operator ends it. The reading methods share
// the position i_, and each leaves it past what it read. Quotes and substitutions stay within the
// word: the commands inside a substitution are parsed in turn and stored there as serialised text.
constexpr char activeMark = '\x01';
// With activeMark, these bytes keep syntax visible in a word's flat text: a$b is stored as a,
// 0x01, $, b, but 'a$b' without the 0x01, so the two compare unequal.
constexpr char substitutionStart = '\x02';
constexpr char substitutionEnd = '\x03';

constexpr std::array<std::string_view, 10> operators = {"&&", "||", ";;", "<<-", "<<", ">>", "<&", ">&", "<>", ">|"};

bool isOperatorStart(char c) { return std::string_view("<>;&|()").find(c) != std::string_view::npos; }

// The word being read: its canonical text, and whether quoting of any kind
// touched it (a descriptor number is made of plain digits only).
struct Word {
  std::string text;
  // Tells an empty quoted word from no word: '' sets this without adding text, and finishWord
  // still pushes a token.
  bool started = false;
  bool allPlain = true;

  void addPlain(char c, bool active) {
    started = true;
    if (active)
      text += activeMark;
    text += c;
  }
  void addQuoted(char c) {
    markQuoted();
    text += c;
  }
  void addActiveQuoted(char c) {
    markQuoted();
    text += activeMark;
    text += c;
  }
  void addSubstitution(const std::string& inner) {
    markQuoted();
    text += substitutionStart + inner + substitutionEnd;
  }
  void markQuoted() {
    started = true;
    allPlain = false;
  }
};

class Parser {
public:
  explicit Parser(std::span<const ShellChar> in, int depth = 0) : in_(in), depth_(depth) {}

  [[nodiscard]] bool tooDeep() const { return tooDeep_; }

  // Reads commands up to the end, or, when `nested`, up to the ")" that
  // closes a "$(".
  ShellParse commands(bool nested);

private:
  struct State {
    ShellParse result;
    Word word;
    int parenDepth = 0;
  };

  // False past the end and for a value's character, so callers may look ahead freely and a value's
  // quote never closes a quote.
  [[nodiscard]] bool plainAt(std::size_t at, char c) const {
    return at < in_.size() && !in_[at].value && in_[at].c == c;
  }
  // Whether the character at `at` is a value's. A dollar sign right before
  // one stands for itself: a value must not make it a parameter, a
  // substitution or a quote.
  [[nodiscard]] bool valueAt(std::size_t at) const { return at < in_.size() && in_[at].value; }
  // At the deepest nesting followed, gives up the rest of the line.
  bool stopWhenTooDeep() {
    if (depth_ < maxDepth)
      return false;
    tooDeep_ = true;
    // Moving to the end stops the loops of the enclosing methods too, as they share i_.
    i_ = in_.size();
    return true;
  }
  void finishWord(State& s, bool beforeRedirect);
  void readOperator(State& s);
  void backslash(Word& word, bool inDouble);
  void singleQuoted(Word& word);
  void doubleQuoted(Word& word);
  void substitution(Word& word);
  void backquoted(Word& word, bool inDouble);
  // Returns true when the character was one of quoting or substitution.
  bool quotingCharacter(Word& word);

  std::span<const ShellChar> in_;
  std::size_t i_ = 0;
  // Goes false when the input ends inside a quote or substitution, and is not set back.
  bool complete_ = true;
  // Substitutions are read recursively; past this depth the reader stops
  // rather than run out of stack.
  static constexpr int maxDepth = 32;
  int depth_;
  bool tooDeep_ = false;
};

std::string serialise(const ShellParse& parse) {
  std::string out;
  for (const ShellToken& token : parse.tokens) {
    // The closing 0x04 keeps token borders, so the commands "a b" and "ab" serialise differently;
    // a final 0x05 sets an unclosed command apart.
    out += static_cast<char>('0' + static_cast<int>(token.kind));
    out += token.text;
    out += '\x04';
  }
  return out + (parse.complete ? "" : "\x05");
}

void Parser::finishWord(State& s, bool beforeRedirect) {
  Word& w = s.word;
  if (!w.started)
    return;
  const bool digits = std::all_of(w.text.begin(), w.text.end(), [](char c) { return c >= '0' && c <= '9'; });
  // In 2>f the 2 is a descriptor number; in 2 >f the blank has already ended it as a word, and in
  // '2'>f the quotes cleared allPlain.
  const bool ioNumber = beforeRedirect && w.allPlain && digits;
  s.result.tokens.push_back({ioNumber ? ShellToken::Kind::IoNumber : ShellToken::Kind::Word, std::move(w.text)});
  w = Word{};
}

void Parser::readOperator(State& s) {
  std::string op(1, in_[i_].c);
  for (const std::string_view candidate : operators) {
    const bool matches =
        std::all_of(candidate.begin(), candidate.end(), [&, k = i_](char c) mutable { return plainAt(k++, c); });
    // The longest match wins whatever the table's order: <<- beats <<. A ">" of the text followed
    // by a value's ">" stays a single ">".
    if (matches && candidate.size() > op.size())
      op = candidate;
  }
  i_ += op.size();
  // Counts subshell parentheses, so that in $( (a) ) the first ")" only brings the depth back to 0
  // and the second closes the substitution.
  s.parenDepth += op == "(" ? 1 : op == ")" ? -1 : 0;
  s.result.tokens.push_back({ShellToken::Kind::Operator, op});
}

void Parser::backslash(Word& word, bool inDouble) {
  const std::size_t next = i_ + 1;
  if (next >= in_.size()) {
    word.addQuoted('\\');
    ++i_;
  } else if (in_[next].value) {
    ++i_; // a backslash of the text before a value is given up, the value stays whole
  } else if (in_[next].c == '\n') {
    // A continued line adds nothing and leaves the word unmarked: 2, backslash, line end, >f still
    // gives descriptor number 2.
    i_ += 2;
  } else if (!inDouble || std::string_view("$`\"\\").find(in_[next].c) != std::string_view::npos) {
    word.addQuoted(in_[next].c);
    i_ += 2;
  } else {
    // Inside double quotes a backslash before another character, as in "\n", stays; the caller
    // reads the next character itself.
    word.addQuoted('\\');
    ++i_;
  }
}

void Parser::singleQuoted(Word& word) {
  word.markQuoted();
  ++i_;
  while (i_ < in_.size() && !plainAt(i_, '\''))
    word.addQuoted(in_[i_++].c);
  if (i_ == in_.size())
    complete_ = false;
  else
    ++i_;
}

void Parser::doubleQuoted(Word& word) {
  word.markQuoted();
  ++i_;
  while (i_ < in_.size()) {
    const ShellChar ch = in_[i_];
    // Tested before any syntax, so a value's double quote or backquote cannot end the quoting or
    // start a substitution.
    if (ch.value) {
      word.addQuoted(ch.c);
      ++i_;
    } else if (ch.c == '"') {
      ++i_;
      return;
    } else if (ch.c == '\\') {
      backslash(word, true);
    } else if (ch.c == '`') {
      backquoted(word, true);
    } else if (ch.c == '$' && plainAt(i_ + 1, '(')) {
      substitution(word);
    } else {
      if (ch.c == '$' && !valueAt(i_ + 1))
        word.addActiveQuoted('$');
      else
        word.addQuoted(ch.c);
      ++i_;
    }
  }
  complete_ = false;
}

void Parser::substitution(Word& word) {
  // Skips "$("; commands(true) then reads on in the same input and moves past the matching ")".
  i_ += 2;
  if (stopWhenTooDeep())
    return;
  ++depth_;
  const ShellParse inner = commands(true);
  --depth_;
  word.addSubstitution(serialise(inner));
}

void Parser::backquoted(Word& word, bool inDouble) {
  // The text up to the closing backquote loses the backslashes before
  // $ ` \ (and " inside double quotes), then is read as commands of its own.
  std::vector<ShellChar> inner;
  ++i_;
  while (i_ < in_.size() && !plainAt(i_, '`')) {
    const std::string_view escapable = inDouble ? "$`\\\"" : "$`\\";
    if (plainAt(i_, '\\') && i_ + 1 < in_.size() && !in_[i_ + 1].value &&
        escapable.find(in_[i_ + 1].c) != std::string_view::npos)
      ++i_;
    inner.push_back(in_[i_++]);
  }
  if (i_ == in_.size())
    complete_ = false;
  else
    ++i_;
  if (stopWhenTooDeep())
    return;
  // With its backslashes removed, the inner text no longer matches in_, so it needs its own
  // Parser. That one starts a level deeper, and its tooDeep_ must be handed back by hand.
  Parser nested(inner, depth_ + 1);
  ShellParse parse = nested.commands(false);
  tooDeep_ = tooDeep_ || nested.tooDeep_;
  parse.complete = parse.complete && nested.complete_;
  word.addSubstitution(serialise(parse));
}

// On false i_ has not moved, and commands() goes on with the same character.
bool Parser::quotingCharacter(Word& word) {
  const char c = in_[i_].c;
  if (c == '\\')
    backslash(word, false);
  else if (c == '\'')
    singleQuoted(word);
  else if (c == '"')
    doubleQuoted(word);
  else if (c == '`')
    backquoted(word, false);
  else if (c == '$' && plainAt(i_ + 1, '('))
    substitution(word);
  else
    return false;
  return true;
}

ShellParse Parser::commands(bool nested) {
  State s;
  while (i_ < in_.size()) {
    const ShellChar ch = in_[i_];
    // Must come first: a value's blank, quote or ";" then joins the word instead of ending it.
    if (ch.value) {
      s.word.addQuoted(ch.c);
      ++i_;
    } else if (quotingCharacter(s.word)) {
    } else if (ch.c == ' ' || ch.c == '\t') {
      finishWord(s, false);
      ++i_;
    } else if (ch.c == '\n') {
      finishWord(s, false);
      s.result.tokens.push_back({ShellToken::Kind::Operator, "\n"});
      ++i_;
    } else if (nested && ch.c == ')' && s.parenDepth == 0) {
      finishWord(s, false);
      ++i_;
      s.result.complete = complete_;
      return std::move(s.result);
    } else if (isOperatorStart(ch.c)) {
      // The word must be pushed before the operator to keep the tokens in order.
      finishWord(s, ch.c == '<' || ch.c == '>');
      readOperator(s);
    } else {
      const bool active =
          std::string_view("$*?[~").find(ch.c) != std::string_view::npos && !(ch.c == '$' && valueAt(i_ + 1));
      s.word.addPlain(ch.c, active);
      ++i_;
    }
  }
  finishWord(s, false);
  // A nested call gets here only when the input ended before its ")".
  if (nested)
    complete_ = false;
  s.result.complete = complete_;
  return std::move(s.result);
}

} // namespace

ShellParse parseShell(std::span<const ShellChar> line) {
  Parser parser(line);
  ShellParse parse = parser.commands(false);
  parse.tooDeep = parser.tooDeep();
  return parse;
}

// Marks no character as a value's, so quoting in the line has to do all the protecting.
ShellParse parseShell(std::string_view line) {
  std::vector<ShellChar> chars;
  for (const char c : line)
    chars.push_back({c, false});
  return parseShell(chars);
}

std::string describe(const ShellParse& parse) {
  std::string out;
  for (const ShellToken& token : parse.tokens) {
    static constexpr std::array<const char*, 3> kinds = {"word", "io-number", "operator"};
    out += kinds[static_cast<std::size_t>(token.kind)];
    out += '[';
    for (const char c : token.text) {
      // The backslash is escaped too, as \x5c, so a printed \x01 can only mean the mark byte.
      if (static_cast<unsigned char>(c) < 32 || c == '\\')
        out += "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 15]) + "0123456789abcdef"[c & 15];
      else
        out += c;
    }
    out += "] ";
  }
  return out + (parse.tooDeep ? "(nested too deep) " : "") + (parse.complete ? "(complete)" : "(open at the end)");
}

} // namespace varnox::fuzz
