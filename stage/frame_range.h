// Frames and frame ranges as the stage's commands take them on the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Frames whose time in ticks fits an int.
inline constexpr int kMaxFrame = 13'000'000;

// A whole number of frames within ±kMaxFrame. False, with error saying what is wrong with
// text, otherwise.
bool ParseFrame(std::string_view text, int& frame, std::string& error);

// "A", "A:B" or "A:B:STEP": from A to B inclusive every STEP frames (B and STEP default to A
// and 1); the last frame is the last step at or before B.
struct FrameRange {
  int first = 0;
  int last = 0;
  int step = 1;

  std::vector<int> Frames() const;
};

// False, with error naming the fault, for non-numbers, B before A or a STEP of 0 or less.
bool ParseFrameRange(std::string_view text, FrameRange& out, std::string& error);
