// A progress bar on stderr for long runs: frames done, the total and the time left, redrawn in
// place. It draws only when stderr is a terminal, so piped and logged runs stay quiet.
#pragma once

#include <chrono>
#include <string>

class Progress {
 public:
  // total units of work, each called unit ("frames") on the bar.
  Progress(int total, std::string unit);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // done units are finished; redraws at most every tenth of a second, and always at the end.
  void Update(int done);
  // Ends the bar's line, so what is printed next starts on a fresh one.
  void Finish();

 private:
  int total;
  std::string unit;
  bool shown;
  bool drawn = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDraw;
};

// The bar's text for done of total after elapsed seconds, at most width columns wide.
std::string ProgressLine(int done, int total, const std::string& unit, double elapsedSeconds,
                         int width);
