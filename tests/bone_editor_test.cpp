// The Bone Editor, opened by the panel's Edit Bones and driven through the window layer's input:
// its rows, Reset Params, Apply, Edit Curve by button and by double click, and its message box.
#include "ui/bone_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/commctrl.h"
#include "tests/support/rollup_panel.h"
#include "tests/support/ui_steps.h"
#include "ui/curve_editor.h"

namespace {

using namespace ui_steps;

// How the default curve reads in the Curve column: its type and the four x coordinates.
constexpr const char* kDefaultText = "LINR, -0.1, 0, 1, 1.1";

// A curve unlike the default, different for every bone.
BoneCurve Custom(int bone) {
  // The first x depends on the bone, -0.5 for bone 0 down to -3.5 for bone 3, so a curve put back
  // into the wrong bone is noticed.
  BoneCurve c;
  c.type = Smooth;
  c.points[0] = {-0.5f - bone, 0.25f};
  c.points[1] = {0.1f, 0.9f};
  c.points[2] = {0.7f, 0.8f};
  c.points[3] = {1.5f, 0.1f};
  return c;
}

// Compares exactly, with no tolerance, since the curves are meant to be copies. The cached top
// line is left out, so curves that differ only there count as the same.
bool SameCurve(const BoneCurve& a, const BoneCurve& b) {
  if (a.type != b.type) return false;
  for (int i = 0; i < 4; ++i) {
    if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
  }
  return true;
}

// The panel of Panel (tests/support/rollup_panel.h), whose modifier has bones A, P, B, C with P (index 1) invalid.
class BoneEditor : public Panel {
 protected:
  // Set by the second step of InEditor, so it is of use only in the steps after that. It keeps its
  // value after the dialog has closed, which the last test relies on.
  HWND editor = nullptr;

  // Opens the Bone Editor from the panel and runs steps inside it; the last must close it.
  void InEditor(std::vector<std::function<void()>> steps) {
    // Both inserts go to the front, so the one written second runs first: the click opens the
    // editor, then Modal() fetches its handle, then the test's own steps follow.
    steps.insert(steps.begin(), [this] { editor = Modal(); });
    steps.insert(steps.begin(), [this] { ClickControl(page, IDC_EDIT_BONES); });
    Steps run(std::move(steps));
  }
  HWND List() { return GetDlgItem(editor, IDC_BONE_LIST); }
  const WindowInfo* ListInfo(const ScreenSnapshot& s) { return FindWindowInfo(s, List()); }
  // Reads the second column, Curve, from a fresh snapshot, one text per row from the top. Without
  // a list the result is empty.
  std::vector<std::string> CurveTexts() {
    std::vector<std::string> texts;
    const ScreenSnapshot s = DescribeScreen();
    if (const WindowInfo* list = ListInfo(s))
      for (const ListViewRow& r : list->listView->rows) texts.push_back(r.cells[1]);
    return texts;
  }
  // Takes the row in the list, not the bone index. Bone 1 has no row, so row 1 is bone 2 and row 2
  // is bone 3.
  void SelectRow(int row) {
    InputEvent e;
    e.kind = InputKind::kListSelect;
    e.control = IDC_BONE_LIST;
    e.item = row;
    Send(editor, e);
  }
  // A row of -1 stands for a double click that hits no row.
  void DoubleClickRow(int row) {
    InputEvent e;
    e.kind = InputKind::kListDoubleClick;
    e.control = IDC_BONE_LIST;
    e.item = row;
    Send(editor, e);
  }
};

TEST_F(BoneEditor, RowsAreTheValidBonesByIndexWithTheirCurves) {
  // Gives B a text of its own, so a row showing another bone's curve can't go unnoticed.
  Bone(2)->curve.type = Smooth;
  std::vector<LPARAM> params;
  std::vector<ListViewRow> rows;
  std::vector<ListViewColumn> columns;
  std::string caption;
  bool listStyleOk = false;
  InEditor({[&] {
    // What the dialog shows is copied into locals here, because it has to be read while the editor
    // is open; the checks run after it has closed.
    const ScreenSnapshot s = DescribeScreen();
    caption = FindWindowInfo(s, editor)->text;
    const WindowInfo* list = ListInfo(s);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->listView);
    rows = list->listView->rows;
    columns = list->listView->columns;
    listStyleOk = list->listView->singleSelect && (list->style & LVS_REPORT);
    // Each row carries its bone's index in lParam, which is how a row leads back to the bone once
    // invalid ones are skipped.
    for (int row = 0; row < ListView_GetItemCount(List()); ++row) {
      LVITEMA item;
      item.mask = LVIF_PARAM;
      item.iItem = row;
      ListView_GetItem(List(), &item);
      params.push_back(item.lParam);
    }
    ClickControl(editor, IDCANCEL);
  }});
  EXPECT_EQ(caption, "Bone Editor");
  EXPECT_TRUE(listStyleOk);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].text, "Bone");
  EXPECT_EQ(columns[0].width, 100);
  EXPECT_EQ(columns[1].text, "Curve");
  EXPECT_EQ(columns[1].width, 120);
  EXPECT_EQ(columns[0].format, LVCFMT_LEFT);
  EXPECT_EQ(columns[1].format, LVCFMT_LEFT);
  // P, bone 1, is not a valid bone: it has no row, and the rows after it keep their indices.
  EXPECT_EQ(params, (std::vector<LPARAM>{0, 2, 3}));
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::vector<std::string>> cells = {
      {"A", kDefaultText}, {"B", "SMTH, -0.1, 0, 1, 1.1"}, {"C", kDefaultText}};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].cells, cells[i]) << "row " << i;
  EXPECT_FALSE(rows[0].selected || rows[1].selected || rows[2].selected);
}

// Reset Params writes straight into the bones while the editor is open, so Cancel has to bring the
// old curves back. Each bone starts with a different curve to show that each gets its own.
TEST_F(BoneEditor, ResetParamsSetsTheValidBonesDefaultsAndCancelRestoresEveryCurve) {
  for (int i = 0; i < 4; ++i) Bone(i)->curve = Custom(i);
  const int version = mod->boneSetVersion;
  std::vector<std::string> afterReset;
  std::vector<bool> defaultsInside;
  InEditor({[&] { ClickControl(editor, IDC_RESET_PARAMS); },
            [&] {
              afterReset = CurveTexts();
              BoneCurve defaults;
              for (int i = 0; i < 4; ++i)
                defaultsInside.push_back(SameCurve(Bone(i)->curve, defaults));
              EXPECT_EQ(mod->boneSetVersion, version) << "Reset Params bumps nothing";
              ClickControl(editor, IDCANCEL);
            }});
  EXPECT_EQ(afterReset, (std::vector<std::string>(3, kDefaultText)));
  // The invalid bone keeps its curve: only valid bones are reset.
  EXPECT_EQ(defaultsInside, (std::vector<bool>{true, false, true, true}));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameCurve(Bone(i)->curve, Custom(i))) << "bone " << i;
  // A cancelled session must leave no undo entry, although the bones were changed in between.
  EXPECT_EQ(theHold.UndoDepth(), 0);
}

TEST_F(BoneEditor, ApplyBumpsTheVersionAndRedrawsTheViewports) {
  // Takes away the requests made so far, so the count read after Apply is Apply's own.
  ip.TakeRedrawRequests();
  const int version = mod->boneSetVersion;
  int versionAfterApply = 0, changesAfterApply = 0;
  HostInterface::RedrawRequests redraws;
  InEditor({[&] { ClickControl(editor, IDC_APPLY); },
            [&] {
              // Read before OK is pressed, since OK raises the version a second time.
              versionAfterApply = mod->boneSetVersion;
              changesAfterApply = listener->changes;
              redraws = ip.TakeRedrawRequests();
              ClickControl(editor, IDOK);
            }});
  EXPECT_EQ(versionAfterApply, version + 1);
  EXPECT_EQ(changesAfterApply, 1);
  EXPECT_EQ(redraws.count, 1);
  EXPECT_EQ(redraws.time, ip.GetTime());
  EXPECT_EQ(redraws.flags, REDRAW_NORMAL);
  // OK bumps once more, so the next evaluation drops a table stamped before either.
  EXPECT_EQ(mod->boneSetVersion, version + 2);
  // A table is current only while its stamp equals boneSetVersion. No table at all counts as -1
  // here and passes as well.
  EXPECT_NE(mod->table == nullptr ? -1 : mod->table->stamp, mod->boneSetVersion);
}

TEST_F(BoneEditor, EditCurveByButtonOrDoubleClickEditsACopyOfTheSelectedBone) {
  struct Case {
    const char* name;
    bool doubleClick;
    int curveButton;
    CurveType bone2After;
    const char* rowAfter;
  };
  const Case cases[] = {
      {"button, OK", false, IDOK, Smooth, "SMTH, -0.1, 0, 1, 1.1"},
      {"button, Cancel", false, IDCANCEL, Linear, kDefaultText},
      {"double click, OK", true, IDOK, Smooth, "SMTH, -0.1, 0, 1, 1.1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // An earlier case that ended with OK left this bone smooth, and each case has to start from
    // the linear default.
    Bone(2)->curve.SetDefaults();
    std::string curveCaption;
    // Starts as Smooth, the opposite of what is expected, so the check below can't pass if the
    // step that reads the bone never ran.
    CurveType whileOpen = Smooth;
    std::vector<std::string> texts;
    HWND curveEditor = nullptr;
    InEditor({[&] {
                if (k.doubleClick) {
                  DoubleClickRow(1);
                } else {
                  SelectRow(1);
                  ClickControl(editor, IDC_EDIT_CURVE);
                }
              },
              [&] {
                // With the curve editor open on top, Modal() returns its handle and no longer the
                // Bone Editor's.
                curveEditor = Modal();
                const ScreenSnapshot s = DescribeScreen();
                const WindowInfo* info = FindWindowInfo(s, curveEditor);
                curveCaption = info ? info->text : "";
                ClickControl(curveEditor, IDC_SMOOTH);
              },
              [&] {
                // Smooth has already been chosen in the curve editor, yet the bone must still be
                // linear until OK.
                whileOpen = Bone(2)->curve.type;
                ClickControl(curveEditor, k.curveButton);
              },
              [&] {
                // The row has to show the outcome as soon as the curve editor closes, before the
                // Bone Editor itself is confirmed.
                texts = CurveTexts();
                ClickControl(editor, IDOK);
              }});
    EXPECT_EQ(curveCaption, "Edit Bone Curve");
    EXPECT_EQ(whileOpen, Linear) << "the editor works on a copy";
    EXPECT_EQ(Bone(2)->curve.type, k.bone2After);
    // Only the middle row, bone 2, may change; its neighbours keep the default text.
    EXPECT_EQ(texts, (std::vector<std::string>{kDefaultText, k.rowAfter, kDefaultText}));
    EXPECT_EQ(Bone(0)->curve.type, Linear);
  }
}

// Nothing is selected when the editor opens, so the button has no bone to work on, and neither has
// a double click beside the rows. Both must end in the same message box, and so must the button
// when the list is empty.
TEST_F(BoneEditor, EditCurveWithoutASelectedRowAsksForABone) {
  struct Case {
    const char* name;
    bool noValidBone;
    bool doubleClick;
  };
  const Case cases[] = {
      {"button", false, false},
      {"double click on empty space", false, true},
      {"no valid bone", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.noValidBone) Pick({p});
    std::optional<MessageBoxInfo> box;
    HWND boxOwner = nullptr;
    // Neither 0 nor 3, so a count that was never read fails in every case.
    int rows = -1;
    HWND afterBox = nullptr;
    InEditor({[&] {
                rows = ListView_GetItemCount(List());
                if (k.doubleClick)
                  DoubleClickRow(-1);
                else
                  ClickControl(editor, IDC_EDIT_CURVE);
              },
              [&] {
                const ScreenSnapshot s = DescribeScreen();
                // The snapshot holds window handles as numbers, hence the casts. The box is
                // whatever window is modal at this point.
                const WindowInfo* info = FindWindowInfo(s, reinterpret_cast<HWND>(s.modal));
                if (info) {
                  box = info->messageBox;
                  boxOwner = reinterpret_cast<HWND>(info->owner);
                }
                InputEvent press;
                // The box is answered by an input event that names the button by its id.
                press.kind = InputKind::kMessageBoxButton;
                press.item = IDOK;
                Send(reinterpret_cast<HWND>(s.modal), press);
              },
              [&] {
                // Had a curve editor opened behind the box, its handle would turn up here in place
                // of the Bone Editor's.
                afterBox = Modal();
                ClickControl(editor, IDCANCEL);
              }});
    EXPECT_EQ(rows, k.noValidBone ? 0 : 3);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, "Please select a bone first");
    EXPECT_EQ(box->caption, "Error");
    EXPECT_EQ(box->icon, MessageBoxIcon::kError);
    ASSERT_EQ(box->buttons.size(), 1u);
    EXPECT_EQ(box->buttons[0].id, IDOK);
    EXPECT_EQ(boxOwner, editor);
    EXPECT_EQ(afterBox, editor) << "back in the Bone Editor, no curve editor opened";
  }
}

TEST_F(BoneEditor, CurveEditorOkWritesTheDraggedCurveIntoTheBone) {
  // The editor opens on bone C's curve; point 1 (0, 1) is dragged 20 pixels to the right.
  HWND curveEditor = nullptr;
  std::string rowText;
  float draggedX = 0.0f;
  InEditor({[&] {
              // Row 2 is bone 3, because the invalid bone 1 has no row.
              SelectRow(2);
              ClickControl(editor, IDC_EDIT_CURVE);
            },
            [&] {
              curveEditor = Modal();
              // A graph set up on the same window gives the test the editor's own mapping between
              // pixels and curve values, so no pixel position is hard-coded.
              CurveGraph g;
              g.Init(curveEditor);
              const int x = g.ToPixelX(0.0f), y = g.ToPixelY(1.0f);
              // The expected x is worked out from the target pixel, not as 0 plus a distance. The
              // drag ends on a whole pixel, and the later check for equality needs the same
              // rounding.
              draggedX = g.FromPixelX(x + 20);
              Mouse(curveEditor, InputKind::kMouseDown, x, y);
              Mouse(curveEditor, InputKind::kMouseMove, x + 20, y);
              Mouse(curveEditor, InputKind::kMouseUp, x + 20, y);
            },
            [&] { ClickControl(curveEditor, IDOK); },
            [&] {
              rowText = CurveTexts()[2];
              ClickControl(editor, IDOK);
            }});
  // Makes sure that 20 pixels are a real move; with a mapping that hardly moved the point, the
  // comparison below would prove little.
  EXPECT_GT(draggedX, 0.1f);
  EXPECT_EQ(Bone(3)->curve.points[1].x, draggedX);
  char expected[64];
  // The row shows x with two significant digits, so the expected text is built with %.2g from the
  // full value. The other three numbers are the default ones, as only point 1 moved.
  std::snprintf(expected, sizeof expected, "LINR, -0.1, %.2g, 1, 1.1", double(draggedX));
  EXPECT_EQ(rowText, expected);
  EXPECT_EQ(theHold.UndoName(), "Edit Bones");
}

// Covers two ways a message can come too late: the editor is open but its modifier has been let
// go, and the dialog itself no longer exists.
TEST_F(BoneEditor, MessagesAfterThePanelClosedOrTheDialogWentChangeNothing) {
  for (int i = 0; i < 4; ++i) Bone(i)->curve = Custom(i);
  const int version = mod->boneSetVersion;
  InEditor({[&] {
    // The panel lets go of the modifier while the editor is open: its buttons do nothing.
    mod->EndEditParams(&ip, 0, nullptr);
    // Sent directly to the dialog's window, so each command is handled before the next line runs.
    for (int id : {IDC_APPLY, IDC_RESET_PARAMS}) SendMessageA(editor, WM_COMMAND, id, 0);
    ClickControl(editor, IDOK);
  }});
  // Apply and OK would each have raised the version, and Reset Params would have replaced the
  // curves of the valid bones. None of that may happen once the modifier is gone.
  EXPECT_EQ(mod->boneSetVersion, version);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameCurve(Bone(i)->curve, Custom(i))) << "bone " << i;
  // A handle of a dialog that is gone.
  EXPECT_EQ(BoneEditorDlgProc(editor, WM_COMMAND, IDC_EDIT_CURVE, 0), TRUE);
  // Calls the procedure directly with the old handle. Both messages must count as handled, and
  // neither may bring up a curve editor or a message box, which the check for a modal window
  // confirms.
  EXPECT_EQ(BoneEditorDlgProc(editor, WM_INITDIALOG, 0, 0), TRUE);
  EXPECT_EQ(DescribeScreen().modal, 0u);
}

}  // namespace
