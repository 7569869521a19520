/*
 * Draws a one-line progress bar on stderr, and only when that is a terminal. Progress draws an
 * empty bar when made, Update redraws it through ProgressLine, and Finish, also run by the
 * destructor, ends the line.
 */
#include "stage/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

int TerminalWidth() {
  winsize ws{};
  // A width of 0 counts as unknown, like a failed call, and gives 80 columns.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::string Duration(double seconds) {
  char buf[32];
  if (seconds < 60.0) {
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  } else {
    // Rounded to whole seconds first: 125.4 becomes 125 and prints as 2:05.
    const long s = static_cast<long>(seconds + 0.5);
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

}  // namespace

std::string ProgressLine(int done, int total, const std::string& unit, double elapsedSeconds,
                         int width) {
  done = std::clamp(done, 0, std::max(total, 0));
  std::string tail =
      std::string(1, ' ').append(std::to_string(done)) + "/" + std::to_string(total) + " " + unit;
  // Also true for a total of 0, which shows a full bar and the elapsed time and keeps the division
  // below from a zero done.
  if (done >= total) {
    tail += ", " + Duration(elapsedSeconds);
  } else if (done > 0) {
    // Assumes the rest goes at the average pace so far: 50 of 200 done in 10 s leaves 10 / 50 *
    // 150 = 30.0 s.
    tail += ", " + Duration(elapsedSeconds / done * (total - done)) + " left";
  }
  // The bar takes what the numbers leave, within reason.
  const int barWidth = std::clamp(width - 3 - static_cast<int>(tail.size()), 0, 40);
  const int filled =
      total > 0 ? static_cast<int>(static_cast<long long>(barWidth) * done / total) : barWidth;
  std::string line;
  line.reserve(static_cast<size_t>(barWidth) + tail.size() + 2);
  line.append(1, '[').append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(barWidth - filled), '.').append(1, ']').append(tail);
  // Kept a column short of the width, so the line does not wrap; a carriage return could not go
  // back over a wrapped one.
  if (static_cast<int>(line.size()) >= width)
    line.resize(static_cast<size_t>(std::max(width - 1, 0)));
  return line;
}

Progress::Progress(int t, std::string u)
    : total(t), unit(std::move(u)), shown(isatty(STDERR_FILENO) != 0) {
  start = lastDraw = std::chrono::steady_clock::now();
  Update(0);
}

Progress::~Progress() { Finish(); }

void Progress::Update(int done) {
  if (!shown) return;
  const auto now = std::chrono::steady_clock::now();
  // At most about ten redraws a second, but the first and the final state are not held back.
  if (drawn && done < total && now - lastDraw < std::chrono::milliseconds(100)) return;
  lastDraw = now;
  const double elapsed = std::chrono::duration<double>(now - start).count();
  // Carriage return and erase-to-end: the bar is drawn over itself.
  std::fprintf(stderr, "\r%s\x1b[K",
               ProgressLine(done, total, unit, elapsed, TerminalWidth()).c_str());
  std::fflush(stderr);
  drawn = true;
}

void Progress::Finish() {
  // Makes a second call harmless: the destructor adds no extra newline after an explicit Finish,
  // nor when no bar was shown.
  if (!drawn) return;
  // The last state stays on screen as a record of the run.
  std::fputc('\n', stderr);
  std::fflush(stderr);
  drawn = false;
}
