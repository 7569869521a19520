// The bind pose: where a skin's joints stood when its mesh was bound to them. A scene keeps it
// as keys at kBindPoseTime on the joints' own tracks, and one tick later the value each track
// had before, so from then on every node moves exactly as it did: the bind pose is a time that
// the stage, its commands and the browser can go to and pick bones at, as at any frame, and a
// scene file carries it with no chunk of its own.
#pragma once

#include "host/matrix3.h"
#include "host/scene.h"
#include "host/time.h"

// Far before any animation a model file brings.
inline constexpr int kBindPoseFrame = -1000000;
inline constexpr TimeValue kBindPoseTime = FrameToTime(kBindPoseFrame);

// Keys node (a node with a position, rotation and scale controller) so that its world
// transform at kBindPoseTime is world, given its parent's there. Shear is dropped.
void SetBindPose(INode* node, const Matrix3& world);

// True when some node's tracks key kBindPoseTime.
bool HasBindPose(const Scene& scene);

// The first and last key of the scene's tracks, the bind pose keys left out. False, first and
// last untouched, when no track keys two times or more.
bool AnimationRange(const Scene& scene, TimeValue& first, TimeValue& last);
