// CStr: the host's string class, a thin owner of a char string.
#pragma once

#include <string>

class CStr {
 public:
  CStr() = default;
  CStr(const char* s) : text(s ? s : "") {}    // NOLINT: the host converts implicitly
  CStr(std::string s) : text(std::move(s)) {}  // NOLINT

  const char* data() const { return text.c_str(); }
  operator const char*() const { return text.c_str(); }  // NOLINT
  int Length() const { return static_cast<int>(text.size()); }
  const std::string& str() const { return text; }
  // Formats like printf; the text may be of any length.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool operator==(const CStr& o) const { return text == o.text; }
  bool operator==(const char* o) const { return text == (o ? o : ""); }

 private:
  std::string text;
};
