/*
 * Keeps one validity interval per channel and moves an object's points through a deformer.
 * Whole-object validity is the intersection of the channel intervals, so narrowing one channel
 * narrows the whole.
 */
#include "host/object.h"

#include "host/deformer.h"
#include "host/parallel.h"

namespace {

bool ValidChannel(int nchan) { return nchan >= 0 && nchan < NUM_OBJ_CHANS; }

}  // namespace

Interval Object::ObjectValidity(TimeValue) {
  Interval v = FOREVER;
  for (const Interval& c : channelValidity) v &= c;
  return v;
}

Interval Object::ChannelValidity(TimeValue, int nchan) {
  return ValidChannel(nchan) ? channelValidity[nchan] : NEVER;
}

void Object::SetChannelValidity(int nchan, Interval v) {
  if (ValidChannel(nchan)) channelValidity[nchan] = v;
}

void Object::UpdateValidity(int nchan, Interval v) {
  if (ValidChannel(nchan)) channelValidity[nchan] &= v;
}

// At 32768 points ParallelFor makes at most 32768 / 8192 = 4 ranges, and MapPoints may then run on
// several threads at once. PointsWereChanged follows once all ranges are done, even with zero
// points.
void Object::Deform(Deformer* deformer, int) {
  if (deformer == nullptr) return;
  const int n = NumPoints();
  if (Point3* points = n > 0 ? Points() : nullptr) {
    if (n < kParallelDeformPoints) {
      deformer->MapPoints(0, n, points);
    } else {
      ParallelFor(n, kDeformPointsPerTask, [deformer, points](int begin, int end) {
        deformer->MapPoints(begin, end - begin, points + begin);
      });
    }
  } else {
    for (int i = 0; i < n; ++i) SetPoint(i, deformer->Map(i, GetPoint(i)));
  }
  PointsWereChanged();
}
