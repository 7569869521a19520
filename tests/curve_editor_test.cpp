// The curve editor on a curve of its own, driven through the window layer's input: the view
// range and its spinners, the graph in the display list, the drag of a control point with its
// clamps, cancels and loss of capture, the cursor, and the type buttons.
//
// Dialog 109 puts frame 1026 at (59, 11)-(281, 162) in the dialog's client pixels, so the graph
// is (60, 12)-(280, 161). With the default range the scales are 206 / 1.5 and 139 / 1.1, and the
// default curve's points (-0.1, 0), (0, 1), (1, 1), (1.1, 0) land on x 87, 101, 238, 252 and
// y 155, 29, 29, 155 (155.99999 truncates to 155).
#include "ui/curve_editor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/bone_curve.h"
#include "host/custcont.h"
#include "host/module_resources.h"
#include "plugin/module.h"
#include "resources/resource.h"
#include "tests/support/ui_steps.h"

namespace {

using namespace ui_steps;

constexpr UINT kOpenEditor = WM_USER + 1;
constexpr RECT kGraph{60, 12, 280, 161};

BoneCurve* openedCurve = nullptr;
INT_PTR editorResult = 0;

// A stage window that runs the curve editor when told to, as the Bone Editor would.
LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kOpenEditor) {
    editorResult = DialogBoxParamA(moduleInstance, MAKEINTRESOURCE(IDD_CURVE_EDITOR), hwnd,
                                   CurveEditorDlgProc, reinterpret_cast<LPARAM>(openedCurve));
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class CurveEditor : public ::testing::Test {
 protected:
  HWND owner = nullptr;
  HWND dialog = nullptr;
  BoneCurve curve;

  void SetUp() override {
    DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr);
    static const bool registered = [] {
      WNDCLASSA wc;
      wc.lpfnWndProc = OwnerProc;
      wc.lpszClassName = "CurveEditorTestOwner";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    owner = CreateWindowExA(0, "CurveEditorTestOwner", "Stage", WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                            1000, 700, nullptr, nullptr, nullptr, nullptr);
    curveViewRangeSet = 0;  // as in a module loaded afresh
  }
  void TearDown() override {
    PumpUIMessages();
    DestroyWindow(owner);
  }

  // Opens the editor on curve and runs steps inside it; the last step must close it.
  void InEditor(std::vector<std::function<void()>> steps) {
    steps.insert(steps.begin(), [this] { dialog = Modal(); });
    steps.insert(steps.begin(), [this] {
      openedCurve = &curve;
      PostMessageA(owner, kOpenEditor, 0, 0);
    });
    Steps run(std::move(steps));
  }
  void Close(int id = IDOK) { ClickControl(dialog, id); }

  std::vector<DrawOp> DisplayList() {
    const ScreenSnapshot s = DescribeScreen();
    const WindowInfo* w = FindWindowInfo(s, dialog);
    return w ? w->displayList : std::vector<DrawOp>{};
  }
  std::string Text(int id) {
    char text[64];
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
  }
  void Spin(int id, double value) {
    InputEvent e;
    e.kind = InputKind::kSpinnerChange;
    e.control = id;
    e.value = value;
    Send(dialog, e);
  }
  // A drag of the point at (x, y) to (toX, toY), one step per message, so that the move and
  // the release arrive while the drag holds the capture.
  std::vector<std::function<void()>> Drag(int x, int y, int toX, int toY) {
    return {[=, this] { Mouse(dialog, InputKind::kMouseDown, x, y); },
            [=, this] {
              EXPECT_EQ(GetCapture(), dialog) << "the press should start a drag";
              Mouse(dialog, InputKind::kMouseMove, toX, toY);
            },
            [=, this] { Mouse(dialog, InputKind::kMouseUp, toX, toY); }};
  }
  static std::vector<std::function<void()>> Then(std::vector<std::function<void()>> a,
                                                 std::vector<std::function<void()>> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

std::vector<const DrawOp*> Lines(const std::vector<DrawOp>& ops, int style, COLORREF color) {
  std::vector<const DrawOp*> out;
  for (const DrawOp& op : ops)
    if (op.kind == DrawOpKind::kLine && op.pen.style == style && op.pen.color == color)
      out.push_back(&op);
  return out;
}

std::vector<std::pair<long, long>> Points(const DrawOp& op) {
  std::vector<std::pair<long, long>> out;
  for (const POINT& p : op.points) out.emplace_back(p.x, p.y);
  return out;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b); }

TEST_F(CurveEditor, FirstOpeningSetsTheDefaultRangeAndDrawsItsGrid) {
  std::vector<DrawOp> ops;
  std::vector<std::string> labels, edits;
  std::vector<SpinnerInfo> spinners;
  bool linearChecked = false, smoothChecked = true;
  InEditor({[&] {
    ops = DisplayList();
    for (int id : {IDC_LABEL_XMIN, IDC_LABEL_XMAX, IDC_LABEL_YMIN, IDC_LABEL_YMAX})
      labels.push_back(Text(id));
    for (int id : {IDC_XMIN_EDIT, IDC_XMAX_EDIT, IDC_YMIN_EDIT, IDC_YMAX_EDIT})
      edits.push_back(Text(id));
    const ScreenSnapshot s = DescribeScreen();
    for (int id : {IDC_XMIN_SPIN, IDC_XMAX_SPIN, IDC_YMIN_SPIN, IDC_YMAX_SPIN})
      spinners.push_back(*FindWindowInfo(s, GetDlgItem(dialog, id))->spinner);
    linearChecked = IsDlgButtonChecked(dialog, IDC_LINEAR) == BST_CHECKED;
    smoothChecked = IsDlgButtonChecked(dialog, IDC_SMOOTH) == BST_CHECKED;
    Close();
  }});
  EXPECT_EQ(editorResult, IDOK);
  EXPECT_EQ(curveViewRangeSet, 1);
  EXPECT_EQ(curveViewRange.xMin, -0.25f);
  EXPECT_EQ(curveViewRange.xMax, 1.25f);
  EXPECT_EQ(curveViewRange.yMin, 0.0f);
  EXPECT_EQ(curveViewRange.yMax, 1.1f);
  EXPECT_EQ(labels, (std::vector<std::string>{"-0.25", "1.25", "0.0", "1.1"}));
  EXPECT_EQ(edits, (std::vector<std::string>{"-0.250", "1.250", "0.000", "1.100"}));
  for (size_t i = 0; i < spinners.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spinners[i].min, -5.0);
    EXPECT_EQ(spinners[i].max, 6.0);
    EXPECT_EQ(spinners[i].type, EDITTYPE_FLOAT);
  }
  EXPECT_TRUE(linearChecked);
  EXPECT_FALSE(smoothChecked);

  // White, then the dotted blue grid, the curve in the default pen, the red crosses; all
  // clipped to the graph.
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops[0].kind, DrawOpKind::kPatBlt);
  EXPECT_EQ(ops[0].rop, WHITENESS);
  EXPECT_TRUE(SameRect(ops[0].rect, kGraph));
  for (size_t i = 1; i < ops.size(); ++i) EXPECT_TRUE(SameRect(ops[i].clip, kGraph)) << i;
  const auto grid = Lines(ops, PS_DOT, 0x00FF0000);
  ASSERT_EQ(grid.size(), 4u);
  using Pts = std::vector<std::pair<long, long>>;
  EXPECT_EQ(Points(*grid[0]), (Pts{{101, 12}, {101, 161}}));  // x = 0
  EXPECT_EQ(Points(*grid[1]), (Pts{{238, 12}, {238, 161}}));  // x = 1
  EXPECT_EQ(Points(*grid[2]), (Pts{{60, 155}, {280, 155}}));  // y = 0
  EXPECT_EQ(Points(*grid[3]), (Pts{{60, 29}, {280, 29}}));    // y = 1
  for (const DrawOp* line : grid) EXPECT_EQ(line->pen.width, 1);
  const DrawOp* polyline = nullptr;
  for (const DrawOp& op : ops)
    if (op.kind == DrawOpKind::kPolyline) polyline = &op;
  ASSERT_NE(polyline, nullptr);
  EXPECT_EQ(polyline->pen.style, PS_SOLID);
  EXPECT_EQ(polyline->pen.color, 0u);
  EXPECT_EQ(Points(*polyline), (Pts{{87, 155}, {101, 29}, {238, 29}, {252, 155}}));
  const auto crosses = Lines(ops, PS_SOLID, 0x000000FF);
  ASSERT_EQ(crosses.size(), 8u);
  EXPECT_EQ(Points(*crosses[2]), (Pts{{98, 26}, {104, 32}}));  // point 1's first arm
  EXPECT_EQ(Points(*crosses[3]), (Pts{{104, 26}, {98, 32}}));
}

TEST_F(CurveEditor, SpinnerSetsItsLimitAndLabelAndReopeningKeepsTheRange) {
  size_t verticalLines = 0;
  std::string label;
  InEditor({[&] { Spin(IDC_XMAX_SPIN, 2.0); },
            [&] {
              label = Text(IDC_LABEL_XMAX);
              verticalLines = 0;
              const std::vector<DrawOp> ops = DisplayList();
              for (const DrawOp* line : Lines(ops, PS_DOT, 0x00FF0000))
                verticalLines += line->points[0].x == line->points[1].x;
              Spin(IDC_YMIN_SPIN, -9.0);  // beyond the spinner's limits
            },
            [&] { Close(IDCANCEL); }});
  EXPECT_EQ(label, "2.0");
  EXPECT_EQ(verticalLines, 3u) << "x = 0, 1 and 2";
  EXPECT_EQ(curveViewRange.xMax, 2.0f);
  EXPECT_EQ(curveViewRange.yMin, -5.0f);

  std::string reopened, edit;
  InEditor({[&] {
    reopened = Text(IDC_LABEL_XMAX);
    edit = Text(IDC_YMIN_EDIT);
    Close();
  }});
  EXPECT_EQ(curveViewRange.xMax, 2.0f) << "kept across openings, even after Cancel";
  EXPECT_EQ(reopened, "2.0");
  EXPECT_EQ(edit, "-5.000");
}

TEST_F(CurveEditor, DraggedPointsStayBetweenTheirNeighboursInX) {
  struct Case {
    const char* name;
    int point;
    int toX, toY;  // where the point is dropped, dialog pixels
    float x, y;    // what it holds then
  };
  const Case cases[] = {
      {"1 left of 0", 1, 70, 29, -0.1f, NAN},
      {"0 right of 1", 0, 200, 155, 0.0f, NAN},
      {"2 right of 3", 2, 270, 29, 1.1f, NAN},
      {"3 left of 2", 3, 150, 155, 1.0f, NAN},
      // Outer points are only held on their inner side, and nothing holds y to the view.
      {"3 far right, above the view", 3, 400, -40, (400 - 67) / 137.333328f - 0.25f,
       1.1f + 57 / 126.363632f},
      {"0 far left", 0, 62, 155, (62 - 67) / 137.333328f - 0.25f, NAN},
  };
  const int px[] = {87, 101, 238, 252}, py[] = {155, 29, 29, 155};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    curve.SetDefaults();
    const BoneCurve before = curve;
    InEditor(Then(Drag(px[k.point], py[k.point], k.toX, k.toY), {[&] { Close(); }}));
    EXPECT_NEAR(curve.points[k.point].x, k.x, 1e-5f);
    if (!std::isnan(k.y)) {
      EXPECT_NEAR(curve.points[k.point].y, k.y, 1e-5f);
    }
    for (int i = 0; i < 4; ++i) {
      if (i == k.point) continue;
      EXPECT_EQ(curve.points[i].x, before.points[i].x) << i;
      EXPECT_EQ(curve.points[i].y, before.points[i].y) << i;
    }
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(CurveEditor, EscapeOrRightButtonCancelsTheDrag) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "right button");
    curve.SetDefaults();
    HWND stillOpen = nullptr;
    HWND captureAfter = reinterpret_cast<HWND>(1);
    InEditor({[&] { Mouse(dialog, InputKind::kMouseDown, 238, 29); },
              [&] { Mouse(dialog, InputKind::kMouseMove, 180, 80); },
              [&] {
                if (escape)
                  Key(dialog, VK_ESCAPE);
                else
                  Mouse(dialog, InputKind::kMouseDown, 180, 80, kButtonRight);
              },
              [&] {
                captureAfter = GetCapture();
                Mouse(dialog, InputKind::kMouseUp, 180, 80);  // the drag is over already
              },
              [&] {
                stillOpen = Modal();
                Close();
              }});
    EXPECT_EQ(captureAfter, nullptr);
    EXPECT_EQ(stillOpen, dialog) << "Escape ends the drag, not the dialog";
    EXPECT_EQ(curve.points[2].x, 1.0f);
    EXPECT_EQ(curve.points[2].y, 1.0f);
  }
}

TEST_F(CurveEditor, PressAndReleaseStoresWhatThePixelMapsBackTo) {
  // Within 3 pixels the grab offset keeps the point's own pixel; 4 pixels off is a miss.
  struct Case {
    const char* name;
    int x, y;
    bool hit;
  };
  const Case cases[] = {{"on the point", 101, 29, true},
                        {"3 pixels off", 98, 32, true},
                        {"4 pixels off", 105, 29, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    curve.SetDefaults();
    HWND captured = nullptr;
    InEditor({[&] { Mouse(dialog, InputKind::kMouseDown, k.x, k.y); },
              [&] {
                captured = GetCapture();
                Mouse(dialog, InputKind::kMouseUp, k.x, k.y);
              },
              [&] { Close(); }});
    EXPECT_EQ(captured, k.hit ? dialog : nullptr);
    // Pixel 101 maps back to 34 / 137.33 - 0.25 and pixel 29 to 1.1 - 12 / 126.36: near the
    // old (0, 1), not equal to it, because the pixels were truncated.
    EXPECT_NEAR(curve.points[1].x, k.hit ? 34 / 137.333328f - 0.25f : 0.0f, 1e-6f);
    EXPECT_NEAR(curve.points[1].y, k.hit ? 1.1f - 12 / 126.363632f : 1.0f, 1e-6f);
    if (k.hit) {
      EXPECT_NE(curve.points[1].x, 0.0f);
    }
  }
}

TEST_F(CurveEditor, LosingTheCaptureCommitsWhereTheMouseWasLastSeen) {
  HWND captureAfter = nullptr;
  std::vector<DrawOp> ops;
  CurveGraph g;
  InEditor({[&] { Mouse(dialog, InputKind::kMouseDown, 238, 29); },
            [&] { Mouse(dialog, InputKind::kMouseMove, 200, 60); },
            [&] { SetCapture(owner); },  // the capture goes elsewhere mid-drag
            [&] {
              captureAfter = GetCapture();
              ReleaseCapture();
              ops = DisplayList();
              g.Init(dialog);
              Close();
            }});
  EXPECT_EQ(captureAfter, owner) << "the drag leaves another window's capture alone";
  EXPECT_NEAR(curve.points[2].x, (200 - 67) / 137.333328f - 0.25f, 1e-5f);
  EXPECT_NEAR(curve.points[2].y, 1.1f - (60 - 17) / 126.363632f, 1e-5f);
  // Repainted: the cross of point 2 is drawn where it now is.
  const auto crosses = Lines(ops, PS_SOLID, 0x000000FF);
  ASSERT_EQ(crosses.size(), 8u);
  EXPECT_EQ(crosses[4]->points[0].x, g.ToPixelX(curve.points[2].x) - 3);
  EXPECT_EQ(crosses[4]->points[0].y, g.ToPixelY(curve.points[2].y) - 3);
  EXPECT_LT(crosses[4]->points[0].x, 235) << "not where point 2 was";
}

TEST_F(CurveEditor, AnEditorDestroyedMidDragCommitsAndEnds) {
  InEditor({[&] { Mouse(dialog, InputKind::kMouseDown, 238, 29); },
            [&] { Mouse(dialog, InputKind::kMouseMove, 200, 60); },
            [&] { DestroyWindow(dialog); }});
  EXPECT_EQ(editorResult, -1);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_NEAR(curve.points[2].x, (200 - 67) / 137.333328f - 0.25f, 1e-5f);
}

TEST_F(CurveEditor, ADragDrivenFromOtherThreadsRunsInsideTheUIThreadsLoops) {
  // As the stage's server does it: every request is a task handed to the UI thread, which is
  // meanwhile inside the modal loop and then inside the drag's own loop. The press either only
  // queues its message or is dispatched within its own request's task, which then lasts as
  // long as the drag, while the later requests come from another thread.
  for (bool pressInsideItsTask : {false, true}) {
    SCOPED_TRACE(pressInsideItsTask ? "press dispatched in its task" : "press queued");
    curve.SetDefaults();
    openedCurve = &curve;
    bool finished = false;
    uint64_t captureMidDrag = 0;
    std::thread press;
    std::thread requests([&] {
      PostMessageA(owner, kOpenEditor, 0, 0);
      HWND editor = nullptr;
      while (editor == nullptr) editor = RunOnUIThread([] { return Modal(); }).value_or(nullptr);
      if (pressInsideItsTask) {
        press = std::thread([editor] {
          RunOnUIThread([editor] {
            Mouse(editor, InputKind::kMouseDown, 238, 29);
            PumpUIMessages();
          });
        });
        while (!RunOnUIThread([] { return GetCapture() != nullptr; }).value_or(true)) {
        }
      } else {
        RunOnUIThread([&] { Mouse(editor, InputKind::kMouseDown, 238, 29); });
      }
      RunOnUIThread([&] { Mouse(editor, InputKind::kMouseMove, 200, 60); });
      RunOnUIThread([&] { captureMidDrag = DescribeScreen().capture; });
      RunOnUIThread([&] { Mouse(editor, InputKind::kMouseUp, 200, 60); });
      if (press.joinable()) press.join();
      RunOnUIThread([&] { ClickControl(editor, IDOK); });
      RunOnUIThread([&] { finished = true; });
    });
    RunUITasksUntil([&] { return finished; });
    requests.join();
    EXPECT_NE(captureMidDrag, 0u);
    EXPECT_EQ(editorResult, IDOK);
    EXPECT_NEAR(curve.points[2].x, (200 - 67) / 137.333328f - 0.25f, 1e-5f);
  }
}

TEST_F(CurveEditor, CursorShowsWhetherAPointIsUnderIt) {
  struct Case {
    const char* name;
    int x, y;
    int cursor;
  };
  const Case cases[] = {{"on point 0", 87, 155, 32646},
                        {"3 pixels off point 3", 255, 152, 32646},
                        {"4 pixels off", 91, 155, 32512},
                        {"over the OK button", 320, 20, 32512}};
  std::vector<int> shown;
  std::vector<std::function<void()>> steps;
  for (const Case& k : cases) {
    steps.push_back([&, k] {
      InputEvent e;
      e.kind = InputKind::kMouseMove;
      e.x = k.x;
      e.y = k.y;
      Send(dialog, e);
    });
    steps.push_back([&] { shown.push_back(DescribeScreen().cursor.systemId); });
  }
  steps.push_back([&] { Close(); });
  InEditor(steps);
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].cursor) << cases[i].name;
}

TEST_F(CurveEditor, TypeButtonsRepaintOnlyForANewType) {
  // A mark inside the graph that only a repaint of the graph removes.
  auto mark = [&] {
    HDC dc = GetDC(dialog);
    RECT r{150, 80, 160, 90};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(dialog, dc);
  };
  auto marked = [&] {
    for (const DrawOp& op : DisplayList())
      if (op.kind == DrawOpKind::kFillRect) return true;
    return false;
  };
  bool markedAfterSame = false, markedAfterNew = true;
  CurveType typeAfterSame = Smooth;
  size_t samples = 0;
  InEditor({[&] {
              mark();
              ClickControl(dialog, IDC_LINEAR);
            },
            [&] {
              markedAfterSame = marked();
              typeAfterSame = curve.type;
              ClickControl(dialog, IDC_SMOOTH);
            },
            [&] {
              markedAfterNew = marked();
              for (const DrawOp& op : DisplayList())
                if (op.kind == DrawOpKind::kPolyline) samples = op.points.size();
              Close(IDCANCEL);
            }});
  EXPECT_EQ(typeAfterSame, Linear);
  EXPECT_TRUE(markedAfterSame) << "the current type's button repaints nothing";
  EXPECT_FALSE(markedAfterNew);
  EXPECT_EQ(curve.type, Smooth) << "the copy changes in place; the caller decides";
  EXPECT_EQ(samples, 50u);
  EXPECT_EQ(editorResult, IDCANCEL);
}

TEST_F(CurveEditor, EqualOrCrossedLimitsKeepEveryPixelAndValueFinite) {
  // x: equal limits; y: crossed. A point far outside any range too.
  curveViewRangeSet = 1;
  curveViewRange = CurveViewRange{1.0f, 1.0f, 2.0f, 0.5f};
  curve.points[3] = {1e30f, -1e30f};
  CurveGraph g;
  std::vector<DrawOp> ops;
  InEditor({[&] {
    g.Init(dialog);
    ops = DisplayList();
    Close();
  }});
  EXPECT_TRUE(std::isfinite(g.scaleX) && g.scaleX > 0.0f);
  EXPECT_TRUE(std::isfinite(g.scaleY) && g.scaleY < 0.0f) << "crossed limits mirror";
  EXPECT_EQ(g.ToPixelX(1.0f), kGraph.left + 7);
  EXPECT_TRUE(std::isfinite(g.FromPixelX(kGraph.right)));
  EXPECT_TRUE(std::isfinite(g.FromPixelY(kGraph.bottom)));
  for (const DrawOp& op : ops)
    for (const POINT& p : op.points) {
      EXPECT_LE(std::abs(p.x), 1 << 25);
      EXPECT_LE(std::abs(p.y), 1 << 25);
    }
  // One grid line at x = 1; none on the crossed y axis.
  const auto grid = Lines(ops, PS_DOT, 0x00FF0000);
  ASSERT_EQ(grid.size(), 1u);
  EXPECT_EQ(grid[0]->points[0].x, kGraph.left + 7);
}

TEST_F(CurveEditor, MessagesForAClosedEditorAreRefused) {
  InEditor({[&] { Close(); }});
  ASSERT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(PostMessageA(dialog, WM_LBUTTONDOWN, 0, MAKELPARAM(101, 29)));
  InputEvent e;
  e.kind = InputKind::kMouseDown;
  e.window = reinterpret_cast<uint64_t>(dialog);
  EXPECT_FALSE(ApplyInput(e).accepted);
  // Straight into the procedure with the stale handle: nothing to draw into or drag.
  for (UINT msg : {UINT(WM_PAINT), UINT(WM_SETCURSOR), UINT(WM_LBUTTONDOWN), CC_SPINNER_CHANGE})
    CurveEditorDlgProc(dialog, msg, IDC_XMIN_SPIN, MAKELPARAM(101, 29));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(curveViewRange.xMin, -0.25f);
}

}  // namespace
