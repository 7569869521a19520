/*
 * Formats text in two passes, measuring first and writing second; a failed measurement empties the
 * string.
 */
#include "host/cstr.h"

#include <cstdarg>
#include <cstdio>

void CStr::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    text.clear();
  } else {
    // The extra char holds vsnprintf's terminator and is trimmed off below.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
}
