// The stage's editing tools below the routes: transforms through the controller with and without
// Auto Key, Delete and its undo, the cylinder's creation by mouse, the standard views and the
// file dialog's folder listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/createmouse.h"
#include "host/cylinder.h"
#include "host/hold.h"
#include "host/inode.h"
#include "host/scene_file.h"
#include "host/viewport.h"
#include "stage/serve/camera.h"
#include "stage/serve/delete_nodes.h"
#include "stage/serve/folder_list.h"
#include "stage/serve/session.h"
#include "stage/serve/transform_edit.h"

namespace {

namespace fs = std::filesystem;

// Reads the world position, so for a child the result includes the parent's motion at that frame.
Point3 PositionAt(INode* n, int frame) { return n->GetNodeTM(FrameToTime(frame)).GetTrans(); }

void ExpectNear(const Point3& a, const Point3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Each test starts with a parent sliding along X from 0 to 100 over frames 0 to 100, one unit a
// frame, and a child held at a local offset of (0, 5, 0). At frame 50 the parent is therefore at
// (50, 0, 0) and the child at (50, 5, 0).
class ToolsTest : public ::testing::Test {
 protected:
  ToolsTest() : session(100) {
    parent = session.GetScene().CreateNode("Parent");
    child = session.GetScene().CreateNode("Child", nullptr, parent);
    PRSOf(parent)->position.SetKey(FrameToTime(0), Point3(0, 0, 0));
    PRSOf(parent)->position.SetKey(FrameToTime(100), Point3(100, 0, 0));
    // Leaves the child's track without keys, unlike the parent's two; the tests below rely on that
    // difference.
    PRSOf(child)->SetPositionKey(0, Point3(0, 5, 0));
    session.IdOf(child);
  }
  // Moves node so that its world origin at frame lands on to, as the gizmo does.
  void MoveTo(INode* n, int frame, const Point3& to, bool autoKey) {
    // Must come first: both the world matrix and the edit read session.Time().
    session.SetFrame(frame);
    Matrix3 world = n->GetNodeTM(session.Time());
    // Only the translation is replaced, so the node's rotation and scale at this frame go back in
    // unchanged.
    world.SetTrans(to);
    ApplyTransform(n, *PRSOf(n), TracksOf(*PRSOf(n)), TransformKind::kMove, session.Time(), world,
                   autoKey, 0);
  }
  ServeSession session;
  INode* parent;
  INode* child;
};

TEST_F(ToolsTest, MoveWithoutAutoKeyShiftsEveryFrame) {
  // The parent stands at (50, 0, 0) here, so the move is an offset of (0, 10, 0), which is added
  // to both keys instead of making a third at frame 50.
  MoveTo(parent, 50, Point3(50, 10, 0), false);
  ExpectNear(PositionAt(parent, 0), Point3(0, 10, 0));
  ExpectNear(PositionAt(parent, 100), Point3(100, 10, 0));
  EXPECT_EQ(KeyTimes(parent).size(), 2u);
  // A track without keys takes the new value as its rest: still no keys.
  MoveTo(child, 50, Point3(50, 20, 0), false);
  // With the parent now at (50, 10, 0), the target (50, 20, 0) is a local offset of (0, 10, 0),
  // replacing (0, 5, 0).
  ExpectNear(PositionAt(child, 0) - PositionAt(parent, 0), Point3(0, 10, 0));
}

TEST_F(ToolsTest, AutoKeyChangesTheFrameAndKeepsTheOthers) {
  MoveTo(parent, 50, Point3(50, 10, 0), true);
  ExpectNear(PositionAt(parent, 50), Point3(50, 10, 0));
  ExpectNear(PositionAt(parent, 0), Point3(0, 0, 0));
  ExpectNear(PositionAt(parent, 100), Point3(100, 0, 0));
  // A track's first key keeps the old value at the start, so frame 0 stays where it was.
  MoveTo(child, 30, Point3(30, 0, 7), true);
  ExpectNear(PositionAt(child, 0), Point3(0, 5, 0));
  ExpectNear(PositionAt(child, 30), Point3(30, 0, 7));
  EXPECT_EQ(KeyTimes(child), (std::vector<TimeValue>{0, FrameToTime(30)}));
  EXPECT_TRUE(DeleteKeysAt(*PRSOf(child), FrameToTime(30)));
  // The first call removed the only key at that time, and finding none is reported as false.
  EXPECT_FALSE(DeleteKeysAt(*PRSOf(child), FrameToTime(30)));
  // Measured against the parent because its own new key at frame 50 has changed where it is at
  // frame 30. The child's remaining key at 0 holds the old offset.
  ExpectNear(PositionAt(child, 30), PositionAt(parent, 30) + Point3(0, 5, 0));
}

TEST_F(ToolsTest, RotateWithoutAutoKeyTurnsEveryKey) {
  PRSControl& c = *PRSOf(child);
  c.rotation.SetKey(0, Quat());
  c.rotation.SetKey(FrameToTime(100), QFromAngAxis(0.5f, Point3(1, 0, 0)));
  session.SetFrame(0);
  Matrix3 world = child->GetNodeTM(0);
  Matrix3 turn = RotAngleAxisMatrix(Point3(0, 0, 1), 0.3f);
  Matrix3 target = turn * world;
  target.SetTrans(world.GetTrans());
  // At frame 0 the child's rotation is identity, so the change handed over is exactly the turn
  // about Z.
  ApplyTransform(child, c, TracksOf(c), TransformKind::kRotate, 0, target, false, 0);
  Matrix3 atEnd = child->GetLocalTM(FrameToTime(100));
  Matrix3 expected(true);
  QFromAngAxis(0.5f, Point3(1, 0, 0)).MakeMatrix(expected);
  // The turn comes after the key's own rotation; the reverse order would give a different matrix,
  // as the two axes differ.
  expected = expected * turn;
  for (int r = 0; r < 3; ++r) ExpectNear(atEnd.GetRow(r), expected.GetRow(r));
  // The position stays.
  ExpectNear(child->GetLocalTM(0).GetTrans(), Point3(0, 5, 0));
}

TEST_F(ToolsTest, TracksRestoreUndoesAndRedoes) {
  // Has to be taken before the move, since undo puts back exactly these tracks.
  PRSTracks before = TracksOf(*PRSOf(parent));
  MoveTo(parent, 10, Point3(1, 2, 3), true);
  theHold.Begin();
  // The edit is already done when the hold begins; the restore object carries both states, so it
  // can go either way.
  theHold.Put(NewTracksRestore(&session, session.IdOf(parent), before, TracksOf(*PRSOf(parent))));
  theHold.Accept("Move");
  const Point3 moved = PositionAt(parent, 10);
  ASSERT_TRUE(theHold.Undo());
  ExpectNear(PositionAt(parent, 10), Point3(10, 0, 0));
  ASSERT_TRUE(theHold.Redo());
  ExpectNear(PositionAt(parent, 10), moved);
}

TEST_F(ToolsTest, DeleteKeepsChildrenInPlaceAndUndoPutsEverythingBack) {
  session.SetFrame(100);
  session.Select({parent, child});
  // World position (100, 5, 0), which the child must keep once its parent no longer carries it.
  const Point3 childAt = PositionAt(child, 100);
  std::string error;
  ASSERT_TRUE(DeleteNodes(session, {parent}, error)) << error;
  EXPECT_FALSE(session.GetScene().Contains(parent));
  EXPECT_TRUE(child->GetParentNode()->IsRootNode());
  ExpectNear(PositionAt(child, 100), childAt);
  // The child survives the deletion but is deselected as well.
  EXPECT_TRUE(session.Selection().empty());
  EXPECT_EQ(theHold.UndoName(), "Delete");

  ASSERT_TRUE(theHold.Undo());
  ASSERT_TRUE(session.GetScene().Contains(parent));
  EXPECT_EQ(child->GetParentNode(), parent);
  // Frame 0 tells the cases apart: a child still holding its compensated offset would be at (100,
  // 5, 0).
  ExpectNear(PositionAt(child, 0), Point3(0, 5, 0));
  EXPECT_EQ(session.Selection(), (std::vector<INode*>{parent, child}));
  ASSERT_TRUE(theHold.Redo());
  EXPECT_FALSE(session.GetScene().Contains(parent));

  // Parent and child together: both go, and both come back where they were.
  ASSERT_TRUE(theHold.Undo());
  // The child is listed before its parent, so the order of the list must not matter.
  ASSERT_TRUE(DeleteNodes(session, {child, parent}, error)) << error;
  EXPECT_TRUE(session.GetScene().Nodes().empty());
  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(child->GetParentNode(), parent);
  EXPECT_FALSE(DeleteNodes(session, {}, error));
}

// A top view 200 pixels square looking down at the origin from 100 units up.
ViewCamera TopCamera() {
  ViewCamera c;
  c.width = c.height = 200;
  c.distance = 100;
  // An ASSERT_ macro needs a function returning void, so this one can only be an EXPECT_.
  EXPECT_TRUE(c.SetView("top"));
  return c;
}

TEST(ViewCameraTest, StandardViewsLookAlongTheirAxes) {
  ViewCamera top = TopCamera();
  EXPECT_TRUE(top.ortho);
  double x0, y0, x1, y1, x2, y2;
  ASSERT_TRUE(top.Project(Point3(0, 0, 0), x0, y0));
  ASSERT_TRUE(top.Project(Point3(10, 0, 0), x1, y1));
  ASSERT_TRUE(top.Project(Point3(0, 10, 50), x2, y2));
  EXPECT_NEAR(x0, 100, 1e-6);
  EXPECT_GT(x1, x0);  // +X to the right
  EXPECT_LT(y2, y0);  // +Y up the screen, whatever the height
  EXPECT_NEAR(x2, x0, 1e-6);
  Ray r = top.PixelRay(x1, y1);
  EXPECT_NEAR(r.dir.z, -1.0f, 1e-6f);
  Point3 p;
  // The way back from Project: the pixel of (10, 0, 0) has to return that point on the ground
  // plane.
  ASSERT_TRUE(top.ConstructionPoint(x1, y1, p));
  ExpectNear(p, Point3(10, 0, 0));

  ViewCamera front = top;
  ASSERT_TRUE(front.SetView("front"));
  ASSERT_TRUE(front.Project(Point3(0, 0, 10), x1, y1));
  EXPECT_LT(y1, 100);  // +Z up
  ViewCamera left = top;
  ASSERT_TRUE(left.SetView("left"));
  ASSERT_TRUE(left.Project(Point3(0, -10, 0), x1, y1));
  EXPECT_GT(x1, 100);  // looking along +X, -Y is on the right
  EXPECT_FALSE(left.SetView("bottom"));
  // Once turned, the view no longer looks along an axis, so it loses its standard name.
  left.Orbit(10, 0);
  EXPECT_EQ(left.name, "Orthographic");
  ASSERT_TRUE(left.SetView("perspective"));
  EXPECT_FALSE(left.ortho);
}

TEST(CylinderCreationTest, FirstPointsSetRadiusThenHeight) {
  ViewCamera top = TopCamera();
  // Straight from above, the Z axis would shrink to a point and a drag could show no height.
  top.SetView("perspective");
  ViewExp view(nullptr);
  ViewProjection vp{top.View(), top.Projection(), top.width, top.height};
  view.getGW()->SetViewProjection(vp);
  CylinderObject cyl(10.0f, 50.0f, kNewCylinderHeightSegments);
  CreateMouseCallBack* cb = cyl.GetCreateMouseCallBack();
  ASSERT_NE(cb, nullptr);
  Matrix3 mat(true);
  double cx, cy;
  ASSERT_TRUE(top.Project(Point3(0, 0, 0), cx, cy));
  // Casting drops the fraction of a pixel, so the base may miss the origin slightly; later checks
  // measure from the base actually set.
  IPoint2 centre(static_cast<int>(cx), static_cast<int>(cy));
  EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 0, 0, centre, mat), CREATE_CONTINUE);
  const Point3 base = mat.GetTrans();
  EXPECT_NEAR(base.z, 0.0f, 1e-4f);
  IPoint2 rim(centre.x + 40, centre.y);
  EXPECT_EQ(cb->proc(&view, MOUSE_MOVE, 1, 0, rim, mat), CREATE_CONTINUE);
  EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 1, 0, rim, mat), CREATE_CONTINUE);
  const float radius = cyl.Radius();
  // The radius is the distance on the construction plane from the base to the point under the
  // mouse.
  EXPECT_NEAR(radius, Length(view.GetPointOnCP(rim) - base), 1e-3f);
  EXPECT_GT(radius, 1.0f);
  EXPECT_EQ(cb->proc(&view, MOUSE_MOVE, 2, 0, IPoint2(rim.x, rim.y - 30), mat), CREATE_CONTINUE);
  const float lower = cyl.Height();
  EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 2, 0, IPoint2(rim.x, rim.y - 60), mat), CREATE_STOP);
  EXPECT_GT(lower, 0.0f);
  // Sixty pixels up should give about twice the height of thirty. Perspective is not linear in
  // pixels, hence the tolerance: 1.8 to 2.2 times the lower height.
  EXPECT_NEAR(cyl.Height(), 2 * lower, 0.2f * lower);
  EXPECT_EQ(cyl.Radius(), radius);
  EXPECT_EQ(cyl.HeightSegments(), kNewCylinderHeightSegments);
  EXPECT_EQ(cb->proc(&view, MOUSE_ABORT, 1, 0, rim, mat), CREATE_ABORT);
}

TEST(FolderListTest, ListsFoldersAndSceneFilesOnly) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("sarkel-folder-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / ".hidden");
  Scene scene;
  scene.CreateNode("A");
  std::string error;
  ASSERT_TRUE(SaveScene(scene, (dir / "b.scene").string(), error)) << error;
  // A real scene under another extension must be listed, while the next file has the extension but
  // not the content: what counts is what is inside.
  ASSERT_TRUE(SaveScene(scene, (dir / "renamed.txt").string(), error)) << error;
  std::ofstream(dir / "notes.scene") << "not a scene at all, though named like one";
  std::ofstream(dir / "short") << "S";
  // Opening a pipe for reading blocks until a writer appears, so a listing that tried to read this
  // one would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory_symlink("/proc", dir / "kernel");

  FolderListing listing;
  // A relative path is resolved against the second argument, and "sub/.." leads back to the folder
  // itself.
  ASSERT_TRUE(ListSceneFolder("sub/..", dir.string(), listing, error)) << error;
  EXPECT_EQ(listing.path, fs::canonical(dir).string());
  EXPECT_EQ(listing.parent, fs::canonical(dir).parent_path().string());
  std::vector<std::string> names;
  for (const FolderEntry& e : listing.entries) names.push_back(e.name + (e.folder ? "/" : ""));
  // Folders come before files. The hidden folder, the link into /proc, the pipe and the two files
  // that are no scenes are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"sub/", "b.scene", "renamed.txt"}));

  // Refused are system folders, also when reached through the link "kernel", a file given as a
  // folder, and a name that does not exist.
  for (const char* bad : {"/proc", "/sys/kernel", "/dev", "kernel", "b.scene", "missing"}) {
    EXPECT_FALSE(ListSceneFolder(bad, dir.string(), listing, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  ASSERT_TRUE(ListSceneFolder("/", dir.string(), listing, error));
  EXPECT_EQ(listing.parent, "");
  // Removes the link to /proc itself without following it.
  fs::remove_all(dir);
}

}  // namespace
