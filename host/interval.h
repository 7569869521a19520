// Interval: a closed range of times over which a value stays the same.
#pragma once

#include "host/time.h"

class Interval {
 public:
  Interval() = default;  // empty
  constexpr Interval(TimeValue s, TimeValue e) : start(s), end(e) {}

  TimeValue Start() const { return start; }
  TimeValue End() const { return end; }
  void Set(TimeValue s, TimeValue e) {
    start = s;
    end = e;
  }
  void SetStart(TimeValue s) { start = s; }
  void SetEnd(TimeValue e) { end = e; }
  void SetInfinite() {
    start = TIME_NegInfinity;
    end = TIME_PosInfinity;
  }
  void SetEmpty() { start = end = TIME_NegInfinity; }
  void SetInstant(TimeValue t) { start = end = t; }
  // The empty interval is (-inf, -inf); no time is inside it.
  bool Empty() const { return start == TIME_NegInfinity && end == TIME_NegInfinity; }
  bool InInterval(TimeValue t) const { return !Empty() && start <= t && t <= end; }

  // Intersection; disjoint ranges give the empty interval.
  Interval& operator&=(const Interval& b);
  Interval operator&(const Interval& b) const {
    Interval r = *this;
    return r &= b;
  }
  bool operator==(const Interval& b) const { return start == b.start && end == b.end; }
  bool operator!=(const Interval& b) const { return !(*this == b); }

 private:
  TimeValue start = TIME_NegInfinity;
  TimeValue end = TIME_NegInfinity;
};

inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline constexpr Interval NEVER(TIME_NegInfinity, TIME_NegInfinity);

inline Interval& Interval::operator&=(const Interval& b) {
  if (Empty() || b.Empty()) {
    SetEmpty();
    return *this;
  }
  TimeValue s = start > b.start ? start : b.start;
  TimeValue e = end < b.end ? end : b.end;
  if (s > e)
    SetEmpty();
  else
    Set(s, e);
  return *this;
}
