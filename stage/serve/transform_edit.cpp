/*
 * Edits a node's position, rotation and scale by building a changed copy of the three tracks and
 * handing it to the controller in one SetTracks call. ApplyTransform starts the copy from the
 * tracks its caller passes in, DeleteKeysAt from what the controller holds now. Neither makes an
 * undo record: the caller captures the tracks before and after and passes both to
 * NewTracksRestore.
 */
#include "stage/serve/transform_edit.h"

#include <algorithm>
#include <cmath>

#include "host/inode.h"
#include "stage/serve/session.h"

namespace {

Matrix3 RotationMatrix(const Quat& q) {
  Matrix3 m(true);
  q.MakeMatrix(m);
  return m;
}

class TracksRestore : public RestoreObj {
 public:
  TracksRestore(ServeSession* s, int id, PRSTracks b, PRSTracks a)
      : session(s), nodeId(id), before(std::move(b)), after(std::move(a)) {}
  void Restore(int) override { Put(before); }
  void Redo() override { Put(after); }
  CStr Description() override { return CStr("Transform"); }

 private:
  void Put(const PRSTracks& tracks) {
    // Looked up by id each time, so the record keeps no node pointer; with no node or another kind
    // of controller, nothing happens.
    INode* node = session->NodeById(nodeId);
    PRSControl* c = node != nullptr ? dynamic_cast<PRSControl*>(node->GetTMController()) : nullptr;
    if (c != nullptr) c->SetTracks(tracks.position, tracks.rotation, tracks.scale);
  }
  ServeSession* session;
  int nodeId;
  PRSTracks before, after;
};

template <class Track, class T>
void KeyAt(Track& track, TimeValue t, const T& value, TimeValue firstKey) {
  // Must precede the SetKey below, which would leave the track non-empty. Resting at 5 with
  // firstKey 0, keying 9 at 100 gives 5 at 0 and 9 at 100.
  if (track.Keys().empty() && t != firstKey) track.SetKey(firstKey, track.Rest());
  track.SetKey(t, value);
}

}  // namespace

const char* TransformStepName(TransformKind kind) {
  switch (kind) {
    case TransformKind::kRotate:
      return "Rotate";
    case TransformKind::kScale:
      return "Scale";
    case TransformKind::kMove:
      break;
  }
  return "Move";
}

PRSTracks TracksOf(const PRSControl& c) { return {c.position, c.rotation, c.scale}; }

PRSControl* PRSOf(INode* node) {
  if (node == nullptr || node->IsRootNode()) return nullptr;
  // Even a caller that only wants to read changes a node that has no controller.
  if (node->GetTMController() == nullptr) node->SetTMController(new PRSControl());
  return dynamic_cast<PRSControl*>(node->GetTMController());
}

void ApplyTransform(INode* node, PRSControl& c, const PRSTracks& from, TransformKind kind,
                    TimeValue t, const Matrix3& world, bool autoKey, TimeValue firstKey) {
  PRSTracks next = from;
  // World is local times parent, so the parent's inverse goes on the right.
  Matrix3 local = world * Inverse(node->GetParentTM(t));
  Point3 p, s;
  Quat q;
  DecomposeMatrix(local, p, q, s);
  Interval iv = FOREVER;
  // Read from the passed tracks, not c, which may already hold an earlier drag step.
  const Point3 p0 = from.position.Value(t, iv);
  const Quat q0 = from.rotation.Value(t, iv);
  const Point3 s0 = from.scale.Value(t, iv);
  switch (kind) {
    case TransformKind::kMove:
      if (autoKey) {
        KeyAt(next.position, t, p, firstKey);
      } else {
        const Point3 delta = p - p0;
        next.position.MapValues([delta](const Point3& v) { return v + delta; });
      }
      break;
    case TransformKind::kRotate:
      if (autoKey) {
        KeyAt(next.rotation, t, q, firstKey);
      } else {
        // The turn the edit made at t, in the parent's space, made at every key too.
        const Matrix3 turn = Inverse(RotationMatrix(q0)) * RotationMatrix(q);
        next.rotation.MapValues([&turn](const Quat& k) {
          // For k equal to q0 the product reduces to q's matrix, so the pose at t lands on the
          // edit.
          Quat r(RotationMatrix(k) * turn);
          r.Normalize();
          return r;
        });
      }
      break;
    case TransformKind::kScale:
      if (autoKey) {
        KeyAt(next.scale, t, s, firstKey);
      } else {
        auto ratio = [](float now, float was) {
          // From 2 to 3 gives 1.5, so a key of 4 becomes 6; a near-zero old scale leaves its axis
          // unchanged instead of dividing by it.
          return std::fabs(was) > 1e-6f ? now / was : 1.0f;
        };
        const Point3 r(ratio(s.x, s0.x), ratio(s.y, s0.y), ratio(s.z, s0.z));
        next.scale.MapValues(
            [r](const Point3& v) { return Point3(v.x * r.x, v.y * r.y, v.z * r.z); });
      }
      break;
  }
  c.SetTracks(next.position, next.rotation, next.scale);
}

std::vector<TimeValue> KeyTimes(INode* node) {
  std::vector<TimeValue> out;
  // Not PRSOf, which would add a controller.
  auto* c = node != nullptr ? dynamic_cast<PRSControl*>(node->GetTMController()) : nullptr;
  if (c == nullptr) return out;
  for (const auto& k : c->position.Keys()) out.push_back(k.time);
  for (const auto& k : c->rotation.Keys()) out.push_back(k.time);
  for (const auto& k : c->scale.Keys()) out.push_back(k.time);
  // unique drops only neighbouring duplicates, hence the sort.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool DeleteKeysAt(PRSControl& c, TimeValue t) {
  PRSTracks next = TracksOf(c);
  bool any = next.position.DeleteKey(t);
  // DeleteKey stands left of || so that it runs even when any is already true.
  any = next.rotation.DeleteKey(t) || any;
  any = next.scale.DeleteKey(t) || any;
  if (any) c.SetTracks(next.position, next.rotation, next.scale);
  return any;
}

RestoreObj* NewTracksRestore(ServeSession* session, int nodeId, PRSTracks before,
                             PRSTracks after) {
  return new TracksRestore(session, nodeId, std::move(before), std::move(after));
}
