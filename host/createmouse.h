// Creation by mouse: while the user creates an object in a viewport, the host feeds the class's
// creation callback the mouse as numbered points and places the new node by the creation matrix
// the callback fills in. BaseObject::GetCreateMouseCallBack hands the callback out.
#pragma once

#include "host/cmdmode.h"
#include "host/ipoint2.h"
#include "host/matrix3.h"

class ViewExp;

// What a creation callback answers for each message.
inline constexpr int CREATE_CONTINUE = 1;  // feed me the next message
inline constexpr int CREATE_STOP = 0;      // the object is done where it stands
inline constexpr int CREATE_ABORT = -1;    // the object is to be discarded

class CreateMouseCallBack {
 public:
  // One mouse message (MOUSE_ABORT, MOUSE_POINT, MOUSE_MOVE, ... of host/cmdmode.h) in the
  // viewport vpt; point numbers the clicks taken so far, m is in the viewport's client pixels,
  // flags are the MOUSE_ key flags. mat is the creation matrix, relative to the construction
  // plane: the new node is placed by it.
  virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;

 protected:
  // Callbacks are the classes' own, usually one module-wide instance; the host never deletes
  // them.
  ~CreateMouseCallBack() = default;
};
