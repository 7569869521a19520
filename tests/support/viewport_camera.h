// A camera for viewport tests whose pixels are exact in binary.
#pragma once

#include "host/viewport.h"

// Looks down -Z from (0, 0, eyeZ) at x and y in -8 .. 8 on a 256 x 256 viewport, seeing depths
// 1 to 100 in front of the eye: the point (x, y, z) lands on pixel (16 x + 128, 128 - 16 y).
inline ViewProjection Orthographic(double eyeZ = 0) {
  ViewProjection vp;
  vp.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -eyeZ, 1};
  const double n = 1, f = 100;
  vp.projection = {0.125, 0, 0, 0, 0, 0.125, 0, 0, 0, 0, -2 / (f - n), 0, 0, 0, -(f + n) / (f - n),
                   1};
  vp.width = vp.height = 256;
  return vp;
}
