// The token stream of a resource script: comments removed, string escapes decoded, numbers
// read, #include files spliced in, #if branches chosen and #define names replaced.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Where a script went wrong and why; printed as "FILE:LINE: message".
struct RcError {
  std::string file;
  int line = 0;
  std::string message;

  std::string ToString() const;
};

// Thrown inside the compiler only; the entry points turn it into an RcError.
class RcFailure : public std::exception {
 public:
  explicit RcFailure(RcError e) : error(std::move(e)) {}
  const char* what() const noexcept override { return error.message.c_str(); }
  RcError error;
};

struct RcOptions {
  std::vector<std::string> includeDirs;                      // searched after the file's own
  std::vector<std::pair<std::string, std::string>> defines;  // -D NAME=VALUE
};

enum class TokenKind { kEnd, kNumber, kString, kIdentifier, kPunct };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;     // identifier or punctuator; a string's decoded bytes
  uint32_t value = 0;   // a number's value
  bool isLong = false;  // a number written with an L suffix
  int file = 0;         // index into Preprocessor::FileName
  int line = 0;

  bool Is(const char* punct) const { return kind == TokenKind::kPunct && text == punct; }
};

class Preprocessor {
 public:
  explicit Preprocessor(const RcOptions& options);
  ~Preprocessor();

  // Starts reading the script at path, or the given text as if it were that file.
  void OpenFile(const std::string& path);
  void OpenText(const std::string& text, const std::string& path);

  // The next token after preprocessing; kEnd, repeatedly, once the script is done.
  Token Next();

  const std::string& FileName(int file) const { return names[size_t(file)]; }
  // Every file read so far, scripts, included headers and the files that resource statements
  // named, in the order they were opened.
  const std::vector<std::string>& Dependencies() const { return deps; }
  void AddDependency(const std::string& path) { deps.push_back(path); }

  // Finds a file named in the script: beside the file that names it, then in includeDirs.
  // Empty when not found.
  std::string Resolve(const std::string& name, int fromFile) const;

  [[noreturn]] void Fail(int file, int line, const std::string& message) const;
  [[noreturn]] void Fail(const Token& at, const std::string& message) const {
    Fail(at.file, at.line, message);
  }

 private:
  struct Source;
  struct Macro {
    std::vector<Token> body;
  };
  struct Conditional {
    bool taking;    // the current branch is the one taken
    bool anyTaken;  // some branch so far was taken
    bool sawElse;
    bool outerLive;  // the enclosing branch is live
    int file;
    int line;
  };

  void Push(std::string text, const std::string& path, int includedFrom, int includeLine);
  bool Live() const {
    return conditionals.empty() || (conditionals.back().taking && conditionals.back().outerLive);
  }
  bool RawNext(Token* t);
  void LexToken(Source& s, Token* t);
  void Directive(Source& s, const std::string& line, int lineNo);
  void Include(const std::string& rest, int file, int line);
  void Define(const std::string& rest, int file, int line);
  std::vector<Token> LexLine(const std::string& text, int file, int line);
  void Expand(const Token& t, std::vector<Token>* out, std::set<std::string>* active, int depth);
  bool EvalCondition(std::vector<Token> tokens, int file, int line);

  RcOptions options;
  std::vector<std::string> names;  // what a token's file index stands for; 0 is the command line
  std::vector<std::string> deps;
  std::vector<std::unique_ptr<Source>> sources;
  std::vector<Conditional> conditionals;
  std::map<std::string, Macro> macros;
  std::vector<Token> pending;  // expansion waiting to be handed out, last token first
  int lastFile = 0;
  int lastLine = 0;
};
