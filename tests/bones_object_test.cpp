// The space-warp object: placed with two clicks through its creation callback, its answers to the
// host, its icon, and the modifiers it makes for bindings.
#include "plugin/bones_object.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "plugin/bones_modifier.h"
#include "host/paramblock.h"
#include "host/scene.h"
#include "host/triobj.h"
#include "host/viewport.h"
#include "tests/support/listener.h"

namespace {

// Column-major 4x4 matrices as the viewport's camera takes them.
using Mat4 = std::array<double, 16>;

// A 200 x 100 viewport looking straight down -Z at the XY plane, one world unit per pixel and
// the origin at the centre: pixel (px, py) has its centre over (px + 0.5 - 100, 50 - py - 0.5).
ViewProjection TopView() {
  ViewProjection vp;
  vp.width = 200;
  vp.height = 100;
  vp.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1};  // the eye at z = 50
  const double n = 1, f = 100;
  vp.projection = {2.0 / 200,          0, 0, 0, 0, 2.0 / 100, 0, 0, 0, 0, -2 / (f - n), 0, 0, 0,
                   -(f + n) / (f - n), 1};
  return vp;
}

// A perspective view, 45 degrees high, 320 x 240, from eye along the unit direction (0, dy,
// dz), level sideways.
ViewProjection PerspectiveView(const Point3& eye, double dy, double dz) {
  ViewProjection vp;
  vp.width = 320;
  vp.height = 240;
  // Camera axes in world: x to the right, y up on screen, z back towards the eye.
  const double ex[3] = {1, 0, 0}, ey[3] = {0, -dz, dy}, ez[3] = {0, -dy, -dz};
  const double e[3] = {eye.x, eye.y, eye.z};
  auto dot = [](const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  vp.view = {ex[0], ey[0], ez[0], 0, ex[1],       ey[1],       ez[1],       0,
             ex[2], ey[2], ez[2], 0, -dot(ex, e), -dot(ey, e), -dot(ez, e), 1};
  const double n = 0.1, f = 1000, t = 1.0 / std::tan(0.785398 / 2), aspect = 320.0 / 240;
  vp.projection = {t / aspect,          0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0,
                   2 * f * n / (n - f), 0};
  return vp;
}
// From (0, -60, 40) towards the origin.
ViewProjection SlantedView() { return PerspectiveView(Point3(0, -60, 40), 0.83205, -0.5547); }

// Where a world point lands, in client pixels (not floored).
void Project(const ViewProjection& vp, const Point3& p, double* x, double* y) {
  double cam[4], clip[4];
  const double w[4] = {p.x, p.y, p.z, 1};
  for (int r = 0; r < 4; ++r)
    cam[r] = vp.view[r] * w[0] + vp.view[4 + r] * w[1] + vp.view[8 + r] * w[2] + vp.view[12 + r];
  for (int r = 0; r < 4; ++r)
    clip[r] = vp.projection[r] * cam[0] + vp.projection[4 + r] * cam[1] +
              vp.projection[8 + r] * cam[2] + vp.projection[12 + r] * cam[3];
  *x = (clip[0] / clip[3] + 1) / 2 * vp.width;
  *y = (1 - clip[1] / clip[3]) / 2 * vp.height;
}

// A new object with a listener, its callback asked for as the host asks before creation, and a
// viewport from above.
class Creation : public ::testing::Test {
 protected:
  BonesObject* obj = new BonesObject();
  Listener* listener = new Listener();
  ViewExp vpt{nullptr};
  CreateMouseCallBack* cb = nullptr;
  // The host's creation matrix: a turn about Z that the callback must leave alone.
  Matrix3 mat{true};

  void SetUp() override {
    listener->MakeRefByID(FOREVER, 0, obj);
    vpt.getGW()->SetViewProjection(TopView());
    cb = obj->GetCreateMouseCallBack();
    mat.RotateZ(0.5f);
  }
  // The object goes with its last dependent.
  void TearDown() override { listener->DeleteThis(); }
  int Send(int msg, int point, IPoint2 m) { return cb->proc(&vpt, msg, point, 0, m, mat); }
};

TEST_F(Creation, CallbackIsTheSharedOneAimedAtTheObject) {
  EXPECT_EQ(cb, &bonesObjectCreateCallback);
  EXPECT_EQ(bonesObjectCreateCallback.targetObject, obj);
  BonesObject other;
  EXPECT_EQ(other.GetCreateMouseCallBack(), cb);
  EXPECT_EQ(bonesObjectCreateCallback.targetObject, &other) << "the last object asked";
}

TEST_F(Creation, TwoClicksAtOnePointPlaceTheIconThere) {
  const Matrix3 turned = mat;
  EXPECT_EQ(Send(MOUSE_POINT, 0, IPoint2(130, 20)), CREATE_CONTINUE);
  EXPECT_EQ(Send(MOUSE_POINT, 1, IPoint2(130, 20)), CREATE_STOP);
  EXPECT_EQ(mat.GetTrans(), Point3(30.5f, 29.5f, 0.0f));
  for (int r = 0; r < 3; ++r) EXPECT_EQ(mat.GetRow(r), turned.GetRow(r)) << "row " << r;
  EXPECT_TRUE(listener->heard.empty()) << "clicks send nothing";

  // With the host's matrix the icon spans 10 units along +X and +Y from that point.
  Matrix3 placed(true);
  placed.SetTrans(mat.GetTrans());
  const Mesh& icon = obj->GetMesh(0);
  EXPECT_EQ(icon.verts[0] * placed, Point3(30.5f, 29.5f, 0.0f));
  EXPECT_EQ(icon.verts[2] * placed, Point3(40.5f, 39.5f, 0.0f));
}

TEST_F(Creation, MovesWithTheSecondPointFollowTheMouseAndNotify) {
  struct Step {
    int msg, point;
    IPoint2 m;
    int result;
    Point3 trans;
    size_t notifications;  // so far
  };
  const Step steps[] = {
      {MOUSE_POINT, 0, {100, 50}, CREATE_CONTINUE, {0.5f, -0.5f, 0.0f}, 0},
      {MOUSE_MOVE, 0, {101, 50}, CREATE_CONTINUE, {1.5f, -0.5f, 0.0f}, 0},
      {MOUSE_MOVE, 1, {110, 40}, CREATE_CONTINUE, {10.5f, 9.5f, 0.0f}, 1},
      {MOUSE_MOVE, 1, {0, 0}, CREATE_CONTINUE, {-99.5f, 49.5f, 0.0f}, 2},
      {MOUSE_POINT, 1, {120, 45}, CREATE_STOP, {20.5f, 4.5f, 0.0f}, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message()
                 << "msg " << s.msg << " point " << s.point << " at " << s.m.x << "," << s.m.y);
    EXPECT_EQ(Send(s.msg, s.point, s.m), s.result);
    EXPECT_EQ(mat.GetTrans(), s.trans);
    EXPECT_EQ(listener->heard.size(), s.notifications);
  }
  for (size_t k = 0; k < listener->heard.size(); ++k) {
    EXPECT_EQ(listener->heard[k].part, PART_GEOM);
    EXPECT_EQ(listener->heard[k].message, REFMSG_CHANGE);
  }
}

TEST_F(Creation, AbortAndOtherMessages) {
  struct Case {
    const char* name;
    int msg, point, result;
  };
  const Case cases[] = {
      {"abort", MOUSE_ABORT, 1, CREATE_ABORT},
      {"double click", MOUSE_DBLCLICK, 1, CREATE_CONTINUE},
      {"free move", MOUSE_FREEMOVE, 1, CREATE_CONTINUE},
      {"a third point", MOUSE_POINT, 2, CREATE_CONTINUE},
  };
  const Matrix3 before = mat;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.msg, c.point, IPoint2(10, 10)), c.result);
    EXPECT_EQ(mat, before) << "the matrix stays as the host gave it";
  }
  EXPECT_TRUE(listener->heard.empty());
}

TEST(CreationCallback, ObjectGoneMidCreationIsNotNotified) {
  auto* obj = new BonesObject();
  CreateMouseCallBack* cb = obj->GetCreateMouseCallBack();
  ViewExp vpt(nullptr);
  vpt.getGW()->SetViewProjection(TopView());
  Matrix3 mat(true);
  ASSERT_EQ(cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2(5, 5), mat), CREATE_CONTINUE);
  ASSERT_EQ(cb->proc(&vpt, MOUSE_ABORT, 1, 0, IPoint2(5, 5), mat), CREATE_ABORT);
  obj->DeleteThis();  // as the host discards an aborted object
  EXPECT_EQ(bonesObjectCreateCallback.targetObject, nullptr);
  EXPECT_EQ(cb->proc(&vpt, MOUSE_MOVE, 1, 0, IPoint2(6, 6), mat), CREATE_CONTINUE);
}

// --- the construction plane ----------------------------------------------------------------

TEST(ConstructionPlane, PointUnderAPixelLandsBackInThatPixel) {
  ViewExp vpt(nullptr);
  vpt.getGW()->SetViewProjection(SlantedView());
  const ViewProjection& vp = vpt.getGW()->GetViewProjection();
  for (IPoint2 m : {IPoint2(160, 120), IPoint2(0, 239), IPoint2(319, 200), IPoint2(37, 150)}) {
    SCOPED_TRACE(testing::Message() << m.x << "," << m.y);
    const Point3 p = vpt.GetPointOnCP(m);
    EXPECT_EQ(p.z, 0.0f);
    double x, y;
    Project(vp, p, &x, &y);
    EXPECT_NEAR(x, m.x + 0.5, 1e-3);
    EXPECT_NEAR(y, m.y + 0.5, 1e-3);
  }
}

TEST(ConstructionPlane, RaysThatMissThePlaneAndCamerasWithoutSize) {
  ViewExp vpt(nullptr);
  EXPECT_EQ(vpt.GetPointOnCP(IPoint2(3, 4)), Point3(0.0f, 0.0f, 0.0f)) << "no camera yet";
  // Looking level, the upper half of the view lies above the horizon: its rays meet the plane
  // only behind the eye, so the point is the one straight below the ray's start by the eye.
  vpt.getGW()->SetViewProjection(PerspectiveView(Point3(0, -60, 10), 1, 0));
  const Point3 p = vpt.GetPointOnCP(IPoint2(160, 0));
  EXPECT_EQ(p.z, 0.0f);
  EXPECT_NEAR(p.x, 0.0f, 1e-3);
  EXPECT_NEAR(p.y, -60.0f, 0.2f);
  // The lower half meets it ahead, as usual.
  EXPECT_GT(vpt.GetPointOnCP(IPoint2(160, 239)).y, -60.0f);
}

// --- the object's answers ------------------------------------------------------------------

TEST(BonesObject, NamesAndIdentity) {
  BonesObject obj;
  CStr name;
  obj.GetClassName(name);
  EXPECT_STREQ(name, "Object");
  EXPECT_STREQ(obj.GetObjectName(), "Object");
  CStr nodeName;
  obj.InitNodeName(nodeName);
  EXPECT_STREQ(nodeName, "Object");
  EXPECT_EQ(obj.ClassID(), Class_ID(0x671B5FD2, 0x9303C5B5));
  EXPECT_EQ(obj.SuperClassID(), SClass_ID(0x830));
  EXPECT_EQ(obj.IsRenderable(), 0);
  EXPECT_EQ(obj.DrawsOwnSelection(), 1);
}

TEST(BonesObject, TheParameterBlockWhateverTheIndex) {
  BonesObject obj;
  ASSERT_NE(obj.pblock, nullptr);
  EXPECT_EQ(obj.NumSubs(), 1);
  EXPECT_EQ(obj.NumRefs(), 1);
  for (int i : {0, 1, 7}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(obj.SubAnim(i), obj.pblock);
    EXPECT_EQ(obj.GetReference(i), obj.pblock);
  }
}

TEST(BonesObject, IconIsTheSameSquareAtEveryTime) {
  BonesObject obj;
  const Point3 corners[] = {
      {0.0f, 0.0f, 0.0f}, {0.0f, 10.0f, 0.0f}, {10.0f, 10.0f, 0.0f}, {10.0f, 0.0f, 0.0f}};
  const int faces[2][3] = {{0, 3, 1}, {1, 3, 2}};
  for (TimeValue t : {0, -4800, 160 * 100, TIME_PosInfinity}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(obj.ObjectValidity(t), FOREVER);
    const Mesh& m = obj.GetMesh(t);
    ASSERT_EQ(m.getNumVerts(), 4);
    ASSERT_EQ(m.getNumFaces(), 2);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(m.verts[v], corners[v]) << "vertex " << v;
    for (int f = 0; f < 2; ++f) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(int(m.faces[f].v[k]), faces[f][k]);
      EXPECT_EQ(m.faces[f].smGroup, 0u);
      for (int e = 0; e < 3; ++e) EXPECT_TRUE(m.faces[f].getEdgeVis(e)) << "face " << f;
    }
  }
}

TEST(BonesObject, EveryBindingMakesItsOwnModifierOfTheObject) {
  Scene scene;
  auto* warp = new BonesObject();
  scene.CreateNode("Object01", warp);
  INode* a = scene.CreateNode("A", CreateNewTriObject());
  INode* b = scene.CreateNode("B", CreateNewTriObject());
  Modifier* ma = a->BindToWSM(warp);
  Modifier* mb = b->BindToWSM(warp);
  ASSERT_NE(ma, nullptr);
  ASSERT_NE(mb, nullptr);
  EXPECT_NE(ma, mb);
  const struct {
    Modifier* mod;
    INode* node;
  } bindings[] = {{ma, a}, {mb, b}};
  for (const auto& binding : bindings) {
    SCOPED_TRACE(binding.node->GetName());
    EXPECT_EQ(binding.mod->ClassID(), kBonesModifierClassID);
    EXPECT_EQ(binding.mod->GetReference(0), warp);
    EXPECT_EQ(binding.mod->GetReference(1), binding.node);
    EXPECT_EQ(static_cast<BonesModifier*>(binding.mod)->numBones, 0);
  }
}

}  // namespace
