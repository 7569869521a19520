// The window layer's core: handles, messages and the UI thread's queue, device contexts and
// display lists, capture, popup menus, and the checks on the browser's input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/commctrl.h"
#include "host/custcont.h"
#include "host/win.h"
#include "host/window/screen.h"
#include "host/window/ui_thread.h"

namespace {

// Taking want by value lets a caller write a braced list such as {0, 0, 100, 50} and still gives
// EqualRect an address to read.
bool RectIs(const RECT& r, RECT want) { return EqualRect(&r, &want); }

// Windows of the "TestWindow" class hand every message to handler, when set, and log it.
std::vector<std::pair<HWND, UINT>> messageLog;
// Tests put lambdas here that capture their own locals by reference, so it must not be called once
// the test body has returned. TearDown empties it for that reason.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> handler;

// The message is logged before the handler runs, so it appears in the log even when the handler
// answers it without the default procedure. A message sent from inside a handler is logged after
// the one being handled.
LRESULT TestProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  messageLog.emplace_back(hwnd, msg);
  if (handler) return handler(hwnd, msg, wParam, lParam);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Every test gets its own visible frame, an empty queue and an empty log. The tests then build
// children inside the frame, and TearDown takes them down with it. The log and the handler are
// globals because a window procedure is a plain function and cannot carry a fixture pointer.
class WindowFixture : public testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but a window class needs registering just once in the process.
    // The static keeps the first result for the later tests.
    static bool registered = [] {
      WNDCLASSA wc;
      wc.lpfnWndProc = TestProc;
      wc.lpszClassName = "TestWindow";
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    InitCommonControls();
    // A frame with a caption and a dialog frame: its client area starts at (3, 21) inside it.
    frame = CreateWindowExA(0, "TestWindow", "Frame", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 50,
                            400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // Creating the frame leaves messages and a paint behind. Both are drained and the log cleared,
    // because tests compare the whole log and count exactly what a pump handles.
    PumpUIMessages();
    messageLog.clear();
  }
  void TearDown() override {
    // This must come before DestroyWindow, which sends messages to the frame: the handler's
    // captured locals are already gone by now.
    handler = nullptr;
    // Children and owned windows go with the frame, so tests leave those alone. A top-level window
    // without an owner has to be destroyed by the test that made it.
    DestroyWindow(frame);
    PumpUIMessages();
    messageLog.clear();
  }

  // The position is in the frame's client coordinates. For a child window the menu parameter
  // carries the control id, which is how GetDlgItem and the control field of an input event find
  // it later.
  HWND Child(int x, int y, int w, int h, DWORD style = 0, const char* cls = "TestWindow",
             int id = 0) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, frame,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }

  // Only handle values are compared, so this also works for a window that has been destroyed. The
  // order of arrival is kept.
  std::vector<UINT> MessagesTo(HWND hwnd) const {
    std::vector<UINT> out;
    for (auto [h, m] : messageLog) {
      if (h == hwnd) out.push_back(m);
    }
    return out;
  }

  // The result points into the snapshot, so the snapshot must outlive it. Callers therefore keep
  // it in a named local rather than pass a temporary. A window that is not in the snapshot gives
  // null.
  static const WindowInfo* Info(const ScreenSnapshot& s, HWND hwnd) {
    for (const WindowInfo& w : s.windows) {
      if (w.handle == reinterpret_cast<uintptr_t>(hwnd)) return &w;
    }
    return nullptr;
  }

  static uint64_t H(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

  HWND frame = nullptr;
};

using WindowMessages = WindowFixture;

TEST_F(WindowMessages, SendCallsTheProcedureAtOnce) {
  handler = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1) return static_cast<LRESULT>(w + l);
    return DefWindowProcA(h, m, w, l);
  };
  // Nothing is pumped here: the handler's 2 + 40 comes straight back as the return value.
  EXPECT_EQ(SendMessageA(frame, WM_USER + 1, 2, 40), 42);
  EXPECT_EQ(MessagesTo(frame), std::vector<UINT>{WM_USER + 1});
}

TEST_F(WindowMessages, PostedMessagesAndTasksKeepOneOrderAndPaintsComeBeforeTasks) {
  std::vector<std::string> order;
  handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1) order.push_back("message " + std::to_string(w));
    if (m == WM_PAINT) order.push_back("paint");
    return DefWindowProcA(h, m, w, l);
  };
  PostMessageA(frame, WM_USER + 1, 1, 0);
  PostUITask([&] { order.push_back("task"); });
  PostMessageA(frame, WM_USER + 1, 2, 0);
  InvalidateRect(frame, nullptr, FALSE);
  // Four things are handled: two messages, one task and one paint. The frame was invalidated last,
  // yet its paint comes second, since it goes ahead of the task but not ahead of the message
  // queued before that task.
  EXPECT_EQ(PumpUIMessages(), 4);
  // The paint waits for the message before the task, and is done before the task runs, so a
  // task always sees the screen painted.
  EXPECT_EQ(order, (std::vector<std::string>{"message 1", "paint", "task", "message 2"}));
}

TEST_F(WindowMessages, StaleAndMadeUpHandlesAreNeverFollowed) {
  HWND child = Child(0, 0, 10, 10, 0, "TestWindow", 7);
  ASSERT_EQ(GetDlgItem(frame, 7), child);
  // Posted while the child is still alive, so that the queue holds a message whose window is gone
  // by the time it is pumped.
  PostMessageA(child, WM_USER + 5, 0, 0);
  ASSERT_TRUE(DestroyWindow(child));
  // Drops what the child received while being destroyed, so that the empty list checked at the end
  // speaks for the queued message alone.
  messageLog.clear();

  const HWND madeUp = reinterpret_cast<HWND>(uintptr_t{0x7777});
  for (HWND bad : {child, madeUp}) {
    SCOPED_TRACE(H(bad));
    EXPECT_FALSE(IsWindow(bad));
    EXPECT_EQ(SendMessageA(bad, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageA(bad, WM_USER, 0, 0));
    EXPECT_FALSE(SetWindowTextA(bad, "x"));
    RECT r;
    EXPECT_FALSE(GetWindowRect(bad, &r));
  }
  EXPECT_EQ(GetDlgItem(frame, 7), nullptr);
  PumpUIMessages();  // the message queued for the destroyed window is dropped
  EXPECT_TRUE(MessagesTo(child).empty());
}

TEST_F(WindowMessages, DestroyingAParentDestroysChildrenAndOwnedWindows) {
  HWND child = Child(0, 0, 10, 10);
  // With WS_POPUP the parent argument makes the frame the owner and not a parent in the child
  // sense. GetParent answers the owner for such a window.
  HWND owned = CreateWindowExA(0, "TestWindow", "owned", WS_POPUP, 0, 0, 10, 10, frame, nullptr,
                               nullptr, nullptr);
  ASSERT_EQ(GetParent(owned), frame);
  // This one has no owner, so it is the control case: it must survive the frame and be destroyed
  // by hand.
  HWND other = CreateWindowExA(0, "TestWindow", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  DestroyWindow(frame);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_TRUE(IsWindow(other));
  // The child is not merely forgotten: its own procedure must have been told with WM_DESTROY.
  EXPECT_NE(std::find(messageLog.begin(), messageLog.end(), std::make_pair(child, WM_DESTROY)),
            messageLog.end());
  DestroyWindow(other);
  // The fixture's frame was destroyed by the test itself, so a new one is made for TearDown to
  // destroy.
  frame = CreateWindowExA(0, "TestWindow", "Frame", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                          nullptr, nullptr);
}

TEST_F(WindowMessages, ClientCoordinatesSitInsideTheFrame) {
  HWND child = Child(10, 20, 50, 40, WS_BORDER);
  RECT r;
  ASSERT_TRUE(GetWindowRect(frame, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  ASSERT_TRUE(GetClientRect(frame, &r));
  // The dialog frame takes 3 pixels on each side and the caption 18 more at the top, which leaves
  // 394 by 276 of the 400 by 300 window.
  EXPECT_EQ(r.right, 400 - 2 * 3);
  EXPECT_EQ(r.bottom, 300 - 2 * 3 - 18);
  // The child's window rectangle starts 10, 20 into the frame's client area; its border takes
  // a pixel on each side of its own client area.
  ASSERT_TRUE(GetWindowRect(child, &r));
  // In numbers the child's window corner is at (113, 91) on the screen, and its client origin one
  // border pixel further in, at (114, 92).
  EXPECT_EQ(r.left, 100 + 3 + 10);
  EXPECT_EQ(r.top, 50 + 3 + 18 + 20);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 100 + 3 + 10 + 1);
  EXPECT_EQ(p.y, 50 + 3 + 18 + 20 + 1);
  POINT q{5, 5};
  MapWindowPoints(child, frame, &q, 1);
  // Going from one client area to the other leaves out the frame's own place on the screen. Only
  // the child's offset and its border count, so (5, 5) becomes (16, 26).
  EXPECT_EQ(q.x, 5 + 10 + 1);
  EXPECT_EQ(q.y, 5 + 20 + 1);
}

using WindowThreads = WindowFixture;

TEST_F(WindowThreads, OtherThreadsHandWorkToTheUIThreadAndWaitForIt) {
  const std::thread::id ui = std::this_thread::get_id();
  bool done = false;
  std::thread::id ranOn;
  std::optional<int> answer;
  // The worker blocks in each RunOnUIThread until the UI thread has run the function. The first
  // call also carries the function's result back, wrapped in an optional that is empty when the
  // call was not served.
  std::thread worker([&] {
    EXPECT_FALSE(OnUIThread());
    answer = RunOnUIThread([&] {
      ranOn = std::this_thread::get_id();
      return 42;
    });
    // The flag is set by a task on the UI thread, the same thread that tests it in the loop's
    // condition, so a plain bool is enough. Being set last, it also shows that the first call has
    // returned.
    RunOnUIThread([&] { done = true; });
  });
  // The loop has to run before the join. The worker waits for tasks that only this thread can
  // serve, so joining first would leave both threads waiting for each other.
  EXPECT_TRUE(RunUITasksUntil([&] { return done; }));
  worker.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, 42);
  EXPECT_EQ(ranOn, ui);
  EXPECT_TRUE(OnUIThread());
}

TEST_F(WindowThreads, QuitEndsTheLoopAndServesTheTasksStillWaiting) {
  // Atomic because it is raised on two threads: once by the task on the UI thread and once by the
  // worker after the call reports success. That makes the 2 expected below.
  std::atomic<int> served{0};
  std::thread worker([&] {
    if (RunOnUIThread([&] { served++; })) served++;
    // Stops the loop; this caller's own task was served first.
    QuitUITasks();
  });
  // The condition never holds, so only the quit can end this loop, and false is how the loop
  // reports that.
  EXPECT_FALSE(RunUITasksUntil([] { return false; }));
  worker.join();
  EXPECT_EQ(served, 2);
  EXPECT_FALSE(PostUITask([] {}));  // refused until an outer loop runs again
  // A loop whose condition already holds returns true at once, but starting it is enough to lift
  // the refusal, as the next post shows.
  EXPECT_TRUE(RunUITasksUntil([] { return true; }));
  EXPECT_TRUE(PostUITask([] {}));
  // Runs the empty task just accepted so that it is not left in the queue.
  PumpUIMessages();
}

TEST_F(WindowThreads, WMQuitEndsTheOuterLoop) {
  PostQuitMessage(0);
  // WM_QUIT ends the loop with the same false as QuitUITasks. The peek below has no window or
  // message filter, so it would find the quit if the loop had left it in the queue, where it could
  // end a later loop.
  EXPECT_FALSE(RunUITasksUntil([] { return false; }));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // it was taken
}

// ---------------------------------------------------------------------------------------------

using WindowDrawing = WindowFixture;

TEST_F(WindowDrawing, PaintRecordsTheCallsInClientPixels) {
  HWND canvas = Child(20, 30, 200, 100, WS_BORDER);
  handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // The frame and other messages keep their default handling. Only the canvas's paint is
    // answered here, so the list holds just the calls below.
    if (h != canvas || m != WM_PAINT) return DefWindowProcA(h, m, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    PatBlt(dc, 0, 0, 100, 50, WHITENESS);
    HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 255));
    // The previous pen is kept because the new one cannot be deleted while selected. Putting the
    // old one back is what makes the second DeleteObject succeed, and it is the pen the polyline
    // then uses.
    HGDIOBJ old = SelectObject(dc, pen);
    EXPECT_FALSE(DeleteObject(pen));  // still selected
    // Moving sets the current position and records nothing. That is why five drawing calls with
    // the two selections between them leave three entries: the fill, the line and the polyline.
    MoveToEx(dc, 10, 10, nullptr);
    LineTo(dc, 90, 10);
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(pen));
    const POINT pts[] = {{1, 2}, {3, 4}, {5, 2}};
    Polyline(dc, pts, 3);
    EndPaint(h, &ps);
    return 0;
  };
  InvalidateRect(canvas, nullptr, TRUE);
  // Paints at once, without a pump, so the snapshot that follows already holds the new list.
  UpdateWindow(canvas);
  const ScreenSnapshot s = DescribeScreen();
  const WindowInfo* info = Info(s, canvas);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->displayList.size(), 3u);
  const DrawOp& fill = info->displayList[0];
  EXPECT_EQ(fill.kind, DrawOpKind::kPatBlt);
  EXPECT_EQ(fill.rop, WHITENESS);
  EXPECT_TRUE(RectIs(fill.rect, {0, 0, 100, 50}));
  // Clipped to the client area: the window less its border.
  EXPECT_TRUE(RectIs(fill.clip, {0, 0, 198, 98}));
  const DrawOp& line = info->displayList[1];
  EXPECT_EQ(line.kind, DrawOpKind::kLine);
  ASSERT_EQ(line.points.size(), 2u);
  EXPECT_EQ(line.points[0].x, 10);
  EXPECT_EQ(line.points[1].x, 90);
  EXPECT_EQ(line.pen.style, PS_DOT);
  // A COLORREF keeps blue in the third byte, so RGB(0, 0, 255) reads as 0x00FF0000.
  EXPECT_EQ(line.pen.color, 0x00FF0000u);
  const DrawOp& poly = info->displayList[2];
  EXPECT_EQ(poly.kind, DrawOpKind::kPolyline);
  EXPECT_EQ(poly.points.size(), 3u);
  EXPECT_EQ(poly.pen.style, PS_SOLID);  // the default black pen again
  EXPECT_EQ(poly.pen.color, 0u);

  // Painting the whole client area again starts the list afresh.
  InvalidateRect(canvas, nullptr, TRUE);
  UpdateWindow(canvas);
  const ScreenSnapshot again = DescribeScreen();
  EXPECT_EQ(Info(again, canvas)->displayList.size(), 3u);
}

TEST_F(WindowDrawing, APartialPaintIsClippedAndAnOpaqueFillDropsWhatItCovers) {
  HWND canvas = Child(0, 0, 200, 100);
  int paints = 0;
  handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (h != canvas || m != WM_PAINT) return DefWindowProcA(h, m, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    // The first paint draws two lines over the whole canvas, and the second, made for a part only,
    // draws one large fill.
    if (paints++ == 0) {
      MoveToEx(dc, 10, 10, nullptr);
      LineTo(dc, 20, 10);  // inside the later fill
      MoveToEx(dc, 150, 80, nullptr);
      LineTo(dc, 190, 80);  // outside it
    } else {
      PatBlt(dc, 0, 0, 200, 100, WHITENESS);
    }
    EndPaint(h, &ps);
    return 0;
  };
  InvalidateRect(canvas, nullptr, FALSE);
  UpdateWindow(canvas);
  // The update area becomes the clip of the second paint, so the 200 by 100 fill counts only
  // within (0, 0, 50, 50). The line from x 10 to 20 at y 10 lies wholly inside and is dropped. The
  // line from x 150 to 190 at y 80 is untouched and stays first in the list, ahead of the fill.
  RECT part{0, 0, 50, 50};
  InvalidateRect(canvas, &part, FALSE);
  UpdateWindow(canvas);
  const ScreenSnapshot snap = DescribeScreen();
  const WindowInfo* info = Info(snap, canvas);
  ASSERT_EQ(info->displayList.size(), 2u);
  EXPECT_EQ(info->displayList[0].points[0].x, 150);
  const DrawOp& fill = info->displayList[1];
  EXPECT_EQ(fill.kind, DrawOpKind::kPatBlt);
  EXPECT_TRUE(EqualRect(&fill.clip, &part));
}

TEST_F(WindowDrawing, InvertingTwiceInThePlaceErases) {
  HWND canvas = Child(0, 0, 200, 100);
  const RECT a{10, 10, 50, 40}, b{20, 20, 80, 60};
  // Each case draws through a fresh context, and left is the number of entries the display list
  // must hold afterwards.
  struct Case {
    const char* name;
    std::function<void(HDC)> draw;
    size_t left;
  };
  const std::vector<Case> cases = {
      {"a rubber band drawn and erased",
       [&](HDC dc) {
         DrawFocusRect(dc, &a);
         DrawFocusRect(dc, &a);
       },
       0},
      {"a band moved: the old one erased, the new one stays",
       [&](HDC dc) {
         // The bands overlap, yet the two drawings of a still cancel with b between them.
         // Inversions can be applied in any order with the same result, so removing the pair
         // changes no pixel and b alone remains.
         DrawFocusRect(dc, &a);
         DrawFocusRect(dc, &b);
         DrawFocusRect(dc, &a);
       },
       1},
      {"a not-pen line drawn twice",
       [&](HDC dc) {
         // R2_NOT ignores the pen's colour and inverts what is there, so the second pass over the
         // same line undoes the first, just as with the focus rectangles.
         SetROP2(dc, R2_NOT);
         for (int i = 0; i < 2; ++i) {
           MoveToEx(dc, 0, 5, nullptr);
           LineTo(dc, 100, 5);
         }
       },
       0},
      {"a fill over the band in between keeps both",
       [&](HDC dc) {
         DrawFocusRect(dc, &a);
         HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
         // A fill is not an inversion, so the two bands cannot be paired across it even though it
         // is only 2 by 2 pixels. The band, the fill and the band all stay, which makes three.
         RECT small{12, 12, 14, 14};
         FillRect(dc, &small, brush);
         DeleteObject(brush);
         DrawFocusRect(dc, &a);
       },
       3},
      {"a copy-pen line drawn twice stays twice",
       [&](HDC dc) {
         // Without R2_NOT the line is drawn in the pen's colour. A repeat does not erase it, so it
         // must not be treated as a pair.
         for (int i = 0; i < 2; ++i) {
           MoveToEx(dc, 0, 5, nullptr);
           LineTo(dc, 100, 5);
         }
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InvalidateRect(canvas, nullptr, FALSE);
    UpdateWindow(canvas);  // clears the list
    // Drawing outside a paint message adds to the list as it stands, which is why the list is
    // emptied by a paint first.
    HDC dc = GetDC(canvas);
    c.draw(dc);
    ReleaseDC(canvas, dc);
    const ScreenSnapshot snap = DescribeScreen();
    EXPECT_EQ(Info(snap, canvas)->displayList.size(), c.left);
  }
}

TEST_F(WindowDrawing, ClipRectanglesLimitWhatIsRecorded) {
  HWND canvas = Child(0, 0, 200, 100);
  HDC dc = GetDC(canvas);
  HRGN region = CreateRectRgn(10, 10, 60, 60);
  EXPECT_EQ(SelectClipRgn(dc, region), SIMPLEREGION);
  // The intersection narrows the selected region instead of replacing it: (10, 10, 60, 60) with
  // (0, 0, 40, 40) leaves (10, 10, 40, 40), the clip expected on the recorded fill.
  EXPECT_EQ(IntersectClipRect(dc, 0, 0, 40, 40), SIMPLEREGION);
  PatBlt(dc, 0, 0, 200, 100, BLACKNESS);
  PatBlt(dc, 100, 80, 10, 10, BLACKNESS);  // outside the clip: nothing to record
  SelectClipRgn(dc, nullptr);
  DeleteObject(region);
  ReleaseDC(canvas, dc);
  const ScreenSnapshot snap = DescribeScreen();
  const WindowInfo* info = Info(snap, canvas);
  ASSERT_EQ(info->displayList.size(), 1u);
  EXPECT_TRUE(RectIs(info->displayList[0].clip, {10, 10, 40, 40}));
  // A context goes with its release.
  EXPECT_FALSE(LineTo(dc, 1, 1));
}

// ---------------------------------------------------------------------------------------------

using WindowInput = WindowFixture;

// Fills in the fields a mouse event needs and leaves the rest at their defaults. The tests also
// use it as a starting point for other kinds of input, and a null window gives handle 0.
InputEvent Mouse(InputKind kind, HWND hwnd, int x, int y) {
  InputEvent e;
  e.kind = kind;
  e.window = reinterpret_cast<uintptr_t>(hwnd);
  e.x = x;
  e.y = y;
  return e;
}

TEST_F(WindowInput, MouseInputGoesToTheWindowUnderItOrToTheCapture) {
  HWND a = Child(10, 10, 50, 50);
  HWND b = Child(100, 10, 50, 50);
  std::vector<std::pair<HWND, POINT>> moves;
  // The signed macros matter here: with LOWORD the captured move at x -20 would come out as 65516.
  handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_MOUSEMOVE) moves.push_back({h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}});
    return DefWindowProcA(h, m, w, l);
  };
  // Named by the frame, the move lands on the child under the point, in its coordinates.
  ASSERT_TRUE(ApplyInput(Mouse(InputKind::kMouseMove, frame, 105, 15)).accepted);
  PumpUIMessages();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].first, b);
  EXPECT_EQ(moves[0].second.x, 5);

  SetCapture(a);
  // The event names b, but the capture redirects it and the point is converted: (5, 5) in b is
  // (105, 15) in the frame, and that is (95, 5) in a.
  const InputResult r = ApplyInput(Mouse(InputKind::kMouseMove, b, 5, 5));
  ASSERT_TRUE(r.accepted) << r.reason;
  EXPECT_EQ(r.target, H(a));
  // Outside its own client area the capture still gets the mouse, with negative coordinates.
  ASSERT_TRUE(ApplyInput(Mouse(InputKind::kMouseMove, a, -20, 70)).accepted);
  PumpUIMessages();
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[1].first, a);
  EXPECT_EQ(moves[1].second.x, 95);
  EXPECT_EQ(moves[1].second.y, 5);
  EXPECT_EQ(moves[2].second.x, -20);
  EXPECT_EQ(moves[2].second.y, 70);
  ReleaseCapture();
  // The same point that was accepted under capture is refused once the capture is released.
  EXPECT_FALSE(ApplyInput(Mouse(InputKind::kMouseMove, a, -20, 70)).accepted);
}

TEST_F(WindowInput, KeyAndButtonStateFollowTheMessageRetrieved) {
  HWND a = Child(10, 10, 50, 50);
  POINT at;
  short alt = 0;
  WPARAM keys = 0;
  // The cursor and keys are read inside the handler because they describe the message being
  // handled, not the moment the test looks.
  handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_LBUTTONDOWN) {
      GetCursorPos(&at);
      alt = GetKeyState(VK_MENU);
      keys = w;
    }
    return DefWindowProcA(h, m, w, l);
  };
  InputEvent e = Mouse(InputKind::kMouseDown, a, 4, 6);
  // Ctrl has a flag in the message's wParam but Alt has none, so Alt can only be seen through
  // GetKeyState, which is negative while a key is down.
  e.keys = kKeyAlt | kKeyCtrl;
  ASSERT_TRUE(ApplyInput(e).accepted);
  PumpUIMessages();
  EXPECT_LT(alt, 0);
  EXPECT_EQ(keys, MK_LBUTTON | MK_CONTROL);
  POINT expect{4, 6};
  ClientToScreen(a, &expect);
  EXPECT_EQ(at.x, expect.x);
  EXPECT_EQ(at.y, expect.y);
}

TEST_F(WindowInput, BadInputIsRefusedAndChangesNothing) {
  // A single-selection list with one row, number 0. Asking for row 1 therefore names a missing
  // row.
  HWND list = Child(10, 10, 100, 80, LVS_REPORT | LVS_SINGLESEL, WC_LISTVIEWA, 30);
  LVITEMA item;
  item.mask = LVIF_TEXT;
  item.pszText = const_cast<char*>("row");
  ListView_InsertItem(list, &item);
  HWND button = Child(120, 10, 60, 20, BS_PUSHBUTTON, "Button", 31);
  HWND hidden =
      CreateWindowExA(0, "TestWindow", "", WS_CHILD, 0, 0, 5, 5, frame, nullptr, nullptr, nullptr);
  HWND disabled = Child(200, 10, 20, 20, WS_DISABLED, "Button", 32);
  HWND gone = Child(0, 0, 5, 5);
  DestroyWindow(gone);
  RECT client;
  GetClientRect(frame, &client);

  struct Case {
    const char* name;
    InputEvent event;
    const char* reason;  // a part of the refusal
  };
  // Takes the event by value, changes the copy and returns it, so each row of the table can spoil
  // one field of an otherwise ordinary event.
  auto with = [](InputEvent e, auto change) {
    change(e);
    return e;
  };
  const std::vector<Case> cases = {
      {"unknown handle",
       Mouse(InputKind::kMouseDown, reinterpret_cast<HWND>(uintptr_t{0x99}), 1, 1),
       "unknown window handle"},
      {"destroyed window", Mouse(InputKind::kMouseDown, gone, 1, 1), "unknown window handle"},
      {"no handle", Mouse(InputKind::kClick, nullptr, 0, 0), "unknown window handle"},
      {"missing control",
       with(Mouse(InputKind::kClick, frame, 0, 0), [](InputEvent& e) { e.control = 4711; }),
       "has no control 4711"},
      {"hidden window", Mouse(InputKind::kMouseDown, hidden, 1, 1), "is hidden"},
      {"disabled control", Mouse(InputKind::kClick, disabled, 0, 0), "is disabled"},
      {"x past the client area", Mouse(InputKind::kMouseDown, frame, client.right, 1),
       "outside the client area"},
      {"negative y", Mouse(InputKind::kMouseMove, frame, 1, -1), "outside the client area"},
      {"beyond 16 bits", Mouse(InputKind::kMouseMove, frame, 70000, 1), "16-bit"},
      {"unknown kind",
       with(Mouse(InputKind::kMouseDown, frame, 1, 1),
            [](InputEvent& e) { e.kind = static_cast<InputKind>(99); }),
       "unknown input kind"},
      {"unknown button",
       with(Mouse(InputKind::kMouseDown, frame, 1, 1), [](InputEvent& e) { e.button = 7; }),
       "unknown mouse button"},
      {"unknown modifier",
       with(Mouse(InputKind::kMouseDown, frame, 1, 1), [](InputEvent& e) { e.keys = 8; }),
       "unknown modifier"},
      {"text into a button",
       with(Mouse(InputKind::kText, button, 0, 0), [](InputEvent& e) { e.text = "hello"; }),
       "takes no text"},
      {"a click on a list view", Mouse(InputKind::kClick, list, 0, 0), "cannot be clicked"},
      {"a row the list lacks",
       with(Mouse(InputKind::kListSelect, list, 0, 0), [](InputEvent& e) { e.item = 1; }),
       "has no row 1"},
      {"two rows for a single selection",
       with(Mouse(InputKind::kListSelect, list, 0, 0),
            [](InputEvent& e) {
              // Row 0 exists, so it is the repetition that is refused here and not a missing row.
              e.rows = {0, 0};
            }),
       "named twice"},
      {"a spinner value on a button",
       with(Mouse(InputKind::kSpinnerChange, button, 0, 0), [](InputEvent& e) { e.value = 1; }),
       "no spinner"},
      {"a key out of range",
       with(Mouse(InputKind::kKey, frame, 0, 0), [](InputEvent& e) { e.key = 300; }),
       "unknown virtual key"},
      {"a menu choice with no menu open",
       with(Mouse(InputKind::kMenuChoose, frame, 0, 0), [](InputEvent& e) { e.item = 1; }),
       "no popup menu is open"},
      {"a message box button with no box open", Mouse(InputKind::kMessageBoxButton, nullptr, 0, 0),
       "no message box is open"},
      {"the close box of a frame without one", Mouse(InputKind::kClose, frame, 0, 0),
       "has no close box"},
  };
  // Empties the queue of what creating the controls left behind, so that a pump result of 0 in the
  // loop means the refused input queued nothing.
  PumpUIMessages();
  messageLog.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An unchanged serial shows that the refusal left the described screen alone. The pump count
    // and the empty log cover the messages.
    const uint64_t serial = DescribeScreen().serial;
    const InputResult r = ApplyInput(c.event);
    EXPECT_FALSE(r.accepted);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_EQ(DescribeScreen().serial, serial);
    EXPECT_EQ(PumpUIMessages(), 0);
  }
  EXPECT_TRUE(messageLog.empty());
}

TEST_F(WindowInput, AClickOnAButtonComesBackAsItsCommand) {
  HWND button = Child(10, 10, 60, 20, BS_PUSHBUTTON, "Button", 31);
  HWND box = Child(10, 40, 60, 20, BS_AUTOCHECKBOX, "Button", 32);
  // Each entry pairs the id of the control that sent the command with the check box's state at
  // that moment, read from inside the handler.
  std::vector<std::pair<int, UINT>> commands;
  handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_COMMAND)
      commands.push_back({LOWORD(w), static_cast<UINT>(SendMessageA(box, BM_GETCHECK, 0, 0))});
    return DefWindowProcA(h, m, w, l);
  };
  // The click names the frame and a control id within it, not the button's own handle.
  InputEvent click;
  click.kind = InputKind::kClick;
  click.window = H(frame);
  click.control = 31;
  ASSERT_TRUE(ApplyInput(click).accepted);
  click.control = 32;
  ASSERT_TRUE(ApplyInput(click).accepted);
  ASSERT_TRUE(ApplyInput(click).accepted);
  // Pressed on the button but released outside it: no command.
  ASSERT_TRUE(ApplyInput(Mouse(InputKind::kMouseDown, button, 5, 5)).accepted);
  // The press has to be handled before the release is applied, because handling it is what gives
  // the button the capture. The release over the frame then still reaches the button, which sees
  // that it lies outside.
  PumpUIMessages();
  ASSERT_TRUE(ApplyInput(Mouse(InputKind::kMouseUp, frame, 300, 200)).accepted);
  PumpUIMessages();
  // Pressed and released on it: one.
  ASSERT_TRUE(ApplyInput(Mouse(InputKind::kMouseDown, button, 5, 5)).accepted);
  PumpUIMessages();
  ASSERT_TRUE(ApplyInput(Mouse(InputKind::kMouseUp, button, 6, 6)).accepted);
  PumpUIMessages();
  // The check box has toggled before its command is sent.
  EXPECT_EQ(commands,
            (std::vector<std::pair<int, UINT>>{
                {31, BST_UNCHECKED}, {32, BST_CHECKED}, {32, BST_UNCHECKED}, {31, BST_UNCHECKED}}));
  // Both releases, outside and inside the button, must have given the capture back.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowInput, ATitleBarDragMovesTheTopLevelWindowAndKeepsItsTitleOnTheScreen) {
  HWND child = Child(10, 10, 50, 50);
  // The event names a child, yet the top-level frame is what moves. The point is the new top left
  // corner on the screen, so the 400 by 300 frame ends at (700, 500).
  InputEvent move = Mouse(InputKind::kMoveWindow, child, 300, 200);
  ASSERT_TRUE(ApplyInput(move).accepted);
  PumpUIMessages();
  RECT r;
  GetWindowRect(frame, &r);
  EXPECT_TRUE(RectIs(r, {300, 200, 700, 500}));
  EXPECT_NE(std::count(messageLog.begin(), messageLog.end(), std::pair{frame, UINT{WM_MOVE}}), 0);

  // At least 40 pixels of the width stay visible and the top never goes above 0. With x at -1000
  // the left edge stops at 40 - 400 = -360, which puts the right edge at 40.
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  for (auto [x, y, left, top] :
       {std::array{5000, -50, screenW - 40, 0}, {-1000, 10, 40 - 400, 10}}) {
    ASSERT_TRUE(ApplyInput(Mouse(InputKind::kMoveWindow, frame, x, y)).accepted);
    PumpUIMessages();
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
  }

  // Made without WS_CAPTION, so there is nothing to drag it by. It has no owner either and is
  // destroyed at the end of the test.
  HWND bare = CreateWindowExA(0, "TestWindow", "", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
  const InputResult refused = ApplyInput(Mouse(InputKind::kMoveWindow, bare, 50, 50));
  EXPECT_FALSE(refused.accepted);
  EXPECT_NE(refused.reason.find("has no title bar"), std::string::npos) << refused.reason;
  DestroyWindow(bare);
}

// ---------------------------------------------------------------------------------------------

using WindowMenu = WindowFixture;

// Four entries by position: 7, a separator, the grayed 8, and a popup holding the checked 9.
// Appending sub hands it to the outer menu, so the caller destroys only the menu returned.
HMENU TestMenu() {
  HMENU popup = CreatePopupMenu();
  AppendMenuA(popup, MF_STRING, 7, "Seven");
  AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(popup, MF_STRING | MF_GRAYED, 8, "Eight");
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING | MF_CHECKED, 9, "Nine");
  AppendMenuA(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
  return popup;
}

TEST_F(WindowMenu, TrackPopupMenuAnswersTheChoiceOrZero) {
  // The accepted list holds one answer per event. A refused event leaves the menu open, so each
  // case must end with an event that closes it, or TrackPopupMenu would not return.
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    std::vector<bool> accepted;
    BOOL result;
  };
  auto ev = [](InputKind kind, int item = 0, int key = 0) {
    InputEvent e;
    e.kind = kind;
    e.item = item;
    e.key = key;
    return e;
  };
  const std::vector<Case> cases = {
      {"an item", {ev(InputKind::kMenuChoose, 7)}, {true}, 7},
      {"an item of a popup inside", {ev(InputKind::kMenuChoose, 9)}, {true}, 9},
      {"dismissed", {ev(InputKind::kMenuDismiss)}, {true}, 0},
      {"escape", {ev(InputKind::kKey, 0, VK_ESCAPE)}, {true}, 0},
      {"a grayed item, then another",
       {ev(InputKind::kMenuChoose, 8), ev(InputKind::kMenuChoose, 7)},
       {false, true},
       7},
      {"an id the menu lacks, then dismissed",
       {ev(InputKind::kMenuChoose, 12), ev(InputKind::kMenuDismiss)},
       {false, true},
       0},
      {"other input while open, then dismissed",
       {Mouse(InputKind::kMouseDown, frame, 1, 1), ev(InputKind::kMenuDismiss)},
       {false, true},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HMENU menu = TestMenu();
    std::vector<bool> accepted;
    std::optional<PopupMenuInfo> shown;
    // TrackPopupMenu does not return until the menu closes, so the input is queued beforehand as a
    // task and runs inside the menu's own loop. The locals captured by reference are still alive
    // then, since this function is waiting in that call.
    PostUITask([&] {
      shown = DescribeScreen().popupMenu;
      for (const InputEvent& e : c.events) accepted.push_back(ApplyInput(e).accepted);
    });
    // With TPM_RETURNCMD the result is the chosen id itself, and 0 when the menu closes without a
    // choice.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 320, 240, 0, frame, nullptr), c.result);
    EXPECT_EQ(accepted, c.accepted);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->position.x, 320);
    EXPECT_EQ(shown->owner, H(frame));
    ASSERT_EQ(shown->items.size(), 4u);
    EXPECT_TRUE(shown->items[1].separator);
    EXPECT_TRUE(shown->items[2].grayed);
    ASSERT_TRUE(shown->items[3].popup);
    EXPECT_TRUE(shown->items[3].items[0].checked);
    EXPECT_FALSE(DescribeScreen().popupMenu.has_value());
    DestroyMenu(menu);
  }
}

TEST_F(WindowMenu, WithoutReturnCmdTheChoiceIsPostedAsACommand) {
  HMENU menu = TestMenu();
  std::vector<WPARAM> commands;
  handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_COMMAND) commands.push_back(w);
    return DefWindowProcA(h, m, w, l);
  };
  PostUITask([] {
    InputEvent e;
    e.kind = InputKind::kMenuChoose;
    e.item = 7;
    ApplyInput(e);
  });
  // Without TPM_RETURNCMD the result only reports success. The id arrives as a posted WM_COMMAND,
  // so the handler sees it after the pump.
  EXPECT_TRUE(TrackPopupMenu(menu, 0, 0, 0, 0, frame, nullptr));
  PumpUIMessages();
  EXPECT_EQ(commands, std::vector<WPARAM>{7});
  DestroyMenu(menu);
}

TEST_F(WindowMenu, ItemsAreCheckedEnabledAndFreedByHandle) {
  HMENU menu = TestMenu();
  HMENU sub = GetSubMenu(menu, 3);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetMenuItemID(menu, 0), 7u);
  // A separator has id 0, while an entry that opens a popup has no command id and answers -1.
  EXPECT_EQ(GetMenuItemID(menu, 1), 0u);
  EXPECT_EQ(GetMenuItemID(menu, 3), UINT(-1));
  // By command the search goes into the popups.
  EXPECT_EQ(CheckMenuItem(menu, 9, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
  // The return value is the state before the call, so this call reports the unchecking done just
  // above it.
  EXPECT_EQ(CheckMenuItem(menu, 9, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_UNCHECKED));
  // Position 0 is the item with id 7, and the next line confirms the check mark by looking it up
  // by command.
  EXPECT_EQ(CheckMenuItem(menu, 0, MF_BYPOSITION | MF_CHECKED), DWORD(MF_UNCHECKED));
  EXPECT_EQ(GetMenuState(menu, 7, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(menu, 8, MF_ENABLED), BOOL(MF_GRAYED));
  EXPECT_EQ(CheckMenuItem(menu, 100, MF_CHECKED), 0xFFFFFFFFu);
  char text[16];
  // The count leaves out the terminating null, hence 4 for "Nine".
  EXPECT_EQ(GetMenuStringA(menu, 9, text, sizeof text, MF_BYCOMMAND), 4);
  EXPECT_STREQ(text, "Nine");
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenu(sub));  // the popups go with their menu
  EXPECT_EQ(GetMenuItemCount(sub), -1);
  // A dead menu handle must answer at once. No input is queued here, so a menu that did open would
  // never be closed.
  EXPECT_EQ(TrackPopupMenu(sub, TPM_RETURNCMD, 0, 0, 0, frame, nullptr), 0);
}

}  // namespace
