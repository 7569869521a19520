// KeyTrack: a keyframed value, interpolated between keys and constant outside them. A kHermite
// track of T needs KeyHermite(p0, m0, p1, m1, u, seconds) and KeyZero(const T*) for it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/interval.h"
#include "host/time.h"
#include "host/transform_epoch.h"

template <class T>
struct Key {
  TimeValue time;
  T value;
};

// How a track moves between its keys. kSmooth is the track's Interp (linear, or spherical for
// rotations); kStep holds each key's value until the next key; kHermite is the cubic Hermite
// curve through the keys with each key's incoming and outgoing tangent (value per second),
// a rotation's four numbers taken apart and made unit again.
enum class KeyInterp : uint8_t { kSmooth = 0, kStep = 1, kHermite = 2 };

// The Hermite curve of plain numbers; other types bring their own beside their tracks.
inline float KeyHermite(float p0, float m0, float p1, float m1, float u, float seconds) {
  const float u2 = u * u, u3 = u2 * u;
  return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * seconds * m0 + (-2 * u3 + 3 * u2) * p1 +
         (u3 - u2) * seconds * m1;
}
inline float KeyZero(const float*) { return 0.0f; }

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
    interp = other.interp;
    inTan = other.inTan;
    outTan = other.outTan;
    BumpTransformEpoch();
    return *this;
  }
  KeyTrack& operator=(KeyTrack&& other) {
    restValue = std::move(other.restValue);
    keys = std::move(other.keys);
    interp = other.interp;
    inTan = std::move(other.inTan);
    outTan = std::move(other.outTan);
    BumpTransformEpoch();
    return *this;
  }

  const std::vector<Key<T>>& Keys() const { return keys; }
  bool Animated() const { return keys.size() > 1; }

  KeyInterp Interpolation() const { return interp; }
  // Key k's tangents; both empty unless the track is kHermite.
  const std::vector<T>& InTangents() const { return inTan; }
  const std::vector<T>& OutTangents() const { return outTan; }
  // kSmooth or kStep, dropping any tangents.
  void SetInterpolation(KeyInterp mode) {
    interp = mode == KeyInterp::kHermite ? KeyInterp::kSmooth : mode;
    inTan.clear();
    outTan.clear();
    BumpTransformEpoch();
  }
  // kHermite with one incoming and one outgoing tangent per key; false, nothing changed, when
  // their counts are not the key count.
  bool SetHermite(std::vector<T> in, std::vector<T> out) {
    if (in.size() != keys.size() || out.size() != keys.size()) return false;
    interp = KeyInterp::kHermite;
    inTan = std::move(in);
    outTan = std::move(out);
    BumpTransformEpoch();
    return true;
  }

  // Adds a key at t, or replaces the value of the key already there. A new key of a kHermite
  // track has flat tangents, and so has the key after it on its incoming side, so the new
  // segments move only as far as their keys do.
  void SetKey(TimeValue t, const T& v) {
    auto it = std::lower_bound(keys.begin(), keys.end(), t,
                               [](const Key<T>& k, TimeValue time) { return k.time < time; });
    if (it != keys.end() && it->time == t) {
      it->value = v;
    } else {
      const size_t at = static_cast<size_t>(it - keys.begin());
      keys.insert(it, Key<T>{t, v});
      if (interp == KeyInterp::kHermite) {
        inTan.insert(inTan.begin() + static_cast<long>(at),
                     KeyZero(static_cast<const T*>(nullptr)));
        outTan.insert(outTan.begin() + static_cast<long>(at),
                      KeyZero(static_cast<const T*>(nullptr)));
        if (at + 1 < inTan.size()) inTan[at + 1] = KeyZero(static_cast<const T*>(nullptr));
      }
    }
    BumpTransformEpoch();
  }
  // Drops every key and goes back to kSmooth.
  void Clear() {
    keys.clear();
    interp = KeyInterp::kSmooth;
    inTan.clear();
    outTan.clear();
    BumpTransformEpoch();
  }
  // Takes the key at t away; false when there is none.
  bool DeleteKey(TimeValue t) {
    auto it = std::find_if(keys.begin(), keys.end(), [t](const Key<T>& k) { return k.time == t; });
    if (it == keys.end()) return false;
    keys.erase(it);
    BumpTransformEpoch();
    return true;
  }
  bool HasKey(TimeValue t) const {
    return std::any_of(keys.begin(), keys.end(), [t](const Key<T>& k) { return k.time == t; });
  }
  // The value a track without keys holds.
  const T& Rest() const { return restValue; }
  // Changes the track at every time: f maps the rest value and every key's value.
  template <class F>
  void MapValues(F f) {
    restValue = f(restValue);
    for (Key<T>& k : keys) k.value = f(k.value);
    BumpTransformEpoch();
  }

  // The value at t; valid shrinks to the times around t over which the value is the same.
  T Value(TimeValue t, Interval& valid) const {
    if (keys.empty()) return restValue;
    if (interp == KeyInterp::kStep) return StepValue(t, valid);
    if (interp == KeyInterp::kHermite) return HermiteValue(t, valid);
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
  // The index of the first key after t.
  int After(TimeValue t) const {
    return static_cast<int>(
        std::upper_bound(keys.begin(), keys.end(), t,
                         [](TimeValue time, const Key<T>& k) { return time < k.time; }) -
        keys.begin());
  }
  T StepValue(TimeValue t, Interval& valid) const {
    const int n = static_cast<int>(keys.size());
    const int next = After(t);
    const int held = next == 0 ? 0 : next - 1;
    const TimeValue start = held == 0 ? TIME_NegInfinity : keys[held].time;
    const TimeValue end = held + 1 >= n ? TIME_PosInfinity : keys[held + 1].time - 1;
    valid &= Interval(start, end);
    return keys[held].value;
  }
  T HermiteValue(TimeValue t, Interval& valid) const {
    const int n = static_cast<int>(keys.size());
    const int next = After(t);
    if (next == 0) {
      valid &= Interval(TIME_NegInfinity, keys[0].time - 1);
      return keys[0].value;
    }
    if (next == n) {
      valid &= Interval(keys[n - 1].time, TIME_PosInfinity);
      return keys[n - 1].value;
    }
    const Key<T>& a = keys[next - 1];
    const Key<T>& b = keys[next];
    valid &= Interval(t, t);
    if (t == a.time) return a.value;
    const double span = static_cast<double>(b.time) - a.time;
    const float u = static_cast<float>((static_cast<double>(t) - a.time) / span);
    const float seconds = static_cast<float>(span / TIME_TICKSPERSEC);
    return KeyHermite(a.value, outTan[next - 1], b.value, inTan[next], u, seconds);
  }

  T restValue;
  std::vector<Key<T>> keys;
  KeyInterp interp = KeyInterp::kSmooth;
  std::vector<T> inTan, outTan;
};
