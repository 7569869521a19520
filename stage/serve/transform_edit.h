// Moving, rotating and scaling nodes through their position/rotation/scale controller, as the
// gizmo and Auto Key do it, and the undo records that put a controller's keys back.
#pragma once

#include <string>
#include <vector>

#include "host/control.h"
#include "host/hold.h"

class INode;
class ServeSession;

enum class TransformKind { kMove, kRotate, kScale };

// "Move", "Rotate" or "Scale": the undo step's name.
const char* TransformStepName(TransformKind kind);

// A controller's three tracks, as a record keeps them.
struct PRSTracks {
  PositionTrack position{Point3(0.0f, 0.0f, 0.0f)};
  RotationTrack rotation{Quat()};
  ScaleTrack scale{Point3(1.0f, 1.0f, 1.0f)};
};
PRSTracks TracksOf(const PRSControl& c);

// The node's controller, made when it has none; none when it has one of another kind.
PRSControl* PRSOf(INode* node);

// Sets the part of the node's transform that kind names (the others stay) so that its world
// transform at t takes that part of world. from is what the tracks held before the edit: the
// edit is made from it every time, so a drag sent as many steps lands where its last step says.
// With autoKey a key at t on the one track takes the value; a track with no keys yet first
// gets a key at firstKey holding its old value, so the rest of the animation keeps it. Without
// autoKey the change applies at every time: the rest value and every key move by it.
void ApplyTransform(INode* node, PRSControl& c, const PRSTracks& from, TransformKind kind,
                    TimeValue t, const Matrix3& world, bool autoKey, TimeValue firstKey);

// The key times of the node's controller, every track's, each once and rising.
std::vector<TimeValue> KeyTimes(INode* node);
// Deletes the keys at t on every track; false when there were none.
bool DeleteKeysAt(PRSControl& c, TimeValue t);

// Puts back before on undo and after on redo, for the node with that id.
RestoreObj* NewTracksRestore(ServeSession* session, int nodeId, PRSTracks before,
                             PRSTracks after);
