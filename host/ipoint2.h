// IPoint2: a pixel position.
#pragma once

// Pairs two integers, (0, 0) by default, equal only when both match.
struct IPoint2 {
  int x = 0;
  int y = 0;
  IPoint2() = default;
  IPoint2(int x_, int y_) : x(x_), y(y_) {}
  bool operator==(const IPoint2& o) const { return x == o.x && y == o.y; }
};
