// KeyTrack: a keyframed value, interpolated between keys and constant outside them.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "host/interval.h"
#include "host/transform_epoch.h"

template <class T>
struct Key {
  TimeValue time;
  T value;
};

// Interp(a, b, u) gives the value between keys; Same(a, b) tells when two keys hold one value,
// so the track stays constant between them.
template <class T, class Interp, class Same>
class KeyTrack {
 public:
  explicit KeyTrack(T rest) : restValue(rest) {}
  KeyTrack(const KeyTrack&) = default;
  KeyTrack(KeyTrack&&) = default;
  // A track replaced whole changes whatever it places, as SetKey does.
  KeyTrack& operator=(const KeyTrack& other) {
    restValue = other.restValue;
    keys = other.keys;
    BumpTransformEpoch();
    return *this;
  }
  KeyTrack& operator=(KeyTrack&& other) {
    restValue = std::move(other.restValue);
    keys = std::move(other.keys);
    BumpTransformEpoch();
    return *this;
  }

  const std::vector<Key<T>>& Keys() const { return keys; }
  bool Animated() const { return keys.size() > 1; }

  // Adds a key at t, or replaces the value of the key already there.
  void SetKey(TimeValue t, const T& v) {
    auto it = std::lower_bound(keys.begin(), keys.end(), t,
                               [](const Key<T>& k, TimeValue time) { return k.time < time; });
    if (it != keys.end() && it->time == t)
      it->value = v;
    else
      keys.insert(it, Key<T>{t, v});
    BumpTransformEpoch();
  }
  void Clear() {
    keys.clear();
    BumpTransformEpoch();
  }

  // The value at t; valid shrinks to the times around t over which the value is the same.
  T Value(TimeValue t, Interval& valid) const {
    if (keys.empty()) return restValue;
    const int n = static_cast<int>(keys.size());
    // Segment s runs from key s - 1 to key s; segment 0 is before the first key and segment n
    // after the last, both constant.
    auto flat = [&](int s) { return s <= 0 || s >= n || Same()(keys[s - 1].value, keys[s].value); };
    int seg = static_cast<int>(
        std::upper_bound(keys.begin(), keys.end(), t,
                         [](TimeValue time, const Key<T>& k) { return time < k.time; }) -
        keys.begin());
    T value;
    int lo, hi;  // the run of segments [lo, hi] over which the value holds
    if (seg > 0 && keys[seg - 1].time == t) {
      value = keys[seg - 1].value;  // exactly on key seg - 1: both neighbours may be flat
      lo = flat(seg - 1) ? seg - 1 : seg;
      hi = flat(seg) ? seg : seg - 1;
    } else if (seg == 0 || seg == n) {
      value = seg == 0 ? keys[0].value : keys[n - 1].value;
      lo = hi = seg;
    } else if (flat(seg)) {
      value = keys[seg - 1].value;
      lo = hi = seg;
    } else {
      const Key<T>& a = keys[seg - 1];
      const Key<T>& b = keys[seg];
      // In double: keys may lie further apart than an int can count.
      float u = static_cast<float>((static_cast<double>(t) - a.time) /
                                   (static_cast<double>(b.time) - a.time));
      valid &= Interval(t, t);
      return Interp()(a.value, b.value, u);
    }
    if (lo > hi) {  // on a key between two moving segments
      valid &= Interval(t, t);
      return value;
    }
    while (lo > 0 && flat(lo - 1)) --lo;
    while (hi < n && flat(hi + 1)) ++hi;
    TimeValue start = lo == 0 ? TIME_NegInfinity : keys[lo - 1].time;
    TimeValue end = hi == n ? TIME_PosInfinity : keys[hi].time;
    valid &= Interval(start, end);
    return value;
  }

 private:
  T restValue;
  std::vector<Key<T>> keys;
};
