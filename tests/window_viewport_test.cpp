// Viewports on the window layer: the vertex hit test through the stage's camera, command modes
// fed by the viewports' mouse input, and the select-by-name dialog over a scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/cmdmode.h"
#include "host/hitbyname.h"
#include "host/mesh.h"
#include "host/scene.h"
#include "host/viewport.h"
#include "host/win.h"
#include "host/window/host_interface.h"
#include "host/window/screen.h"
#include "host/window/ui_thread.h"
#include "tests/support/viewport_camera.h"

namespace {

// 90 degrees of view, square: a point at depth d and height h lands at ndc h / d.
ViewProjection Perspective() {
  // Only the projection is replaced; the rest of the view stays as Orthographic() sets it up.
  ViewProjection vp = Orthographic();
  const double n = 1, f = 100;
  // The -1 in the third group of four makes clip w equal to -z, so dividing by w divides by the
  // depth in front of the eye. With (1, 0, -2), w is 2 and x lands at ndc 0.5.
  vp.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n),
                   0};
  return vp;
}

// Builds a mesh of loose vertices without faces; a point's place in the list is the index the hit
// tests report.
Mesh Points(const std::vector<Point3>& points) {
  Mesh m;
  m.setNumVerts(static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) m.setVert(static_cast<int>(i), points[i]);
  return m;
}

// Runs one vertex hit test and returns the hit indices in the order of the hit list, so callers
// compare order as well as content. When dists is given, the distances are appended to it in the
// same order.
std::vector<int> Hits(Mesh& mesh, GraphicsWindow& gw, HitRegion region, DWORD flags = SUBHIT_VERTS,
                      std::vector<DWORD>* dists = nullptr) {
  SubObjHitList list;
  gw.setHitRegion(&region);
  // The same window serves many calls, so a hit code left from the last one would spoil the check
  // below.
  gw.clearHitCode();
  const int any = mesh.SubObjectHitTest(&gw, gw.getMaterial(), &region, flags, list, 1);
  std::vector<int> out;
  for (MeshSubHitRec* r = list.First(); r; r = r->Next()) {
    out.push_back(r->index);
    if (dists) dists->push_back(r->dist);
  }
  // A hit is reported in three ways, by the return value, the window's hit code and the list, and
  // they have to agree on every call, also when nothing is hit.
  EXPECT_EQ(any != 0, !out.empty());
  EXPECT_EQ(gw.checkHitCode() != 0, !out.empty());
  EXPECT_EQ(list.Count(), static_cast<int>(out.size()));
  return out;
}

// epsilon is the reach in pixels on each side of the point, and a vertex exactly that far away
// still counts.
HitRegion PointRegion(int x, int y, int epsilon = 4) {
  HitRegion hr;
  IPoint2 p[1] = {IPoint2(x, y)};
  MakeHitRegion(hr, POINT_RGN, 1, epsilon, p);
  return hr;
}

// The corners may come in either order, since MakeHitRegion sorts them.
HitRegion RectRegion(int x0, int y0, int x1, int y1) {
  HitRegion hr;
  IPoint2 p[2] = {IPoint2(x0, y0), IPoint2(x1, y1)};
  MakeHitRegion(hr, RECT_RGN, 1, 4, p);
  return hr;
}

// The pixels in the table follow from 16 pixels to a unit round the centre (128, 128), with y
// growing downwards: v3 at (3, 3) gives 128 + 48 = 176 across and 128 - 48 = 80 down.
TEST(WindowHitTest, VerticesInAPointOrRectangleRegionThroughTheCamera) {
  // Pixels: v0 (128, 128), v1 (144, 128), v2 (128, 96), v3 (176, 80); v4 lies behind the eye.
  Mesh mesh = Points({{0, 0, -5}, {1, 0, -5}, {0, 2, -5}, {3, 3, -5}, {0, 0, 5}});
  GraphicsWindow gw;
  gw.SetViewProjection(Orthographic());
  struct Case {
    const char* name;
    HitRegion region;
    std::vector<int> hits;
  };
  // The reach is measured along each axis, not as a circle: (130, 100) is 2 across and 4 down from
  // v2, about 4.5 pixels in a straight line, and still hits with an epsilon of 4. Rectangles
  // include their edges, so a left side of 144 takes in v1.
  const std::vector<Case> cases = {
      {"a point on v0", PointRegion(128, 128), {0}},
      {"4 pixels off v1 is still on it", PointRegion(140, 128), {1}},
      {"5 pixels off both misses", PointRegion(139, 128), {}},
      {"near v2", PointRegion(130, 100), {2}},
      {"a box wide enough for v0 and v1", PointRegion(136, 128, 8), {0, 1}},
      {"a rectangle round v0, v1 and v2", RectRegion(120, 90, 150, 130), {0, 1, 2}},
      {"the same rectangle from the other corner", RectRegion(150, 130, 120, 90), {0, 1, 2}},
      {"a rectangle whose edge passes through v1", RectRegion(144, 128, 200, 200), {1}},
      {"the whole viewport: all but the one behind the eye",
       RectRegion(0, 0, 255, 255),
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hits(mesh, gw, c.region), c.hits);
  }
  std::vector<DWORD> dists;
  // v1 lies 4 pixels across and 2 down from this point; the distance expected is 4, the larger of
  // the two offsets and not their sum.
  Hits(mesh, gw, PointRegion(140, 126), SUBHIT_VERTS, &dists);
  EXPECT_EQ(dists, std::vector<DWORD>{4});

  // The object's transform moves the vertices before the camera sees them.
  gw.setTransform(TransMatrix(Point3(1, 0, 0)));
  // One unit along x is 16 pixels, so v0 has moved to where v1 was, and v1 has moved on to 160.
  EXPECT_EQ(Hits(mesh, gw, PointRegion(144, 128)), std::vector<int>{0});
  EXPECT_EQ(Hits(mesh, gw, PointRegion(160, 128)), std::vector<int>{1});
}

// The whole-viewport rectangle ends at pixel 255, while x = 2 projects to 256, which is why only
// vertices 0 and 1 are found. Vertex 3 lies behind the eye.
TEST(WindowHitTest, PerspectiveSelectionAndFlags) {
  // At depth 2: x = 1 lands at ndc 0.5, pixel 192; x = 2 at the right edge, outside.
  Mesh mesh = Points({{0, 0, -2}, {1, 0, -2}, {2, 0, -2}, {0, 0, 3}});
  GraphicsWindow gw;
  gw.SetViewProjection(Perspective());
  EXPECT_EQ(Hits(mesh, gw, PointRegion(192, 128)), std::vector<int>{1});
  EXPECT_EQ(Hits(mesh, gw, RectRegion(0, 0, 255, 255)), (std::vector<int>{0, 1}));

  // With vertex 1 selected and vertex 0 not, each selection flag must leave exactly one of the two
  // visible vertices.
  mesh.vertSel.Set(1);
  EXPECT_EQ(Hits(mesh, gw, RectRegion(0, 0, 255, 255), SUBHIT_VERTS | SUBHIT_SELONLY),
            std::vector<int>{1});
  EXPECT_EQ(Hits(mesh, gw, RectRegion(0, 0, 255, 255), SUBHIT_VERTS | SUBHIT_UNSELONLY),
            std::vector<int>{0});
  // Both vertices lie in the rectangle, but the test stops at the first one it meets, which is
  // index 0.
  EXPECT_EQ(Hits(mesh, gw, RectRegion(0, 0, 255, 255), SUBHIT_VERTS | SUBHIT_ABORTONHIT),
            std::vector<int>{0});
  // Without SUBHIT_VERTS no vertex may be reported, even though two lie in the region.
  EXPECT_TRUE(Hits(mesh, gw, RectRegion(0, 0, 255, 255), SUBHIT_FACES).empty());
  // A camera without a size sees nothing.
  gw.SetViewProjection(ViewProjection{});
  EXPECT_TRUE(Hits(mesh, gw, RectRegion(0, 0, 255, 255)).empty());
}

// PixelProjector and TransformToPixel must agree on which points can be seen and, for those, on
// the pixel. The test feeds both the same 2000 points and compares the answers.
TEST(WindowHitTest, TheProjectorOfTheHitTestAgreesWithTheReferenceProjection) {
  // Points round the view, in front of and behind the eye and past the far plane, through an
  // object transform that turns and moves them.
  GraphicsWindow gw;
  gw.SetViewProjection(Perspective());
  Matrix3 tm = RotAngleAxisMatrix(Normalize(Point3(1, 2, 3)), 0.7f);
  tm.SetTrans(Point3(0.5f, -1.0f, -20.0f));
  gw.setTransform(tm);
  // Constructed after the view and the transform are set, so that it works from the same state as
  // the reference.
  const PixelProjector project(gw);
  // A fixed seed gives the same points on every run, so a failure reported with its index can be
  // repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly; dividing by 2^24 gives 0 up
    // to but not including 1, and the last step stretches that to -1 up to 1.
    return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
  };
  int seen = 0;
  for (int i = 0; i < 2000; ++i) {
    const Point3 p(next() * 30, next() * 30, next() * 120);
    float rx = 0, ry = 0, fx = 0, fy = 0;
    const bool reference = gw.TransformToPixel(p, &rx, &ry, nullptr);
    // Whether a point is seen has to match exactly; the pixels are compared only when both sides
    // say it is.
    ASSERT_EQ(project(p, &fx, &fy), reference) << i;
    if (!reference) continue;
    ++seen;
    // The tolerance grows with the coordinate but never falls below 0.001 pixel: at pixel 200 it
    // is 0.2.
    EXPECT_NEAR(fx, rx, 1e-3f * std::max(1.0f, std::fabs(rx))) << i;
    EXPECT_NEAR(fy, ry, 1e-3f * std::max(1.0f, std::fabs(ry))) << i;
  }
  // Points out of view skip the comparison, so without this count the test could pass having
  // compared hardly anything.
  EXPECT_GT(seen, 200) << "enough of them in view";
  gw.SetViewProjection(ViewProjection{});
  float x, y;
  EXPECT_FALSE(PixelProjector(gw)(Point3(0, 0, -5), &x, &y)) << "a camera without a size";
}

// The rectangle is given from its lower right corner, (30, 40) to (10, 20), and must come out
// sorted with left 10 and bottom 40. A point region takes the first point of the same array.
TEST(WindowHitTest, MakeHitRegionSpellsTheRegion) {
  HitRegion hr;
  IPoint2 p[2] = {IPoint2(30, 40), IPoint2(10, 20)};
  MakeHitRegion(hr, RECT_RGN, 1, 4, p);
  EXPECT_EQ(hr.type, RECT_RGN);
  EXPECT_EQ(hr.rect.left, 10);
  EXPECT_EQ(hr.rect.bottom, 40);
  EXPECT_EQ(hr.epsilon, 4);
  MakeHitRegion(hr, POINT_RGN, 1, 4, p);
  EXPECT_EQ(hr.type, POINT_RGN);
  EXPECT_EQ(hr.pt, IPoint2(30, 40));
  MakeHitRegion(hr, 99, 1, 4, p);  // nothing lies in a kind this host does not know
  EXPECT_FALSE(PixelInHitRegion(hr, 0, 0, nullptr));
}

// ---------------------------------------------------------------------------------------------

struct MouseCall {
  int msg;
  int point;
  int flags;
  IPoint2 m;
  bool operator==(const MouseCall& o) const {
    return msg == o.msg && point == o.point && flags == o.flags && m == o.m;
  }
};

// Keeps the messages in the order they arrive and answers TRUE to each of them.
class RecordingMouse : public MouseCallBack {
 public:
  int proc(HWND, int msg, int point, int flags, IPoint2 m) override {
    calls.push_back({msg, point, flags, m});
    return TRUE;
  }
  std::vector<MouseCall> calls;
};

// A command mode that logs when it is entered and left and records its mouse input. The host works
// with pointers to the mode and to its mouse member, so a test must take the mode off the stack
// before it goes out of scope.
class RecordingMode : public CommandMode {
 public:
  int Class() override { return 9; }
  int ID() override { return 0x10000; }
  // Asks for a cycle of two points, numbered 0 and 1; the expected messages in the tests below
  // rest on this count.
  MouseCallBack* MouseProc(int* numPoints) override {
    *numPoints = 2;
    return &mouse;
  }
  ChangeForegroundCallback* ChangeFGProc() override { return CHANGE_FG_SELECTED; }
  // Answers FALSE when the old mode already uses the same foreground callback, as another
  // RecordingMode does.
  BOOL ChangeFG(CommandMode* old) override { return old->ChangeFGProc() != CHANGE_FG_SELECTED; }
  void EnterMode() override { log.push_back("enter"); }
  void ExitMode() override { log.push_back("exit"); }

  RecordingMouse mouse;
  std::vector<std::string> log;
};

LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class WindowViewportFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The window class outlives a single test, so it is registered once for the process; the
    // static keeps the result for later tests to check.
    static bool registered = [] {
      WNDCLASSA wc;
      wc.lpfnWndProc = FrameProc;
      wc.lpszClassName = "ViewportTestFrame";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    frame = CreateWindowExA(0, "ViewportTestFrame", "Stage", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700,
                            nullptr, nullptr, nullptr, nullptr);
    ip = std::make_unique<HostInterface>();
    // The size of 256 x 256 is what the window size check further down expects.
    viewport = ip->CreateViewport(frame, RECT{0, 0, 256, 256}, "Perspective");
    ASSERT_NE(viewport, nullptr);
    ip->CreateCommandPanel(frame, RECT{800, 0, 1000, 700});
    // Lets the messages caused by creating the windows run out before the test sends its own.
    PumpUIMessages();
  }
  // The interface goes first because its viewport and command panel were created inside the frame.
  void TearDown() override {
    ip.reset();
    DestroyWindow(frame);
    PumpUIMessages();
  }

  // Sends one mouse event to the viewport and pumps the messages, so that the mode has seen it by
  // the time this returns. buttons is the mask of buttons held during the event; the button
  // pressed or released stays at InputEvent's default, which the tests expect to be the left one.
  InputResult Mouse(InputKind kind, int x, int y, unsigned keys = 0, unsigned buttons = 0) {
    InputEvent e;
    e.kind = kind;
    e.window = reinterpret_cast<uintptr_t>(viewport);
    e.x = x;
    e.y = y;
    e.keys = keys;
    e.buttons = buttons;
    const InputResult r = ApplyInput(e);
    PumpUIMessages();
    return r;
  }

  HWND frame = nullptr;
  HWND viewport = nullptr;
  std::unique_ptr<HostInterface> ip;
};

using WindowCommandMode = WindowViewportFixture;

// Follows one full cycle: the press gives point 0, moves then carry point 1, and the release gives
// point 1 and ends the cycle, because the mode asked for two. Before and after it, moves arrive as
// free moves with point 0.
TEST_F(WindowCommandMode, TheActiveModeGetsTheViewportsMouseAsPointsOfACycle) {
  RecordingMode mode;
  ip->PushCommandMode(&mode);
  EXPECT_EQ(ip->GetCommandMode(), &mode);
  EXPECT_EQ(mode.log, std::vector<std::string>{"enter"});

  ASSERT_TRUE(Mouse(InputKind::kMouseMove, 10, 10, kKeyShift).accepted);
  ASSERT_TRUE(Mouse(InputKind::kMouseDown, 20, 30, kKeyCtrl | kKeyAlt).accepted);
  EXPECT_EQ(GetCapture(), viewport);
  // While the cycle goes on the viewport holds the capture: a move past its edge still counts.
  ASSERT_TRUE(Mouse(InputKind::kMouseMove, -5, 300, 0, 1u << kButtonLeft).accepted);
  ASSERT_TRUE(Mouse(InputKind::kMouseUp, 40, 50).accepted);
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_TRUE(Mouse(InputKind::kMouseMove, 41, 51).accepted);

  // MOUSE_INIT comes from pushing the mode, before any input. The release still carries
  // MOUSE_LBUTTON although its event was sent with no buttons held.
  const std::vector<MouseCall> expect = {
      {MOUSE_INIT, 0, 0, IPoint2(0, 0)},
      {MOUSE_FREEMOVE, 0, MOUSE_SHIFT, IPoint2(10, 10)},
      {MOUSE_POINT, 0, MOUSE_CTRL | MOUSE_ALT | MOUSE_LBUTTON, IPoint2(20, 30)},
      {MOUSE_MOVE, 1, MOUSE_LBUTTON, IPoint2(-5, 300)},
      {MOUSE_POINT, 1, MOUSE_LBUTTON, IPoint2(40, 50)},
      {MOUSE_FREEMOVE, 0, 0, IPoint2(41, 51)},
  };
  // Stops here on a wrong count, as the loop indexes both lists; comparing field by field then
  // shows which part of a message differs.
  ASSERT_EQ(mode.mouse.calls.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mode.mouse.calls[i].msg, expect[i].msg);
    EXPECT_EQ(mode.mouse.calls[i].point, expect[i].point);
    EXPECT_EQ(mode.mouse.calls[i].flags, expect[i].flags);
    EXPECT_EQ(mode.mouse.calls[i].m, expect[i].m);
  }

  ip->DeleteMode(&mode);
  EXPECT_EQ(mode.mouse.calls.back().msg, MOUSE_UNINIT);
  EXPECT_EQ(mode.log, (std::vector<std::string>{"enter", "exit"}));
  EXPECT_EQ(ip->GetCommandMode(), nullptr);
  // Without a mode the viewport's mouse goes nowhere.
  const size_t before = mode.mouse.calls.size();
  // The viewport still accepts the input, but with no active mode the recorder must gain nothing.
  ASSERT_TRUE(Mouse(InputKind::kMouseDown, 20, 30).accepted);
  ASSERT_TRUE(Mouse(InputKind::kMouseUp, 20, 30).accepted);
  EXPECT_EQ(mode.mouse.calls.size(), before);
}

// Each case breaks off a cycle that has its first point and waits for the second. Whatever the
// cause, the mode must get MOUSE_ABORT first, the capture must be free and no further point may
// follow.
TEST_F(WindowCommandMode, EscapeLostCaptureClosingOrLeavingAbortsACycle) {
  struct Case {
    const char* name;
    std::function<void(RecordingMode&)> abort;
  };
  const Case cases[] = {
      {"Escape",
       [this](RecordingMode&) {
         InputEvent e;
         e.kind = InputKind::kKey;
         e.window = reinterpret_cast<uintptr_t>(viewport);
         e.key = VK_ESCAPE;
         // An ASSERT in these lambdas leaves only the lambda; the checks after c.abort still run.
         ASSERT_TRUE(ApplyInput(e).accepted);
         PumpUIMessages();
       }},
      {"the right button",
       [this](RecordingMode&) {
         InputEvent e;
         e.kind = InputKind::kMouseDown;
         e.window = reinterpret_cast<uintptr_t>(viewport);
         e.button = kButtonRight;
         e.x = 30;
         e.y = 40;
         ASSERT_TRUE(ApplyInput(e).accepted);
         PumpUIMessages();
       }},
      {"the capture taken by another window",
       [this](RecordingMode&) {
         // The frame takes the capture away from the viewport and then gives it up, since the
         // check after each case expects no window to hold it.
         SetCapture(frame);
         ReleaseCapture();
       }},
      {"the capture released", [](RecordingMode&) { ReleaseCapture(); }},
      {"the mode removed", [this](RecordingMode& m) { ip->DeleteMode(&m); }},
      {"the viewport closed", [this](RecordingMode&) { ip->DestroyViewport(viewport); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets the case that closes the viewport stand anywhere in the table, since a following case
    // gets a new one.
    if (!IsWindow(viewport)) viewport = ip->CreateViewport(frame, RECT{0, 0, 256, 256}, "Again");
    RecordingMode mode;
    ip->PushCommandMode(&mode);
    ASSERT_TRUE(Mouse(InputKind::kMouseDown, 20, 30).accepted);
    ASSERT_TRUE(Mouse(InputKind::kMouseMove, 25, 35, 0, 1u << kButtonLeft).accepted);
    // Drops the messages from entering the mode and starting the cycle, so that the first one
    // recorded next is the result of the abort.
    mode.mouse.calls.clear();
    c.abort(mode);
    ASSERT_FALSE(mode.mouse.calls.empty());
    EXPECT_EQ(mode.mouse.calls[0].msg, MOUSE_ABORT);
    EXPECT_EQ(mode.mouse.calls[0].point, 1) << "the point the cycle had reached";
    EXPECT_EQ(GetCapture(), nullptr);
    // The cycle is over: a release is no point of it.
    if (IsWindow(viewport)) Mouse(InputKind::kMouseUp, 25, 35);
    for (const MouseCall& call : mode.mouse.calls) EXPECT_NE(call.msg, MOUSE_POINT);
    // Also runs for the case that has already deleted the mode, so a second deletion has to be
    // accepted. The mode is a local of this loop and must be off the stack before the next pass.
    ip->DeleteMode(&mode);
  }
}

// Only the top mode is entered: covering a mode makes it exit, and uncovering it makes it enter
// again. A mode deleted from beneath leaves the top one active.
TEST_F(WindowCommandMode, PushingCoversAModeAndDeletingUncoversIt) {
  RecordingMode below, above;
  ip->PushCommandMode(&below);
  ip->PushCommandMode(&above);
  EXPECT_EQ(below.log, (std::vector<std::string>{"enter", "exit"}));
  ip->DeleteMode(&above);
  EXPECT_EQ(below.log, (std::vector<std::string>{"enter", "exit", "enter"}));
  EXPECT_EQ(ip->GetCommandMode(), &below);
  // Deleting a mode that is not active changes nothing else.
  ip->PushCommandMode(&above);
  ip->DeleteMode(&below);
  EXPECT_EQ(ip->GetCommandMode(), &above);
  EXPECT_EQ(ip->CommandModes().size(), 1u);
  ip->PopCommandMode();
  EXPECT_TRUE(ip->CommandModes().empty());
}

// GetViewport counts a hold that ReleaseViewport gives back, so the two must be paired; asking for
// a window that is no viewport gives null.
TEST_F(WindowCommandMode, ViewportsRedrawsAndTheRubberBand) {
  ViewExp* vpt = ip->GetViewport(viewport);
  ASSERT_NE(vpt, nullptr);
  EXPECT_EQ(vpt->GetHWnd(), viewport);
  EXPECT_EQ(ip->ViewportsHeld(), 1);
  vpt->getGW()->SetViewProjection(Orthographic());
  ip->ReleaseViewport(vpt);
  EXPECT_EQ(ip->ViewportsHeld(), 0);
  EXPECT_EQ(ip->GetViewport(frame), nullptr);
  EXPECT_EQ(ip->FindViewport(viewport)->getGW()->getWinSizeX(), 256);

  // A band drawn over the viewport shows in its display list until the views are redrawn.
  HDC dc = GetDC(viewport);
  const RECT band{10, 10, 60, 40};
  DrawFocusRect(dc, &band);
  ReleaseDC(viewport, dc);
  // Reads the viewport's display list length from a fresh snapshot on each call.
  auto ops = [&] {
    const ScreenSnapshot s = DescribeScreen();
    for (const WindowInfo& w : s.windows) {
      if (w.handle == reinterpret_cast<uintptr_t>(viewport)) {
        EXPECT_EQ(w.kind, WindowKind::kViewport);
        return w.displayList.size();
      }
    }
    // A length neither check expects, so a viewport missing from the snapshot fails the test
    // instead of passing for an empty list.
    return size_t(999);
  };
  EXPECT_EQ(ops(), 1u);
  // The redraw takes effect through the message queue, so the list is empty only after pumping.
  ip->RedrawViews(ip->GetTime());
  PumpUIMessages();
  EXPECT_EQ(ops(), 0u);
  // Taking the requests also resets them, which is why the second call finds none.
  const HostInterface::RedrawRequests r = ip->TakeRedrawRequests();
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.flags, REDRAW_NORMAL);
  EXPECT_EQ(ip->TakeRedrawRequests().count, 0);
}

// ---------------------------------------------------------------------------------------------

class PickBones final : public HitByNameDlgCallback {
 public:
  const char* dialogTitle() override { return "Select bones"; }
  const char* buttonText() override { return "Select"; }
  // rfind with position 0 can match only at the start, which makes this a prefix test: "Bone01"
  // passes and "Box01" does not.
  int filter(INode* node) override { return std::string(node->GetName()).rfind("Bone", 0) == 0; }
  void proc(INodeTab& nodes) override {
    // Set apart from the names so that a confirmed empty choice can be told from a call that never
    // came.
    called = true;
    for (int i = 0; i < nodes.Count(); ++i) chosen.push_back(nodes[i]->GetName());
  }
  bool called = false;
  std::vector<std::string> chosen;
};

using WindowSelectByName = WindowViewportFixture;

// The list is flat and holds child nodes too, but not the filtered "Box01". Rows therefore count
// the filtered names: 0 and 2 are "Bone01" and "Bone03".
TEST_F(WindowSelectByName, TheCallbackFiltersTheListAndReceivesTheChoice) {
  Scene scene;
  INode* root = scene.CreateNode("Bone01");
  scene.CreateNode("Box01");
  INode* child = scene.CreateNode("Bone02", nullptr, root);
  scene.CreateNode("Bone03", nullptr, child);
  ip->SetScene(&scene);

  struct Case {
    const char* name;
    std::vector<int> rows;  // selected before the button is pressed
    int button;
    BOOL result;
    std::vector<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"two picked", {0, 2}, IDOK, TRUE, {"Bone01", "Bone03"}},
      {"none picked, confirmed", {}, IDOK, TRUE, {}},
      {"cancelled", {1}, IDCANCEL, FALSE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickBones cb;
    std::vector<std::string> listed, caption;
    bool frameEnabled = true;
    // DoHitByNameDialog returns only once the dialog is closed, so the input is queued beforehand
    // and runs while the dialog is open. The captured locals outlive the task because its button
    // press is what ends the dialog.
    PostUITask([&] {
      const ScreenSnapshot s = DescribeScreen();
      for (const WindowInfo& w : s.windows) {
        if (w.handle == s.modal) caption.push_back(w.text);
        if (w.handle == reinterpret_cast<uintptr_t>(frame)) frameEnabled = w.enabled;
        if (w.listView && w.parent == s.modal)
          for (const ListViewRow& r : w.listView->rows) listed.push_back(r.cells[0]);
      }
      InputEvent select;
      select.kind = InputKind::kListSelect;
      select.window = s.modal;
      select.control = 100;
      select.rows = c.rows;
      select.item = -1;
      EXPECT_TRUE(ApplyInput(select).accepted);
      InputEvent press;
      press.kind = InputKind::kClick;
      press.window = s.modal;
      press.control = c.button;
      EXPECT_TRUE(ApplyInput(press).accepted);
    });
    EXPECT_EQ(ip->DoHitByNameDialog(&cb), c.result);
    EXPECT_EQ(listed, (std::vector<std::string>{"Bone01", "Bone02", "Bone03"}));
    EXPECT_EQ(caption, std::vector<std::string>{"Select bones"});
    // It started as true, so false shows that the task found the frame disabled behind the dialog.
    EXPECT_FALSE(frameEnabled);
    // Confirming with nothing picked still calls proc, with an empty list; cancelling does not
    // call it.
    EXPECT_EQ(cb.called, c.result == TRUE);
    EXPECT_EQ(cb.chosen, c.chosen);
  }
  EXPECT_TRUE(IsWindowEnabled(frame));
  // The scene is a local and goes away before TearDown destroys the interface, so the interface
  // must let go of it here.
  ip->SetScene(nullptr);
}

}  // namespace
