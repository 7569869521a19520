// IKChainControl: a position/rotation/scale controller that takes part in IK. It offers its
// three rotation axes to a solver and can mark its node as the end of a chain.
#pragma once

#include "host/control.h"

inline constexpr Class_ID IK_CHAIN_CONTROL_CLASS_ID(0x51C4A3E0, 0x2D6F0B17);

class IKChainControl : public PRSControl {
 public:
  Class_ID ClassID() override { return IK_CHAIN_CONTROL_CLASS_ID; }
  void GetClassName(CStr& s) override { s = CStr("IK Chain"); }

  // Rotation about the parent's x, y and z axes: parameters 0, 1 and 2.
  void EnumIKParams(IKEnumCallback& callback) override;
  // The three rotation axes through the node's world position, no sliding; the end-effector
  // flag as set below. Always TRUE.
  BOOL GetIKDofParams(TimeValue t, const Matrix3& parentTM, IKDofParams& dof,
                      BOOL nodeSelected) override;

  // Set on the controller of the node that ends its chain.
  BOOL endEffector = FALSE;
};
