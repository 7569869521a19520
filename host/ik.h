// Inverse kinematics: how a transform controller presents itself to an IK solver. It lists
// the parameters a solver may turn, and describes the degrees of freedom they give at a time.
#pragma once

#include "host/animatable.h"
#include "host/point3.h"

class Control;

// Handed to Control::EnumIKParams, which calls proc once for each of its IK parameters.
class IKEnumCallback {
 public:
  virtual ~IKEnumCallback() = default;
  virtual void proc(Control* c, int index) = 0;
};

// One degree of freedom: a turn about, or a slide along, a world axis through a pivot.
struct IKDofAxis {
  BOOL active = FALSE;
  Point3 axis;   // world direction, unit length when active
  Point3 pivot;  // world point the axis passes through
  BOOL limited = FALSE;
  float minValue = 0.0f;
  float maxValue = 0.0f;
};

// What a controller answers about its node's freedom at a time. A fresh record allows nothing.
struct IKDofParams {
  static constexpr int kAxes = 3;
  IKDofAxis rotation[kAxes];
  IKDofAxis position[kAxes];
  // Set for the node that ends a chain: the solver pulls endEffectorPos towards its goal.
  BOOL endEffector = FALSE;
  Point3 endEffectorPos;
};
