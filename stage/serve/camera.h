// The stage's viewport cameras. The stage owns them: the browser asks to orbit, pan or zoom,
// the stage moves the camera and answers its matrices, and the browser draws with exactly
// those, so a pixel the user clicks unprojects here to the point the user saw under it.
#pragma once

#include <array>
#include <string>

#include "host/point3.h"

// A 4x4 matrix in column-major order (element [col * 4 + row]), as WebGL and three.js take it.
using Mat4 = std::array<double, 16>;

struct Ray {
  Point3 origin;
  Point3 dir;  // unit length
};

class ViewCamera {
 public:
  static constexpr int kMinSize = 16;
  static constexpr int kMaxSize = 8192;

  std::string name = "Perspective";
  int width = 800, height = 600;  // the viewport's client pixels
  // An orbit camera about target, Z up: yaw about Z from +X, pitch above the XY plane.
  Point3 target{0.0f, 0.0f, 0.0f};
  double distance = 100.0;
  double yaw = -1.0, pitch = 0.35;
  double fovY = 0.785398;  // 45 degrees
  double nearClip = 0.1, farClip = 10000.0;
  // An orthographic camera shows the box of the perspective view's height at the target's
  // depth, everything in front of and behind it along the view.
  bool ortho = false;

  // "top", "front", "left" (orthographic, looking down -Z, +Y and +X) or "perspective"; the
  // target and distance stay. False for another name.
  bool SetView(const std::string& which);

  // World to camera (the camera looks down its -Z, Y up on screen).
  Mat4 View() const;
  Mat4 Projection() const;
  Point3 Eye() const;

  // Mouse drags in client pixels. Orbit turns about the target (an orthographic view becomes
  // "Orthographic"); pan moves the target so the
  // point at the target's depth follows the mouse; zoom by wheel steps (positive: closer).
  void Orbit(double dx, double dy);
  void Pan(double dx, double dy);
  void Zoom(double steps);
  // Looks at the box from the current direction so that it fills most of the view.
  void Frame(const Point3& lo, const Point3& hi);

  // The ray through client pixel (x, y), from the eye.
  Ray PixelRay(double x, double y) const;
  // Where the ray through (x, y) meets the construction plane z = 0; false when it runs
  // parallel to the plane or meets it behind the eye.
  bool ConstructionPoint(double x, double y, Point3& out) const;
  // The client pixel of a world point; false when it lies behind the eye.
  bool Project(const Point3& p, double& x, double& y) const;
};
