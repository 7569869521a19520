/*
 * Turns script text into a flat stream of tokens on demand. Next asks RawNext for a token from the
 * innermost open source; RawNext skips blanks and comments, hands '#' lines to Directive, which
 * may open an include, switch a conditional or change the macro table, and otherwise calls
 * LexToken. A name found in the macro table goes through Expand, and the result waits in a queue
 * that Next empties first. Sources, conditionals and macros are shared by these steps, so a
 * directive affects just the tokens read after it. Errors leave as RcFailure exceptions carrying a
 * file and line.
 */
#include "tools/rc/rc_lexer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxIncludeDepth = 32;
constexpr int kMaxExpansionDepth = 64;

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Printable(char c) {
  if (c >= 0x20 && c < 0x7F) return std::string(1, c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
  return buf;
}

// Callers pass at most four hex digits or three octal ones, so u stays within 0xFFFF and three
// bytes suffice. For example 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void AppendUtf8(uint32_t u, std::string* out) {
  if (u < 0x80) {
    out->push_back(char(u));
  } else if (u < 0x800) {
    out->push_back(char(0xC0 | (u >> 6)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (u >> 12)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  }
}

// Leaves *out alone on failure. Binary mode keeps "\r\n" as it is, so the lexer has to treat '\r'
// as a blank itself.
bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  *out = ss.str();
  return true;
}

}  // namespace

std::string RcError::ToString() const {
  // Line 0: a fault of the file as a whole, such as one that cannot be opened.
  if (line == 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ": " + message;
}

struct Preprocessor::Source {
  std::string text;
  size_t pos = 0;
  int line = 1;
  int file = 0;
  // Still true after blanks and comments, cleared by LexToken: a '#' starts a directive as long as
  // no token has been read on its line.
  bool lineStart = true;
  size_t conditionalBase = 0;  // conditionals opened before this file; it may not close them

  // Reads past the end give '\0', so lookahead such as At(pos + 2) needs no length check.
  char At(size_t i) const { return i < text.size() ? text[i] : '\0'; }
  bool Done() const { return pos >= text.size(); }
};

Preprocessor::Preprocessor(const RcOptions& opts) : options(opts) {
  // Must come before the loop: LexLine may fail on a bad value, and Fail then looks up name 0.
  names.push_back("<command line>");
  for (const auto& [name, value] : options.defines) {
    // A name defined without a value gets 1, as with a C compiler's -D, so #if NAME holds.
    macros[name].body = LexLine(value.empty() ? "1" : value, 0, 0);
  }
}

// Defined here, where Source is complete, because destroying the unique_ptrs in sources needs its
// full type.
Preprocessor::~Preprocessor() = default;

void Preprocessor::OpenFile(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, &text)) throw RcFailure(RcError{path, 0, "cannot open the script"});
  deps.push_back(path);
  Push(std::move(text), path, 0, 0);
}

// The text is not read from disk, so nothing is added to the dependencies; path serves for error
// messages and as the place relative names are looked up from.
void Preprocessor::OpenText(const std::string& text, const std::string& path) {
  Push(text, path, 0, 0);
}

void Preprocessor::Push(std::string text, const std::string& path, int includedFrom,
                        int includeLine) {
  if (sources.size() >= kMaxIncludeDepth) {
    Fail(includedFrom, includeLine, "includes nested too deeply");
  }
  auto s = std::make_unique<Source>();
  s->text = std::move(text);
  names.push_back(path);
  s->file = int(names.size() - 1);
  s->conditionalBase = conditionals.size();
  sources.push_back(std::move(s));
}

void Preprocessor::Fail(int file, int line, const std::string& message) const {
  throw RcFailure(RcError{FileName(file), line, message});
}

std::string Preprocessor::Resolve(const std::string& rawName, int fromFile) const {
  std::string name = rawName;
  std::replace(name.begin(), name.end(), '\\', '/');
  std::error_code ec;
  if (fs::path(name).is_absolute()) return fs::is_regular_file(name, ec) ? name : std::string();
  std::vector<fs::path> dirs;
  // Index 0 stands for no file; Include passes it for <name>, which skips the including file's
  // directory.
  if (fromFile > 0) dirs.push_back(fs::path(FileName(fromFile)).parent_path());
  for (const std::string& d : options.includeDirs) dirs.push_back(d);
  for (const fs::path& d : dirs) {
    fs::path candidate = d.empty() ? fs::path(name) : d / name;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return std::string();
}

Token Preprocessor::Next() {
  for (;;) {
    // Queued tokens are already fully expanded and go out without another macro lookup; a
    // self-referring name would otherwise expand forever.
    if (!pending.empty()) {
      Token t = std::move(pending.back());
      pending.pop_back();
      return t;
    }
    Token t;
    if (!RawNext(&t)) {
      // Sources stay empty from here on, so further calls end up here again. The position is that
      // of the last source finished, which is the script itself.
      t.kind = TokenKind::kEnd;
      t.file = lastFile;
      t.line = lastLine;
      return t;
    }
    if (t.kind == TokenKind::kIdentifier && macros.count(t.text)) {
      std::vector<Token> out;
      std::set<std::string> active;
      Expand(t, &out, &active, 0);
      // Stored back to front so that pop_back yields source order: a body B 1 is queued as 1, B.
      // An empty body queues nothing and the loop simply goes on.
      pending.assign(out.rbegin(), out.rend());
      continue;
    }
    return t;
  }
}

// Yields the next token before macro replacement, or false when the last source is finished. The
// outer loop restarts after a directive or a popped source, since either can change which source
// is on top.
bool Preprocessor::RawNext(Token* t) {
  for (;;) {
    if (sources.empty()) return false;
    Source& s = *sources.back();
    bool directive = false;
    while (!s.Done()) {
      char c = s.text[s.pos];
      if (c == '\n') {
        ++s.pos;
        ++s.line;
        s.lineStart = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++s.pos;
      } else if (c == '#' && s.lineStart) {
        // Tested ahead of the Live check, so that #else and #endif are still seen inside a skipped
        // branch. Other text in such a branch is dropped up to the newline without being lexed.
        directive = true;
        break;
      } else if (!Live() || (c == '/' && s.At(s.pos + 1) == '/')) {
        while (!s.Done() && s.text[s.pos] != '\n') ++s.pos;
      } else if (c == '/' && s.At(s.pos + 1) == '*') {
        size_t end = s.text.find("*/", s.pos + 2);
        if (end == std::string::npos) Fail(s.file, s.line, "comment is not closed");
        // Newlines inside the comment still count, or later errors would name too low a line.
        s.line += int(std::count(s.text.begin() + long(s.pos), s.text.begin() + long(end), '\n'));
        s.pos = end + 2;
      } else {
        break;
      }
    }
    if (directive) {
      // One logical line: a backslash before the newline continues it.
      int lineNo = s.line;
      std::string line;
      ++s.pos;
      // Stops in front of the newline, so that the scan above counts it on the next round.
      while (!s.Done() && s.text[s.pos] != '\n') {
        if (s.text[s.pos] == '\\' &&
            (s.At(s.pos + 1) == '\n' || (s.At(s.pos + 1) == '\r' && s.At(s.pos + 2) == '\n'))) {
          s.pos += s.At(s.pos + 1) == '\r' ? 3 : 2;
          ++s.line;
          line.push_back(' ');
          continue;
        }
        line.push_back(s.text[s.pos++]);
      }
      Directive(s, line, lineNo);  // may push an included file
      continue;
    }
    if (s.Done()) {
      // A conditional must close in the file that opened it; the message points at the opening
      // line, not the end.
      if (conditionals.size() > s.conditionalBase) {
        const Conditional& c = conditionals.back();
        Fail(c.file, c.line, "#if without #endif");
      }
      lastFile = s.file;
      lastLine = s.line;
      sources.pop_back();
      continue;
    }
    LexToken(s, t);
    return true;
  }
}

// Reads one token at s.pos, which must stand on a character that is neither blank nor the start of
// a comment. All fields of *t are set, so a used token may be passed in.
void Preprocessor::LexToken(Source& s, Token* t) {
  t->file = s.file;
  t->line = s.line;
  t->value = 0;
  t->isLong = false;
  t->text.clear();
  s.lineStart = false;
  char c = s.text[s.pos];

  // L on its own is an ordinary identifier; with a quote right after it, it starts a wide string.
  // Both kinds end up as bytes in text, but wide escapes are character codes written as UTF-8
  // while narrow ones are single raw bytes.
  if (c == '"' || (c == 'L' && s.At(s.pos + 1) == '"')) {
    bool wide = c == 'L';
    s.pos += wide ? 2 : 1;
    t->kind = TokenKind::kString;
    for (;;) {
      if (s.Done() || s.text[s.pos] == '\n' || s.text[s.pos] == '\r') {
        Fail(t->file, t->line, "string is not terminated");
      }
      char ch = s.text[s.pos++];
      if (ch == '"') {
        if (s.At(s.pos) != '"') break;
        t->text.push_back('"');  // "" stands for one quote, as resource scripts write it
        ++s.pos;
        continue;
      }
      if (ch != '\\') {
        t->text.push_back(ch);
        continue;
      }
      // At the end of the text this gives '\0', which the default case reports as an unterminated
      // string.
      char e = s.At(s.pos++);
      uint32_t code = 0;
      switch (e) {
        case 'n':
          code = '\n';
          break;
        case 'r':
          code = '\r';
          break;
        case 't':
          code = '\t';
          break;
        case 'a':
          code = 7;
          break;
        case 'b':
          code = 8;
          break;
        case 'f':
          code = 12;
          break;
        case 'v':
          code = 11;
          break;
        case '\\':
        case '"':
        case '\'':
        case '?':
          code = uint32_t(e);
          break;
        case 'x':
        case 'X': {
          int digits = 0;
          // The digit limit decides where the escape ends: "\x41B" is 'A' and then 'B', while
          // L"\x41B" is the one character 0x41B.
          while (digits < (wide ? 4 : 2) &&
                 std::isxdigit(static_cast<unsigned char>(s.At(s.pos)))) {
            char h = s.text[s.pos++];
            code =
                code * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(h))
                                         ? h - '0'
                                         : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
            ++digits;
          }
          if (digits == 0) Fail(t->file, t->line, "\\x with no hex digits in string");
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            code = uint32_t(e - '0');
            // Up to two more digits, three in all. In a narrow string \377 is 255 and fits a byte;
            // \400 is 256 and fails.
            for (int i = 0; i < 2 && s.At(s.pos) >= '0' && s.At(s.pos) <= '7'; ++i) {
              code = code * 8 + uint32_t(s.text[s.pos++] - '0');
            }
            if (!wide && code > 0xFF) Fail(t->file, t->line, "octal escape out of range");
            break;
          }
          if (e == '\0' || e == '\n' || e == '\r') {
            Fail(t->file, t->line, "string is not terminated");
          }
          Fail(t->file, t->line, "unknown escape sequence '\\" + Printable(e) + "' in string");
      }
      if (wide) {
        AppendUtf8(code, &t->text);
      } else {
        t->text.push_back(char(code));
      }
    }
    return;
  }

  if (std::isdigit(static_cast<unsigned char>(c))) {
    size_t start = s.pos;
    uint64_t v = 0;
    // Kept as a flag so that the whole literal is consumed and quoted in the message. Once set it
    // stays set, which matters because v itself can wrap around on a very long literal.
    bool bad = false;
    if (c == '0' && (s.At(s.pos + 1) == 'x' || s.At(s.pos + 1) == 'X')) {
      s.pos += 2;
      size_t digitsStart = s.pos;
      while (std::isxdigit(static_cast<unsigned char>(s.At(s.pos)))) {
        char h = s.text[s.pos++];
        v = v * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(h))
                                  ? h - '0'
                                  : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
        if (v > 0xFFFFFFFFu) bad = true;
      }
      if (s.pos == digitsStart) bad = true;
    } else {
      // A leading zero does not mean octal here: 010 is ten.
      while (std::isdigit(static_cast<unsigned char>(s.At(s.pos)))) {
        v = v * 10 + uint64_t(s.text[s.pos++] - '0');
        if (v > 0xFFFFFFFFu) bad = true;
      }
    }
    while (s.At(s.pos) == 'L' || s.At(s.pos) == 'l' || s.At(s.pos) == 'U' || s.At(s.pos) == 'u') {
      if (s.At(s.pos) == 'L' || s.At(s.pos) == 'l') t->isLong = true;
      ++s.pos;
    }
    if (IsIdentChar(s.At(s.pos)) || s.At(s.pos) == '.') {
      bad = true;
      while (IsIdentChar(s.At(s.pos)) || s.At(s.pos) == '.') ++s.pos;
    }
    if (bad) {
      Fail(t->file, t->line, "bad number '" + s.text.substr(start, s.pos - start) + "'");
    }
    t->kind = TokenKind::kNumber;
    t->value = uint32_t(v);
    t->text = s.text.substr(start, s.pos - start);
    return;
  }

  if (IsIdentStart(c)) {
    size_t start = s.pos;
    while (IsIdentChar(s.At(s.pos))) ++s.pos;
    t->kind = TokenKind::kIdentifier;
    t->text = s.text.substr(start, s.pos - start);
    return;
  }

  static const char* const kTwoChar[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
  for (const char* op : kTwoChar) {
    if (c == op[0] && s.At(s.pos + 1) == op[1]) {
      t->kind = TokenKind::kPunct;
      t->text = op;
      s.pos += 2;
      return;
    }
  }
  if (std::string(",|&+-~(){}*/%!<>^=?:").find(c) != std::string::npos) {
    t->kind = TokenKind::kPunct;
    t->text = std::string(1, c);
    ++s.pos;
    return;
  }
  Fail(t->file, t->line, "unexpected character '" + Printable(c) + "'");
}

// Lexes the text of one directive or a -D value through a private Source, so the open sources keep
// their positions. No macros are replaced; callers that want that use Expand.
std::vector<Token> Preprocessor::LexLine(const std::string& text, int file, int line) {
  Source s;
  s.text = text;
  s.file = file;
  s.line = line;
  std::vector<Token> out;
  for (;;) {
    while (!s.Done()) {
      char c = s.text[s.pos];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++s.pos;
      } else if (c == '/' && s.At(s.pos + 1) == '/') {
        s.pos = s.text.size();
      } else if (c == '/' && s.At(s.pos + 1) == '*') {
        size_t end = s.text.find("*/", s.pos + 2);
        s.pos = end == std::string::npos ? s.text.size() : end + 2;
      } else {
        break;
      }
    }
    if (s.Done()) return out;
    Token t;
    LexToken(s, &t);
    t.line = line;
    out.push_back(std::move(t));
  }
}

// line is the text after '#', with continuations joined. The conditional directives come first
// because they must be followed in skipped branches too.
void Preprocessor::Directive(Source& s, const std::string& line, int lineNo) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t nameStart = i;
  while (i < line.size() && IsIdentChar(line[i])) ++i;
  std::string name = line.substr(nameStart, i - nameStart);
  std::string rest = line.substr(i);
  int file = s.file;

  if (name == "ifdef" || name == "ifndef" || name == "if") {
    // Inside a skipped branch the condition is not evaluated, so errors in it go unnoticed, but
    // the entry is still pushed to pair with its #endif.
    Conditional c{false, false, false, Live(), file, lineNo};
    if (c.outerLive) {
      bool v;
      if (name == "if") {
        v = EvalCondition(LexLine(rest, file, lineNo), file, lineNo);
      } else {
        std::vector<Token> tokens = LexLine(rest, file, lineNo);
        if (tokens.size() != 1 || tokens[0].kind != TokenKind::kIdentifier) {
          Fail(file, lineNo, "#" + name + " needs one name");
        }
        v = macros.count(tokens[0].text) == (name == "ifdef" ? 1u : 0u);
      }
      c.taking = c.anyTaken = v;
    }
    conditionals.push_back(c);
    return;
  }
  if (name == "elif" || name == "else" || name == "endif") {
    if (conditionals.size() <= s.conditionalBase) Fail(file, lineNo, "#" + name + " without #if");
    Conditional& c = conditionals.back();
    if (name == "endif") {
      conditionals.pop_back();
      return;
    }
    if (c.sawElse) Fail(file, lineNo, "#" + name + " after #else");
    if (name == "else") {
      c.sawElse = true;
      // May become true inside a skipped outer branch; Live also tests outerLive, so nothing is
      // let through.
      c.taking = !c.anyTaken;
      c.anyTaken = true;
    } else if (c.anyTaken || !c.outerLive) {
      c.taking = false;
    } else {
      c.taking = c.anyTaken = EvalCondition(LexLine(rest, file, lineNo), file, lineNo);
    }
    return;
  }
  // From here on directives may have effects or errors of their own, #error and unknown names
  // included, and a skipped branch must have neither.
  if (!Live()) return;

  if (name.empty()) return;  // a lone '#' is allowed and means nothing
  if (name == "include") {
    Include(rest, file, lineNo);
  } else if (name == "define") {
    Define(rest, file, lineNo);
  } else if (name == "undef") {
    std::vector<Token> tokens = LexLine(rest, file, lineNo);
    if (tokens.size() != 1 || tokens[0].kind != TokenKind::kIdentifier) {
      Fail(file, lineNo, "#undef needs one name");
    }
    macros.erase(tokens[0].text);
  } else if (name == "pragma" || name == "line") {
    // Code pages and line markers change nothing for 8-bit text we copy through.
  } else if (name == "error") {
    Fail(file, lineNo, "#error" + rest);
  } else {
    Fail(file, lineNo, "unknown directive '#" + name + "'");
  }
}

void Preprocessor::Include(const std::string& rest, int file, int line) {
  size_t i = rest.find_first_not_of(" \t");
  if (i == std::string::npos || (rest[i] != '"' && rest[i] != '<')) {
    Fail(file, line, "#include expects \"file\" or <file>");
  }
  // Include names are taken literally: backslashes in them are path separators, not escapes.
  char close = rest[i] == '"' ? '"' : '>';
  size_t end = rest.find(close, i + 1);
  if (end == std::string::npos || end == i + 1) Fail(file, line, "#include name is not closed");
  std::string name = rest.substr(i + 1, end - i - 1);
  std::string path = Resolve(name, close == '"' ? file : 0);
  std::string text;
  if (path.empty() || !ReadWholeFile(path, &text)) {
    Fail(file, line, "cannot open include file '" + name + "'");
  }
  deps.push_back(path);
  Push(std::move(text), path, file, line);
}

// A later #define of the same name replaces the earlier one, the command line's included, without
// a complaint. The body is kept unexpanded, so names in it are looked up at the time of use.
void Preprocessor::Define(const std::string& rest, int file, int line) {
  size_t i = rest.find_first_not_of(" \t");
  if (i == std::string::npos || !IsIdentStart(rest[i])) Fail(file, line, "#define needs a name");
  size_t start = i;
  while (i < rest.size() && IsIdentChar(rest[i])) ++i;
  std::string name = rest.substr(start, i - start);
  // Just a '(' touching the name marks parameters; #define A (1) is an ordinary macro with the
  // body (1).
  if (i < rest.size() && rest[i] == '(') {
    Fail(file, line, "function-like macro '" + name + "' is not supported");
  }
  macros[name].body = LexLine(rest.substr(i), file, line);
}

// Appends the full expansion of t to *out, depth first. active holds the names being expanded;
// such a name is copied as it is, so #define A A + 1 turns A into A + 1 and stops.
void Preprocessor::Expand(const Token& t, std::vector<Token>* out, std::set<std::string>* active,
                          int depth) {
  auto it = macros.find(t.text);
  if (t.kind != TokenKind::kIdentifier || it == macros.end() || active->count(t.text)) {
    out->push_back(t);
    return;
  }
  if (depth > kMaxExpansionDepth) Fail(t, "'" + t.text + "' expands too deeply");
  active->insert(t.text);
  for (Token u : it->second.body) {
    // Report whatever goes wrong with the expansion where the name was used.
    u.file = t.file;
    u.line = t.line;
    Expand(u, out, active, depth + 1);
  }
  // Taken out again so that the same name can expand a second time beside this one, as in A + A.
  active->erase(t.text);
}

namespace {

// C's #if arithmetic over already expanded tokens; unknown names count as 0.
class ConditionEvaluator {
 public:
  ConditionEvaluator(const std::vector<Token>& t, const Preprocessor& p, int f, int l)
      : tokens(t), pp(p), file(f), line(l) {}

  int64_t Run() {
    if (tokens.empty()) pp.Fail(file, line, "#if with no expression");
    int64_t v = Ternary();
    if (i != tokens.size()) Bad();
    return v;
  }

 private:
  [[noreturn]] void Bad() { pp.Fail(file, line, "bad #if expression"); }
  bool Take(const char* p) {
    if (i < tokens.size() && tokens[i].Is(p)) {
      ++i;
      return true;
    }
    return false;
  }
  // Both arms are parsed whatever c is, since their tokens have to be consumed; recursion on the
  // right makes a ? b : c ? d : e group as in C.
  int64_t Ternary() {
    int64_t c = Binary(0);
    if (!Take("?")) return c;
    int64_t a = Ternary();
    if (!Take(":")) Bad();
    int64_t b = Ternary();
    return c ? a : b;
  }
  // Handles one precedence level, loosest first, with operands from the next level up. The loop
  // folds from the left: 8 - 4 - 2 gives 4, then 2.
  int64_t Binary(int level) {
    static const std::vector<std::vector<const char*>> kLevels = {{"||"},
                                                                  {"&&"},
                                                                  {"|"},
                                                                  {"^"},
                                                                  {"&"},
                                                                  {"==", "!="},
                                                                  {"<", ">", "<=", ">="},
                                                                  {"<<", ">>"},
                                                                  {"+", "-"},
                                                                  {"*", "/", "%"}};
    if (level == int(kLevels.size())) return Unary();
    int64_t v = Binary(level + 1);
    for (;;) {
      const char* op = nullptr;
      for (const char* candidate : kLevels[size_t(level)]) {
        if (Take(candidate)) {
          op = candidate;
          break;
        }
      }
      if (!op) return v;
      int64_t r = Binary(level + 1);
      std::string o = op;
      if ((o == "/" || o == "%") && r == 0) pp.Fail(file, line, "division by zero in #if");
      if (o == "||")
        v = v || r;
      else if (o == "&&")
        v = v && r;
      else if (o == "|")
        v |= r;
      else if (o == "^")
        v ^= r;
      else if (o == "&")
        v &= r;
      else if (o == "==")
        v = v == r;
      else if (o == "!=")
        v = v != r;
      else if (o == "<")
        v = v < r;
      else if (o == ">")
        v = v > r;
      else if (o == "<=")
        v = v <= r;
      else if (o == ">=")
        v = v >= r;
      else if (o == "<<")
        v = int64_t(uint64_t(v) << (r & 63));
      else if (o == ">>")
        v >>= (r & 63);
      else if (o == "+")
        v += r;
      else if (o == "-")
        v -= r;
      else if (o == "*")
        v *= r;
      else if (o == "/")
        v /= r;
      else
        v %= r;
    }
  }
  int64_t Unary() {
    if (Take("!")) return !Unary();
    if (Take("~")) return ~Unary();
    if (Take("-")) return -Unary();
    if (Take("+")) return Unary();
    if (Take("(")) {
      int64_t v = Ternary();
      if (!Take(")")) Bad();
      return v;
    }
    if (i >= tokens.size()) Bad();
    const Token& t = tokens[i++];
    // Widened from 32 unsigned bits to 64 signed ones, so 0xFFFFFFFF is positive and -1 < 0 holds.
    if (t.kind == TokenKind::kNumber) return t.value;
    if (t.kind == TokenKind::kIdentifier) return 0;
    Bad();
  }

  const std::vector<Token>& tokens;
  const Preprocessor& pp;
  int file;
  int line;
  size_t i = 0;
};

}  // namespace

// Replaces defined X and defined(X) by 1 or 0 before any expansion, since a macro X would
// otherwise be gone: with X as 5 it would read defined(5).
bool Preprocessor::EvalCondition(std::vector<Token> tokens, int file, int line) {
  std::vector<Token> expanded;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::kIdentifier && t.text == "defined") {
      bool paren = i + 1 < tokens.size() && tokens[i + 1].Is("(");
      // n is the index of the name. For defined ( X ) at i = 0, n is 2 and i ends on the ')' at 3;
      // the loop's ++i moves past it.
      size_t n = i + (paren ? 2 : 1);
      if (n >= tokens.size() || tokens[n].kind != TokenKind::kIdentifier ||
          (paren && (n + 1 >= tokens.size() || !tokens[n + 1].Is(")")))) {
        Fail(file, line, "defined needs a name");
      }
      Token v;
      v.kind = TokenKind::kNumber;
      v.value = macros.count(tokens[n].text) ? 1 : 0;
      expanded.push_back(v);
      i = n + (paren ? 1 : 0);
      continue;
    }
    std::set<std::string> active;
    Expand(t, &expanded, &active, 0);
  }
  return ConditionEvaluator(expanded, *this, file, line).Run() != 0;
}
