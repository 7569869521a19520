// The vertex edit mode driven as the user drives it: Assign checked in the panel, then mouse
// input in a viewport through the window layer, with Ctrl, Alt and Shift held or not.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/triobj.h"
#include "plugin/undo_records.h"
#include "tests/support/rollup_panel.h"
#include "tests/support/viewport_camera.h"

namespace {

// Two rows of ten in PixelOf's layout. Tests that give the table fewer entries than this leave the
// last vertices without one.
constexpr int kHitVerts = 20;
// A quarter and its complement 0.75 are exact in binary, so Same can compare the resulting weights
// without a tolerance.
constexpr float kSpinner = 0.25f;  // the spinner's value before each edit

IPoint2 Off(IPoint2 p, int dx, int dy) { return IPoint2(p.x + dx, p.y + dy); }

// Vertex k of hitMesh lies on pixel (20 + 16 (k % 10), 40 + 40 (k / 10)) of a 256 x 256
// viewport, so a click hits one vertex and a band a run of them; 20 vertices, one for each entry
// of the table. The panel is open with Assign checked and B (bone 2) shown.
class VertexEdit : public Panel {
 protected:
  // Mouse, Key and ViewportDrawing read this handle at each call, so a test that stores another
  // value here redirects them to that window.
  HWND viewport = nullptr;

  // Columns are 16 pixels apart and rows 40: vertex 13 is column 3 of row 1, at (20 + 48, 40 + 40)
  // = (68, 80).
  static IPoint2 PixelOf(int k) { return IPoint2(20 + 16 * (k % 10), 40 + 40 * (k / 10)); }

  // Leaves the mode active and the change and redraw counters at zero, so a test counts just what
  // its own input causes.
  void SetUp() override {
    Panel::SetUp();
    viewport = ip.CreateViewport(frame, RECT{0, 0, 256, 256}, "Front");
    ASSERT_NE(viewport, nullptr);
    ip.FindViewport(viewport)->getGW()->SetViewProjection(Orthographic(50));
    mod->hitMesh.setNumVerts(kHitVerts);
    for (int k = 0; k < kHitVerts; ++k) {
      const IPoint2 p = PixelOf(k);
      // Inverts the projection, which shows 16 pixels per unit about the centre (128, 128) with y
      // upwards: vertex 0 on pixel (20, 40) goes to (-6.75, 5.5, 0).
      mod->hitMesh.setVert(k, Point3((p.x - 128) / 16.0f, (128 - p.y) / 16.0f, 0.0f));
    }
    // Picking has begun: the copy above stands for the last evaluation's.
    mod->keepHitMesh = true;
    // The same index as the constant B below. The expected entries of the tests rely on the two
    // agreeing.
    mod->shownBone = 2;
    Click(IDC_ASSIGN);
    ASSERT_EQ(ip.GetCommandMode(), &editVertexMode);
    // Cleared after the click on Assign, so that nothing the set-up caused is counted.
    listener->changes = 0;
    ip.TakeRedrawRequests();
  }

  // Sends one event through ApplyInput and then pumps the messages, so the effects can be checked
  // as soon as it returns. The held flag reports the left button as down during a move; presses
  // and releases pass it as false. A refusal is returned to the caller rather than asserted,
  // because some tests expect one.
  InputResult Mouse(InputKind kind, IPoint2 at, unsigned keys = 0, bool held = false) {
    InputEvent e;
    e.kind = kind;
    e.window = reinterpret_cast<uint64_t>(viewport);
    e.x = at.x;
    e.y = at.y;
    e.keys = keys;
    e.buttons = held ? 1u << kButtonLeft : 0u;
    const InputResult r = ApplyInput(e);
    PumpUIMessages();
    return r;
  }
  // Press and release at one place.
  void PickAt(IPoint2 at, unsigned keys = 0) {
    // A failed ASSERT leaves just this helper, not the test that called it, so the test's own
    // checks still run.
    ASSERT_TRUE(Mouse(InputKind::kMouseDown, at, keys).accepted);
    ASSERT_TRUE(Mouse(InputKind::kMouseUp, at, keys).accepted);
  }
  // Press at from, drag to to, release there.
  void Band(IPoint2 from, IPoint2 to, unsigned keys = 0) {
    // The same keys go with the press, the move and the release. The move reports the left button
    // as held, which makes it part of the drag.
    ASSERT_TRUE(Mouse(InputKind::kMouseDown, from, keys).accepted);
    ASSERT_TRUE(Mouse(InputKind::kMouseMove, to, keys, true).accepted);
    ASSERT_TRUE(Mouse(InputKind::kMouseUp, to, keys).accepted);
  }
  // A band round vertices first to last of one row.
  void BandOver(int first, int last, unsigned keys = 0) {
    // Six pixels of margin is less than half the column spacing, so the neighbours stay outside: 1
    // to 3 gives (30, 34) to (74, 46), while vertices 0 and 4 lie at x = 20 and x = 84. Both
    // vertices must be in one row, or the corners no longer enclose the run.
    Band(Off(PixelOf(first), -6, -6), Off(PixelOf(last), 6, 6), keys);
  }
  void Key(int key) {
    InputEvent e;
    e.kind = InputKind::kKey;
    e.window = reinterpret_cast<uint64_t>(viewport);
    e.key = key;
    ASSERT_TRUE(ApplyInput(e).accepted);
    PumpUIMessages();
  }
  // A window missing from the snapshot gives an empty list too, so an empty result alone does not
  // prove that the viewport exists.
  std::vector<DrawOp> ViewportDrawing() {
    const ScreenSnapshot s = DescribeScreen();
    const WindowInfo* w = FindWindow(s, reinterpret_cast<uint64_t>(viewport));
    return w != nullptr ? w->displayList : std::vector<DrawOp>{};
  }
  // Turns the entry's bone pointers into indices and returns a copy, which keeps its values when
  // the entry is edited or undone later.
  StoredAssignment Stored(int v) { return Entry(v).ToStored(mod->bones.get(), mod->numBones); }
};

// Weights are compared exactly: an edit that rounds differently or touches a weight it should
// leave counts as a difference.
bool Same(const StoredAssignment& a, const StoredAssignment& b) {
  return a.boneIndex0 == b.boneIndex0 && a.boneIndex1 == b.boneIndex1 && a.weight0 == b.weight0 &&
         a.weight1 == b.weight1;
}

// Text for failure messages. The casts spell out the promotion to double that a variadic call
// makes anyway.
std::string Show(const StoredAssignment& s) {
  char text[96];
  std::snprintf(text, sizeof text, "{%d, %d, %g, %g}", s.boneIndex0, s.boneIndex1,
                static_cast<double>(s.weight0), static_cast<double>(s.weight1));
  return text;
}

// Bones by index: A 0, B 2 (the shown bone), C 3; -1 none.
constexpr int A = 0, B = 2, C = 3, none = -1;

// Each case seeds its vertices, makes one gesture and checks the entries, the panel, the undo
// stack, the notifications and the cursor. The expected values show the order of the keys: Ctrl
// adds the shown bone even with Alt held, Alt removes it, Shift sets its weight, and no key just
// picks.
TEST_F(VertexEdit, TheKeysHeldAtReleaseDecideTheEdit) {
  struct Vertex {
    int v;
    StoredAssignment before;
    StoredAssignment after;
  };
  // Equal first and last make the gesture a click on that vertex; otherwise it is a band, and both
  // must lie in one row as BandOver requires.
  struct Gesture {
    unsigned keys;  // held at release
    bool balance;
    int first, last;  // one vertex clicked, or a band over first .. last
  };
  // The label and the title can name different vertices: after a band with Ctrl the label shows
  // the last vertex changed and the title the last one hit.
  struct Shown {
    const char* label;  // the weight label afterwards
    float spinner;      // the spinner afterwards
    const char* info;   // the vertex info title afterwards
  };
  struct Case {
    const char* name;
    Gesture gesture;
    std::vector<Vertex> vertices;
    Shown panel;
  };
  // In the Ctrl band vertex 1 is empty and takes B with weight 1, yet vertex 2 still gets the
  // spinner's 0.25 and keeps 1 - 0.25 = 0.75 for A, so the weight given to one vertex does not
  // carry over to the next. Removing B moves a bone left in bone1 down to bone0 and resets the
  // weights to 1 and 0, even when no bone is left.
  const Case cases[] = {
      {"Ctrl on an empty vertex: bone0, weight 1, the rest untouched",
       {kKeyCtrl, false, 4, 4},
       {{4, {none, none, 0.0f, 0.3f}, {B, none, 1.0f, 0.3f}}},
       {"Weight [v 4, b 0]:", 1.0f, "Vertex info [4]"}},
      {"Ctrl on A/C: C gives way to B with the spinner's weight",
       {kKeyCtrl, false, 4, 4},
       {{4, {A, C, 0.6f, 0.4f}, {A, B, 0.75f, kSpinner}}},
       {"Weight [v 4, b 1]:", kSpinner, "Vertex info [4]"}},
      {"Ctrl on none/C: B goes into bone0 and C stays",
       {kKeyCtrl, false, 4, 4},
       {{4, {none, C, 0.0f, 0.4f}, {B, C, 1.0f, 0.4f}}},
       {"Weight [v 4, b 0]:", 1.0f, "Vertex info [4]"}},
      {"Ctrl band: a vertex already holding B is left, the label follows the last change",
       {kKeyCtrl, false, 1, 3},
       {{1, {none, none, 0.0f, 0.0f}, {B, none, 1.0f, 0.0f}},
        {2, {A, none, 1.0f, 0.0f}, {A, B, 0.75f, kSpinner}},
        {3, {B, none, 1.0f, 0.0f}, {B, none, 1.0f, 0.0f}}},
       {"Weight [v 2, b 1]:", kSpinner, "Vertex info [3]"}},
      {"Ctrl and Alt together act as Ctrl",
       {kKeyCtrl | kKeyAlt, false, 4, 4},
       {{4, {none, none, 0.0f, 0.0f}, {B, none, 1.0f, 0.0f}}},
       {"Weight [v 4, b 0]:", 1.0f, "Vertex info [4]"}},
      {"Alt on a vertex holding only B leaves no bone",
       {kKeyAlt, false, 4, 4},
       {{4, {B, none, 0.7f, 0.0f}, {none, none, 1.0f, 0.0f}}},
       {"Weight [unbound]:", kSpinner, "Vertex info [4]"}},
      {"Alt band: B out of bone0 and out of bone1, a vertex without B left",
       {kKeyAlt, false, 1, 3},
       {{1, {B, A, 0.6f, 0.4f}, {A, none, 1.0f, 0.0f}},
        {2, {A, B, 0.6f, 0.4f}, {A, none, 1.0f, 0.0f}},
        {3, {A, C, 0.6f, 0.4f}, {A, C, 0.6f, 0.4f}}},
       {"Weight [unbound]:", kSpinner, "Vertex info [3]"}},
      {"Shift without Balance sets B's weight alone",
       {kKeyShift, false, 4, 4},
       {{4, {A, B, 0.6f, 0.4f}, {A, B, 0.6f, kSpinner}}},
       {"Weight [v 4, b 1]:", kSpinner, "Vertex info [4]"}},
      {"Shift with Balance sets the other weight to 1 minus it",
       {kKeyShift, true, 4, 4},
       {{4, {B, A, 0.6f, 0.4f}, {B, A, kSpinner, 0.75f}}},
       {"Weight [v 4, b 0]:", kSpinner, "Vertex info [4]"}},
      {"no key with several hits: only the first is picked, nothing changes",
       {0, false, 1, 3},
       {{1, {A, B, 0.6f, 0.4f}, {A, B, 0.6f, 0.4f}},
        {2, {B, none, 1.0f, 0.0f}, {B, none, 1.0f, 0.0f}},
        {3, {B, none, 1.0f, 0.0f}, {B, none, 1.0f, 0.0f}}},
       {"Weight [v 1, b 1]:", 0.4f, "Vertex info [1]"}},
      {"no key on a vertex without B: the label stays unbound",
       {0, false, 4, 4},
       {{4, {A, C, 0.6f, 0.4f}, {A, C, 0.6f, 0.4f}}},
       {"Weight [unbound]:", kSpinner, "Vertex info [4]"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // All cases share one fixture, so the steps of the case before must go or UndoDepth would
    // count them.
    theHold.ClearStacks();
    GiveTable(20);
    for (const Vertex& v : k.vertices) Entry(v.v).FromStored(v.before, mod->bones.get(), 4);
    // A click toggles the box, and its state carries over from the case before, so it is clicked
    // just when it differs from what the case wants.
    if (Checked(IDC_BALANCE) != k.gesture.balance) Click(IDC_BALANCE);
    // Must come before Spin: while the panel shows a vertex's weight, moving the spinner writes
    // that weight. With nothing shown, Spin sets the value for the coming edit and no entry
    // changes.
    bonesDlgProc.ShowWeight(-1, -1, 0.0f);
    Spin(kSpinner);
    // Reset after the panel has been prepared, so that the clicks and the spinner above are not
    // counted with the gesture.
    listener->changes = 0;
    ip.TakeRedrawRequests();
    // Read after the entries are seeded and before the gesture, so a difference later on comes
    // from the gesture.
    const uint64_t revision = mod->table->Revision();

    if (k.gesture.first == k.gesture.last)
      PickAt(PixelOf(k.gesture.first), k.gesture.keys);
    else
      BandOver(k.gesture.first, k.gesture.last, k.gesture.keys);

    // Worked out from the case's own data: true if at least one vertex is meant to end
    // differently. It then decides whether one undo step, one notification and one redraw are
    // expected, or none, however many vertices the band covers.
    bool changed = false;
    for (const Vertex& v : k.vertices) {
      EXPECT_TRUE(Same(Stored(v.v), v.after)) << v.v << ": " << Show(Stored(v.v));
      changed = changed || !Same(v.before, v.after);
    }
    EXPECT_EQ(Text(IDC_WEIGHT_LABEL), k.panel.label);
    EXPECT_FLOAT_EQ(SpinnerValue(), k.panel.spinner);
    EXPECT_EQ(Text(IDC_INFO_TITLE), k.panel.info);
    EXPECT_EQ(theHold.UndoDepth(), changed ? 1 : 0);
    EXPECT_EQ(theHold.UndoName(), changed ? "Edit Vertex" : "");
    // The hold must be closed again even when the gesture changed nothing, with no vertex record
    // left pending.
    EXPECT_FALSE(theHold.Holding());
    EXPECT_EQ(pendingVertexRecords, 0);
    EXPECT_EQ(listener->changes, changed ? 1 : 0);
    EXPECT_EQ(ip.TakeRedrawRequests().count, changed ? 1 : 0);
    EXPECT_EQ(mod->table->Revision() != revision, changed) << "a change marks the table";
    EXPECT_EQ(GetCursor(), editVertexMouseProc.sizeCursor) << "something was hit";
  }
}

TEST_F(VertexEdit, AClickPicksWithinFourPixelsButAnyMoveMakesItABand) {
  // Vertex 0 is on (20, 40), so this is (23, 40), within reach of a click. The band in the second
  // case runs on to (24, 40) and never reaches x = 20.
  const IPoint2 near = Off(PixelOf(0), 3, 0);
  struct Case {
    const char* name;
    bool moved;
    bool changed;
  };
  const Case cases[] = {
      {"press and release three pixels off the vertex", false, true},
      {"the same with a one-pixel move between: a 2 x 1 rectangle beside it", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GiveTable(20);
    theHold.ClearStacks();
    // Puts the title back to none. Otherwise the second case would find the vertex picked by the
    // first and could not show that a miss leaves the title alone.
    bonesDlgProc.ShowVertexInfo(-1);
    if (k.moved)
      Band(near, Off(near, 1, 0), kKeyCtrl);
    else
      PickAt(near, kKeyCtrl);
    EXPECT_EQ(Stored(0).boneIndex0, k.changed ? B : none);
    EXPECT_EQ(theHold.UndoDepth(), k.changed ? 1 : 0);
    EXPECT_EQ(Text(IDC_INFO_TITLE), k.changed ? "Vertex info [0]" : "Vertex info [none]")
        << "a miss leaves the labels as they were";
    // The cursor tells a hit from a miss as well: the size cursor after a hit, the arrow after a
    // miss.
    EXPECT_EQ(GetCursor(),
              k.changed ? editVertexMouseProc.sizeCursor : editVertexMouseProc.arrowCursor);
  }
}

TEST_F(VertexEdit, OneBandIsOneUndoStepThatRestoresEveryEntry) {
  // Written straight into the table with no undo record, so this is the state that a single Undo
  // has to bring back.
  Entry(2) = {Bone(A), Bone(C), 0.6f, 0.4f};
  BandOver(0, 2, kKeyCtrl);
  ASSERT_EQ(theHold.UndoDepth(), 1);
  // Copies taken before the undo, to compare with what Redo puts back.
  const StoredAssignment added[] = {Stored(0), Stored(1), Stored(2)};
  // Shows that the band really replaced C with B in the full entry; without it, an edit that did
  // nothing could pass the comparisons below.
  EXPECT_EQ(added[2].boneIndex1, B);

  ASSERT_TRUE(theHold.Undo());
  EXPECT_TRUE(Same(Stored(0), {none, none, 0.0f, 0.0f}));
  EXPECT_TRUE(Same(Stored(1), {none, none, 0.0f, 0.0f}));
  EXPECT_TRUE(Same(Stored(2), {A, C, 0.6f, 0.4f}));
  // The undone weight is no longer in the table, so the panel must stop showing it as well.
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [unbound]:");
  ASSERT_TRUE(theHold.Redo());
  for (int v = 0; v < 3; ++v) EXPECT_TRUE(Same(Stored(v), added[v])) << v;
}

TEST_F(VertexEdit, EveryWriterOfEntriesIsSeenByTheNextEvaluation) {
  // The batch mapping keeps an index copy of the table, made again only when the table says it
  // changed; each writer below must say so, or vertex 4 would move by its old entry.
  Mesh rest = mod->hitMesh;
  rest.setVert(4, Point3(2.0f, 0.0f, 25.0f));  // beside C's segment, B's node to C's node
  // Deforms a fresh copy of the rest mesh each time, so that movements do not add up from one
  // evaluation to the next. The copy is freed on return; the result is read from hitMesh, which
  // the modifier fills because keepHitMesh is set.
  auto evaluate = [&](TimeValue t) {
    std::unique_ptr<TriObject> copy(CreateNewTriObject());
    copy->mesh = rest;
    ModContext mc;
    ObjectState os(copy.get());
    mod->ModifyObject(t, mc, &os, nullptr);
  };
  // Seen from the front, from 50 before the plane y = 0, with z = 25 at the centre: (x, y, z)
  // lands on pixel (16 x + 128, 128 - 16 (z - 25)), vertex 4 at rest alone on (160, 128).
  ViewProjection front = Orthographic();
  // Points are row vectors here: (x, y, z) becomes (x, z - 25, -y - 50), so vertex 4 at (2, 0, 25)
  // goes to (2, 0, -50), and 2 units right of the centre is pixel 160.
  front.view = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -25, -50, 1};
  ip.FindViewport(viewport)->getGW()->SetViewProjection(front);
  // At frame 10 C's segment has moved by (10, 0, 0); A's has not moved.
  const TimeValue t = FrameToTime(10);
  // Both ends of C's segment move by the same amount, so C only translates, with no turn or
  // stretch to work into the expected positions.
  b->SetNodeTM(t, TransMatrix(Point3(10, 0, 20)));
  c->SetNodeTM(t, TransMatrix(Point3(10, 0, 30)));
  const Point3 byC(12, 0, 25), byA(2, 0, 25);

  // The steps run in order on one entry, each starting from what the one before left there.
  struct Step {
    const char* name;
    std::function<void()> write;
    Point3 at;  // vertex 4 at frame 10 afterwards
  };
  // In x, C alone gives 12. Adding A at 0.25 gives 0.75 * 12 + 0.25 * 2 = 9.5. The spinner at 0.5
  // leaves C's 0.75 alone, so the weights add up to 1.25: x becomes 10 and z 31.25. Undo returns
  // to 9.5. Both picks come while the weights still add up to 1, so at rest the vertex is on the
  // pixel they click.
  const Step steps[] = {
      {"Ctrl pick with C shown",
       [this] {
         mod->shownBone = C;
         PickAt(IPoint2(160, 128), kKeyCtrl);
       },
       byC},
      {"Ctrl pick with A shown, the spinner at 0.25",
       [this] {
         mod->shownBone = A;
         bonesDlgProc.ShowWeight(-1, -1, 0.0f);
         Spin(0.25);
         PickAt(IPoint2(160, 128), kKeyCtrl);
       },
       0.75f * byC + 0.25f * byA},
      {"the spinner sets A's weight", [this] { Spin(0.5); }, 0.75f * byC + 0.5f * byA},
      {"undo", [] { ASSERT_TRUE(theHold.Undo()); }, 0.75f * byC + 0.25f * byA},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    evaluate(0);  // at rest: hitMesh where the picks expect it, the index copy up to date
    ASSERT_EQ(mod->table->count, 20) << "the table is current and stays";
    step.write();
    // Nothing but the step lies between the two evaluations, so if the step did not mark the
    // table, this one would still use the index copy made at rest.
    evaluate(t);
    const Point3 moved = mod->hitMesh.getVert(4);
    EXPECT_NEAR(moved.x, step.at.x, 1e-4f);
    EXPECT_NEAR(moved.y, step.at.y, 1e-4f);
    EXPECT_NEAR(moved.z, step.at.z, 1e-4f);
  }
}

// Moves the mouse with no button down. The cursor follows the same order of keys as the edit: Ctrl
// before Alt, Alt before Shift.
TEST_F(VertexEdit, TheCursorAnnouncesTheActionOverAVertex) {
  struct Case {
    unsigned keys;
    bool overVertex;
    // A pointer to member, so that the case names a cursor and the handle is read from the mouse
    // procedure when it is checked.
    HCURSOR EditVertexMouseProc::*cursor;
  };
  const Case cases[] = {
      {0, true, &EditVertexMouseProc::pickCursor},
      {kKeyCtrl, true, &EditVertexMouseProc::addCursor},
      {kKeyAlt, true, &EditVertexMouseProc::removeCursor},
      {kKeyShift, true, &EditVertexMouseProc::weightCursor},
      {kKeyCtrl | kKeyAlt | kKeyShift, true, &EditVertexMouseProc::addCursor},
      {kKeyAlt | kKeyShift, true, &EditVertexMouseProc::removeCursor},
      {kKeyCtrl, false, &EditVertexMouseProc::arrowCursor},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys * 2 + k.overVertex);
    // Vertex 5 is on (100, 40). The first offset gives (96, 44), the corner of the four-pixel
    // reach; the second gives (108, 40), halfway to vertex 6 and too far from both.
    const IPoint2 at = k.overVertex ? Off(PixelOf(5), -4, 4) : Off(PixelOf(5), 8, 0);
    ASSERT_TRUE(Mouse(InputKind::kMouseMove, at, k.keys).accepted);
    const HCURSOR expected = editVertexMouseProc.*k.cursor;
    // A null handle could equal a null current cursor, and the comparison below would then prove
    // nothing.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(GetCursor(), expected);
    // What the page shows.
    EXPECT_EQ(DescribeScreen().cursor.handle, reinterpret_cast<uint64_t>(expected));
  }
  EXPECT_EQ(DescribeScreen().cursor.systemId, 32512) << "the arrow, last";
  // Goes back over the vertex, because the last case left the system arrow showing and the checks
  // below need one of the module's cursors.
  ASSERT_TRUE(Mouse(InputKind::kMouseMove, PixelOf(5), kKeyAlt).accepted);
  const CursorInfo shown = DescribeScreen().cursor;
  EXPECT_EQ(shown.systemId, 0) << "the module's own cursor";
  EXPECT_EQ(shown.width, 32);
  EXPECT_EQ(shown.hotX, 0);
  EXPECT_EQ(shown.hotY, 0);
  EXPECT_TRUE(theHold.UndoDepth() == 0 && listener->changes == 0) << "moving edits nothing";
}

TEST_F(VertexEdit, CursorsAreLoadedWhileTheModeIsActiveAndReleasedAfter) {
  // Kept so that the handle can be tried again after the mode has let go of it.
  const HCURSOR pick = editVertexMouseProc.pickCursor;
  ASSERT_NE(pick, nullptr);
  // This one is the system's shared cursor, unlike the pick cursor, which is destroyed when the
  // mode leaves.
  EXPECT_EQ(editVertexMouseProc.sizeCursor, LoadCursorA(nullptr, IDC_SIZEALL));
  Click(IDC_ASSIGN);  // unchecked: the mode leaves and its mouse procedure hears uninit
  for (HCURSOR h : {editVertexMouseProc.arrowCursor, editVertexMouseProc.pickCursor,
                    editVertexMouseProc.addCursor, editVertexMouseProc.removeCursor,
                    editVertexMouseProc.weightCursor, editVertexMouseProc.sizeCursor})
    EXPECT_EQ(h, nullptr);
  // SetCursor ignores a handle that no longer names a cursor, so an unchanged current cursor shows
  // that the old one was destroyed.
  const HCURSOR before = GetCursor();
  SetCursor(pick);
  EXPECT_EQ(GetCursor(), before) << "the module's cursor was destroyed: no longer a cursor";
  // Checks Assign again: entering the mode a second time must load the cursors anew.
  Click(IDC_ASSIGN);
  EXPECT_NE(editVertexMouseProc.pickCursor, nullptr);
}

// The drag holds no key, so the band can be followed on its own without an edit at the end.
TEST_F(VertexEdit, TheBandFollowsTheMouseAndIsGoneAtRelease) {
  const IPoint2 anchor(10, 30), first(60, 50), second(100, 45);
  ASSERT_TRUE(Mouse(InputKind::kMouseDown, anchor).accepted);
  EXPECT_TRUE(ViewportDrawing().empty()) << "no band before the mouse moves";
  ASSERT_TRUE(Mouse(InputKind::kMouseMove, first, 0, true).accepted);
  std::vector<DrawOp> ops = ViewportDrawing();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, DrawOpKind::kFocusRect);
  // The band's corners are the place of the press and the present mouse position.
  const RECT band{10, 30, 60, 50};
  EXPECT_TRUE(EqualRect(&ops[0].rect, &band));
  // Drawn again where it was, the old band is erased; the new one goes from the anchor.
  ASSERT_TRUE(Mouse(InputKind::kMouseMove, second, 0, true).accepted);
  ops = ViewportDrawing();
  // Still one rectangle: the earlier one must be gone, not merely covered by the new one.
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].rect.right, 100);
  EXPECT_EQ(ops[0].rect.bottom, 45);
  ASSERT_TRUE(Mouse(InputKind::kMouseUp, second).accepted);
  EXPECT_TRUE(ViewportDrawing().empty());
  EXPECT_EQ(theHold.UndoDepth(), 0) << "with no key held, a pick";
}

TEST_F(VertexEdit, WithNoBoneShownTheModeIsInert) {
  // Set while the mode is already active, so the mode has to look at the shown bone with each
  // event rather than once on entry.
  mod->shownBone = -1;
  ASSERT_TRUE(Mouse(InputKind::kMouseMove, PixelOf(3), kKeyCtrl).accepted);
  EXPECT_NE(GetCursor(), editVertexMouseProc.addCursor);
  ASSERT_TRUE(Mouse(InputKind::kMouseDown, Off(PixelOf(1), -6, -6), kKeyCtrl).accepted);
  // While the viewport holds the capture only the mode could change the cursor.
  const HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
  // A cursor the mode does not use serves as a marker: finding it still in place after the release
  // shows that the mode set none.
  SetCursor(cross);
  ASSERT_TRUE(Mouse(InputKind::kMouseMove, Off(PixelOf(3), 6, 6), kKeyCtrl, true).accepted);
  EXPECT_TRUE(ViewportDrawing().empty()) << "no band";
  ASSERT_TRUE(Mouse(InputKind::kMouseUp, Off(PixelOf(3), 6, 6), kKeyCtrl).accepted);
  EXPECT_EQ(GetCursor(), cross);
  // Looks at the whole table and not just at the vertices under the drag.
  for (int v = 0; v < 20; ++v) EXPECT_EQ(Stored(v).boneIndex0, none);
  EXPECT_EQ(theHold.UndoDepth(), 0);
  EXPECT_EQ(listener->changes, 0);
  EXPECT_EQ(Text(IDC_INFO_TITLE), "Vertex info [none]");
}

TEST_F(VertexEdit, ATableShorterThanTheHitMeshOrNoneAtAllSkipsThoseVertices) {
  // The mesh gained a vertex since the table was built: 17 and 18 are in it, 19 past it.
  GiveTable(19);
  // All three vertices are hit, but 19 has no entry and must be passed over without stopping the
  // edit of the other two.
  BandOver(17, 19, kKeyCtrl);
  EXPECT_EQ(Stored(17).boneIndex0, B);
  EXPECT_EQ(Stored(18).boneIndex0, B);
  // The edit must not grow the table to make room for the vertex past its end.
  EXPECT_EQ(mod->table->count, 19);
  EXPECT_EQ(theHold.UndoDepth(), 1);
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [v 18, b 0]:");
  EXPECT_EQ(Text(IDC_INFO_TITLE), "Vertex info [none]") << "the last hit, 19, has no entry";

  mod->table.reset();
  theHold.ClearStacks();
  listener->changes = 0;
  // Tries a pick and each of the three edits. None may fail for want of a table, and none may
  // create one.
  for (unsigned keys : {0u, kKeyCtrl, kKeyAlt, kKeyShift}) PickAt(PixelOf(2), keys);
  EXPECT_EQ(theHold.UndoDepth(), 0);
  EXPECT_EQ(listener->changes, 0);
  EXPECT_EQ(mod->table, nullptr);
}

// The three cases share one table that is not refilled. Each finds empty entries because the
// aborted drags before it changed nothing.
TEST_F(VertexEdit, AnAbortedDragEditsNothingAndTakesItsBand) {
  struct Case {
    const char* name;
    std::function<void()> abort;
  };
  const Case cases[] = {
      {"Escape", [this] { Key(VK_ESCAPE); }},
      {"the right button",
       [this] {
         // Built by hand because Mouse has no way to name the right button. The left one is
         // reported as still held, as it would be in the middle of a drag.
         InputEvent e;
         e.kind = InputKind::kMouseDown;
         e.window = reinterpret_cast<uint64_t>(viewport);
         e.button = kButtonRight;
         e.x = 40;
         e.y = 40;
         e.buttons = 1u << kButtonLeft;
         ASSERT_TRUE(ApplyInput(e).accepted);
         PumpUIMessages();
       }},
      {"the capture taken by another window",
       [this] {
         // Taking the capture is what ends the drag. It is given back at once so that the check
         // for no capture below holds in this case too.
         SetCapture(frame);
         ReleaseCapture();
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Left to finish, this drag would give B to vertices 0 to 4, the ones examined at the end.
    ASSERT_TRUE(Mouse(InputKind::kMouseDown, Off(PixelOf(0), -6, -6), kKeyCtrl).accepted);
    ASSERT_TRUE(Mouse(InputKind::kMouseMove, Off(PixelOf(4), 6, 6), kKeyCtrl, true).accepted);
    // Makes sure there is a band to remove, so that the empty drawing after the abort means
    // something.
    ASSERT_EQ(ViewportDrawing().size(), 1u);
    k.abort();
    EXPECT_TRUE(ViewportDrawing().empty());
    EXPECT_EQ(GetCapture(), nullptr);
    // The release that follows is no point of any cycle.
    ASSERT_TRUE(Mouse(InputKind::kMouseUp, Off(PixelOf(4), 6, 6), kKeyCtrl).accepted);
    for (int v = 0; v < 5; ++v) EXPECT_EQ(Stored(v).boneIndex0, none) << v;
    EXPECT_EQ(theHold.UndoDepth(), 0);
  }
}

TEST_F(VertexEdit, InputForWindowsThatAreGoneOrNeverWereIsRefused) {
  ASSERT_TRUE(Mouse(InputKind::kMouseDown, Off(PixelOf(0), -6, -6), kKeyCtrl).accepted);
  ASSERT_TRUE(Mouse(InputKind::kMouseMove, Off(PixelOf(2), 6, 6), kKeyCtrl, true).accepted);
  // The viewport closes in the middle of a drag: the cycle ends with it.
  const HWND gone = viewport;
  ASSERT_TRUE(ip.DestroyViewport(gone));
  PumpUIMessages();
  EXPECT_EQ(GetCapture(), nullptr);
  // Closing the viewport in the middle of a drag must also give back whatever hold the mode had on
  // it.
  EXPECT_EQ(ip.ViewportsHeld(), 0);
  // The fixture still keeps the old handle, so this release is addressed to the window just
  // destroyed.
  const InputResult late = Mouse(InputKind::kMouseUp, PixelOf(2));
  EXPECT_FALSE(late.accepted);
  EXPECT_NE(late.reason.find("unknown window"), std::string::npos) << late.reason;
  // A made-up value that was never a window, to be refused like the closed one.
  viewport = reinterpret_cast<HWND>(uintptr_t{0x7777});
  EXPECT_FALSE(Mouse(InputKind::kMouseMove, IPoint2(1, 1)).accepted);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(Stored(v).boneIndex0, none) << v;
  EXPECT_EQ(theHold.UndoDepth(), 0);

  // Outside the client area, and no capture to take it: refused.
  viewport = ip.CreateViewport(frame, RECT{0, 0, 256, 256}, "Again");
  // A new viewport needs the projection set again, or the vertices would not lie on PixelOf's
  // pixels. Assign is still checked, so the mode works here without another click.
  ip.FindViewport(viewport)->getGW()->SetViewProjection(Orthographic(50));
  EXPECT_FALSE(Mouse(InputKind::kMouseDown, IPoint2(300, 10), kKeyCtrl).accepted);
  // With the capture, a drag may end past the edge; the band still selects what it covers.
  Band(Off(PixelOf(8), -6, -6), IPoint2(400, 45), kKeyCtrl);
  // The band runs from (142, 34) to (400, 45): vertices 8 and 9 at x = 148 and 164 are inside, and
  // 7 at x = 132 is left of it.
  EXPECT_EQ(Stored(8).boneIndex0, B);
  EXPECT_EQ(Stored(9).boneIndex0, B);
  EXPECT_EQ(Stored(7).boneIndex0, none);
}

}  // namespace
