// Class_ID: a pair of 32-bit words naming a class; super class ids name the family it belongs to.
#pragma once

#include <cstdint>

using ULONG = uint32_t;
using SClass_ID = uint32_t;

class Class_ID {
 public:
  constexpr Class_ID() = default;
  constexpr Class_ID(ULONG a_, ULONG b_) : a(a_), b(b_) {}
  // The two words mean nothing apart: equality needs both to match.
  constexpr ULONG PartA() const { return a; }
  constexpr ULONG PartB() const { return b; }
  constexpr bool operator==(const Class_ID& o) const { return a == o.a && b == o.b; }
  constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
  // Orders by a, with b breaking ties, so (9, 5) comes before (0x12, 0). It agrees with ==, as an
  // ordered container's key needs.
  constexpr bool operator<(const Class_ID& o) const { return a < o.a || (a == o.a && b < o.b); }

 private:
  // A default id is all ones in both words and so equals none of the constants below, whose second
  // word is 0.
  ULONG a = 0xFFFFFFFF, b = 0xFFFFFFFF;
};

// Super classes.
inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
// The scene loader looks descriptors up by the ids a file records, so changing a value cuts off
// scenes already saved with it.
inline constexpr SClass_ID HELPER_CLASS_ID = 0x50;
inline constexpr SClass_ID OSM_CLASS_ID = 0x810;
inline constexpr SClass_ID WSM_CLASS_ID = 0x820;
inline constexpr SClass_ID WSM_OBJECT_CLASS_ID = 0x830;
inline constexpr SClass_ID BASENODE_CLASS_ID = 0x01;
inline constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x9008;
inline constexpr SClass_ID PARAMETER_BLOCK_CLASS_ID = 0x0008;

// Classes the host itself provides.
inline constexpr Class_ID BONE_OBJ_CLASSID(0x8A63C0, 0);
inline constexpr Class_ID POINTHELP_CLASS_ID(0x5A3E0C11, 0);
inline constexpr Class_ID triObjectClassID(9, 0);
inline constexpr Class_ID defObjectClassID(0xFFFFFFFE, 0);
inline constexpr Class_ID CYLINDER_CLASS_ID(0x12, 0);
inline constexpr Class_ID PRS_CONTROL_CLASS_ID(0x2005, 0);
