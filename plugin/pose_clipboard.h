// PoseClipboard: the Copy Pos / Paste Pos buffer of one modifier. It keeps the world transforms
// of the bone nodes at the time of a copy, so a pose taken at one time can be set at another.
#pragma once

#include <memory>

#include "host/ik.h"
#include "host/matrix3.h"
#include "host/time.h"

struct BoneRecord;

class PoseClipboard {
 public:
  // One world transform per bone, in the order of the bone array at the copy; none when empty.
  std::unique_ptr<Matrix3[]> transforms;
  int transformCount = 0;

  // Stores the world transforms at t of the n records' nodes, valid or not, and writes IK
  // diagnostics for each node to the debugger output. No bones (n <= 0) keeps the old pose. A
  // record without a node is stored as the identity.
  void Copy(TimeValue t, const BoneRecord* bones, int n);
  // Places the n records' nodes at their stored world transforms at t, by position in the
  // array. False, and nothing moved, when n is not the stored count. Records without a node are
  // left out.
  bool Paste(TimeValue t, const BoneRecord* bones, int n);
};

// The module's IK enumeration callback: reports each parameter index to the debugger output.
class IKEnum : public IKEnumCallback {
 public:
  void proc(Control* c, int index) override;
};
