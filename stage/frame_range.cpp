/*
 * Parses frame numbers and A[:B[:STEP]] ranges from text, and expands a range into its list of
 * frames. Parsing goes through local values, so the caller's frame or range changes only on
 * success.
 */
#include "stage/frame_range.h"

#include <charconv>

namespace {

// from_chars stops at the first character that does not fit, so p must reach the end: "12x" fails,
// as do a leading space or plus sign and a number too large for int.
bool ParseWhole(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && !text.empty();
}

}  // namespace

bool ParseFrame(std::string_view text, int& frame, std::string& error) {
  int value = 0;
  if (!ParseWhole(text, value)) {
    error = std::string(1, '\'').append(text) + "' is not a whole frame number";
    return false;
  }
  if (value < -kMaxFrame || value > kMaxFrame) {
    error = "frame " + std::string(text) + " is out of range (at most " +
            std::to_string(kMaxFrame) + " either way)";
    return false;
  }
  frame = value;
  return true;
}

std::vector<int> FrameRange::Frames() const {
  std::vector<int> frames;
  // A step of 0 would never leave the loop below. As an example, 0 to 10 by 4 gives 0, 4, 8.
  if (step <= 0) return frames;
  // In 64 bits, so a step past the last frame cannot wrap.
  for (long long f = first; f <= last; f += step) frames.push_back(static_cast<int>(f));
  return frames;
}

bool ParseFrameRange(std::string_view text, FrameRange& out, std::string& error) {
  std::string_view parts[3];
  int n = 0;
  for (size_t start = 0;;) {
    size_t colon = text.find(':', start);
    if (n == 3) {
      error = "frame range '" + std::string(text) + "' has more than three parts (A[:B[:STEP]])";
      return false;
    }
    // An empty part is kept, so "10:" has two parts and fails in ParseFrame instead of passing as
    // "10".
    parts[n++] = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  FrameRange r;
  std::string why;
  if (!ParseFrame(parts[0], r.first, why) || (n > 1 && !ParseFrame(parts[1], r.last, why))) {
    error = "frame range '" + std::string(text) + "': " + why;
    return false;
  }
  // Must come before the order check, since r.last is still 0 when only A was given.
  if (n == 1) r.last = r.first;
  if (n == 3 && !ParseWhole(parts[2], r.step)) {
    error = "frame range '" + std::string(text) + "': step '" + std::string(parts[2]) +
            "' is not a whole number";
    return false;
  }
  if (r.last < r.first) {
    error = "frame range '" + std::string(text) + "' ends before it starts";
    return false;
  }
  if (r.step <= 0) {
    error = "frame range '" + std::string(text) + "' needs a step of 1 or more";
    return false;
  }
  out = r;
  return true;
}
