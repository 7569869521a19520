/*
 * Stores a pose as ordinary keys at kBindPoseTime on a node's position, rotation and scale tracks,
 * finds out whether a scene has such keys, and measures the animation without them. Nodes whose
 * controller is not a PRSControl are passed over throughout.
 */
#include "stage/bind_pose.h"

#include <algorithm>

#include "host/control.h"

namespace {

// The track's key at kBindPoseTime, with its value of just after that time kept one tick later.
template <class Track, class T>
void KeyBindPose(Track& track, const T& bind) {
  constexpr TimeValue kAfter = kBindPoseTime + 1;
  Interval valid = FOREVER;
  // Read before either key is set, because a new key changes what the track answers around it.
  const T after = track.Value(kAfter, valid);
  track.SetKey(kAfter, after);
  track.SetKey(kBindPoseTime, bind);
}

bool IsBindKey(TimeValue t) { return t == kBindPoseTime || t == kBindPoseTime + 1; }

}  // namespace

void SetBindPose(INode* node, const Matrix3& world) {
  auto* prs = dynamic_cast<PRSControl*>(node->GetTMController());
  if (prs == nullptr) return;
  // Points are row vectors, so world is local times parent. The parent's transform is read at
  // kBindPoseTime, so a parent has to be keyed before its children.
  const Matrix3 local = world * Inverse(node->GetParentTM(kBindPoseTime));
  Point3 p, s;
  Quat q;
  DecomposeMatrix(local, p, q, s);
  KeyBindPose(prs->position, p);
  KeyBindPose(prs->rotation, q);
  KeyBindPose(prs->scale, s);
}

bool HasBindPose(const Scene& scene) {
  for (INode* n : scene.Nodes()) {
    auto* prs = dynamic_cast<PRSControl*>(n->GetTMController());
    if (prs == nullptr) continue;
    for (const auto* keys : {&prs->position.Keys(), &prs->scale.Keys()}) {
      if (!keys->empty() && keys->front().time == kBindPoseTime) return true;
    }
    if (!prs->rotation.Keys().empty() && prs->rotation.Keys().front().time == kBindPoseTime) {
      return true;
    }
  }
  return false;
}

bool AnimationRange(const Scene& scene, TimeValue& first, TimeValue& last) {
  bool any = false;
  TimeValue lo = 0, hi = 0;
  auto take = [&](const auto& keys) {
    std::vector<TimeValue> times;
    for (const auto& k : keys) {
      if (!IsBindKey(k.time)) times.push_back(k.time);
    }
    // A track with a single key does not move and gives no range. In the default scene the
    // position tracks, keyed only at 0, are skipped, while the rotation tracks give frames 0 to
    // 100.
    if (times.size() < 2) return;
    lo = any ? std::min(lo, times.front()) : times.front();
    hi = any ? std::max(hi, times.back()) : times.back();
    any = true;
  };
  for (INode* n : scene.Nodes()) {
    auto* prs = dynamic_cast<PRSControl*>(n->GetTMController());
    if (prs == nullptr) continue;
    take(prs->position.Keys());
    take(prs->rotation.Keys());
    take(prs->scale.Keys());
  }
  if (!any) return false;
  first = lo;
  last = hi;
  return true;
}
