// Dialogs on the window layer: templates in dialog units turned to pixels, the dialog manager's
// messages and keys, modal loops, message boxes, the host's spinner and edit, the list view,
// the rich edit, the module's menus and cursors, and parameter maps in the command panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/commctrl.h"
#include "host/custcont.h"
#include "host/iparamm.h"
#include "host/module_resources.h"
#include "host/paramblock.h"
#include "host/resources.h"
#include "host/richedit.h"
#include "host/win.h"
#include "host/window/host_interface.h"
#include "host/window/screen.h"
#include "host/window/ui_thread.h"

// Drives windows of the host's window layer with Win32-style calls and with ApplyInput events,
// then checks return values, logged messages and DescribeScreen snapshots. The tests share one
// fixture, which registers the module's resources and window classes, creates a frame window, and
// routes dialog messages through TestDlgProc into a handler held in a global. A modal call blocks
// its caller, so its input is queued beforehand with PostUITask or sent from a second thread
// through RunOnUIThread. For modeless windows the tests apply input, pump messages where
// notifications matter, and then read the state.
extern "C" const HostResourceTable kSarkelResources;

namespace {

// Messages in the order TestDlgProc received them. It is a global because a dialog procedure is a
// plain function with no place for a test's own data; SetUp and TearDown empty it so that no test
// sees another's messages.
std::vector<UINT> dialogLog;
// The running test's reaction to dialog messages. Handlers often capture the test's locals by
// reference, so one must not be left installed after the test body ends; TearDown resets it.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> dialogHandler;

INT_PTR TestDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Logged before the handler runs, so the log also holds messages the handler consumes, in
  // arrival order even when a handler causes further messages.
  dialogLog.push_back(msg);
  // Without a handler the answer is FALSE, which tells the dialog manager that the message was not
  // handled and should get its default treatment.
  return dialogHandler ? dialogHandler(hwnd, msg, wParam, lParam) : FALSE;
}

// Ends the dialog with the id of any command.
INT_PTR EndOnCommand(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_COMMAND) {
    // The low word is the id of the control or key command. It becomes the return value of the
    // modal call, which is how the tests learn what ended the dialog.
    EndDialog(hwnd, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// WS_VISIBLE is left out on purpose: the modal calls show their dialog themselves, while tests
// that make a modeless dialog and need it on screen add the flag.
constexpr DWORD kModal = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Builds a template in memory. Sizes are dialog units, not pixels, and are narrowed to 16 bits, so
// cx and cy must fit that range. The control list is taken by value and moved into the template.
DialogTemplate Dlg(DWORD style, int cx, int cy, std::vector<DialogControl> controls) {
  DialogTemplate t;
  t.style = style;
  t.cx = static_cast<int16_t>(cx);
  t.cy = static_cast<int16_t>(cy);
  t.caption = "Test";
  // This size and the face below determine the base units of 6 by 13 pixels. The pixel figures
  // expected in the tests rest on them, so changing either one shifts those figures.
  t.fontSize = 8;
  t.fontFace = "MS Sans Serif";
  t.controls = std::move(controls);
  return t;
}

// The wanted rectangle is taken by value so that callers can pass a braced list and EqualRect
// still gets an address.
bool RectIs(const RECT& r, RECT want) { return EqualRect(&r, &want); }

// Snapshots and input events carry window handles as 64-bit integers. H converts a handle to that
// form and W converts it back; a null handle becomes 0.
uint64_t H(HWND h) { return reinterpret_cast<uintptr_t>(h); }
HWND W(uint64_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

// Finds a window's entry in a snapshot, or returns null if the window is not listed. The pointer
// leads into the snapshot's own vector, so the snapshot must outlive it; callers keep it in a
// named variable.
const WindowInfo* Info(const ScreenSnapshot& s, HWND hwnd) {
  for (const WindowInfo& w : s.windows) {
    if (w.handle == H(hwnd)) return &w;
  }
  return nullptr;
}

// An event can be addressed in two ways: to the control's own window, or to its dialog with the
// control's id as the third argument. The tests use both forms, and the remaining fields are
// filled in by the caller.
InputEvent Event(InputKind kind, HWND window, std::optional<int> control = std::nullopt) {
  InputEvent e;
  e.kind = kind;
  e.window = H(window);
  e.control = control;
  return e;
}

// Base of all the test groups; each group is an alias of this class, so googletest reports it
// under its own name while the setup stays the same. The resources and window classes must be in
// place before a test builds a dialog, and the frame must exist because it is the owner or parent
// of the dialogs.
class WindowDialogFixture : public testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but a window class name can be registered only once. The static
    // initializer runs on the first call alone, and later calls check the stored result.
    static bool ready = [] {
      WNDCLASSA wc;
      wc.lpfnWndProc = FrameProc;
      wc.lpszClassName = "DialogTestFrame";
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(ready);
    // The module handle is derived from the resource table. Registering the table under that
    // handle is what lets later calls find dialogs, menus, cursors and other resources by number
    // or name.
    instance = ModuleHandleOf(&kSarkelResources);
    RegisterModuleResources(instance, &kSarkelResources);
    // The classes a template names must be registered before the dialog is created, or creation
    // fails as it does for NoSuchClass further down.
    InitCustomControls(instance);
    InitCommonControls();
    // In Win32, loading this library is what registers the rich edit's window class; dialog 102
    // contains such a control.
    ASSERT_NE(LoadLibraryA("RICHED32.DLL"), nullptr);
    // At 1000 by 700 pixels the frame leaves room for the command panel that the parameter map
    // tests place in its right-hand strip, from x = 800 to 1000.
    frame = CreateWindowExA(0, "DialogTestFrame", "Stage", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700,
                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // Drains whatever creating the frame has queued, so the test body starts with an empty queue.
    PumpUIMessages();
    dialogLog.clear();
  }
  void TearDown() override {
    // Reset first: the test's locals are already gone, and destroying the frame also destroys
    // dialogs it still owns, whose messages would otherwise reach a handler with dangling
    // references.
    dialogHandler = nullptr;
    DestroyWindow(frame);
    PumpUIMessages();
    dialogLog.clear();
  }

  // A modeless dialog of t with TestDlgProc.
  HWND Make(const DialogTemplate& t, LPARAM param = 0) {
    // The frame becomes the owner of a popup dialog and the parent of a WS_CHILD one. The result
    // is null when the template cannot be built, and param arrives as the lParam of WM_INITDIALOG.
    return CreateDialogIndirectParamA(instance, &t, frame, TestDlgProc, param);
  }

  HINSTANCE instance = nullptr;
  HWND frame = nullptr;
};

// ---------------------------------------------------------------------------------------------

using WindowDialog = WindowDialogFixture;

TEST_F(WindowDialog, DialogUnitsBecomePixelsWithTheBaseUnitsOfMSSansSerif8) {
  // The low word is the horizontal base unit and the high word the vertical one.
  EXPECT_EQ(GetDialogBaseUnits(), static_cast<LONG>(MAKELONG(6, 13)));
  // The button has the same numbers as the third case below, so the layout of real controls can be
  // compared with what MapDialogRect computes.
  HWND d = Make(Dlg(kModal, 100, 50, {DialogChildControl(1, "Button", "OK", 0, 7, 7, 41, 14)}));
  ASSERT_NE(d, nullptr);
  // x px = x du * 6 / 4, y px = y du * 13 / 8, halves rounded away from zero.
  struct Case {
    RECT du, px;
  };
  // In the third row, 7 * 6 / 4 = 10.5 becomes 11, 7 * 13 / 8 = 11.375 becomes 11, 41 * 6 / 4 =
  // 61.5 becomes 62, and 14 * 13 / 8 = 22.75 becomes 23. The negative row separates rounding away
  // from zero from rounding up: -1 * 6 / 4 = -1.5 becomes -2, and -4 * 13 / 8 = -6.5 becomes -7.
  const std::vector<Case> cases = {
      {{0, 0, 4, 8}, {0, 0, 6, 13}},          {{1, 1, 2, 2}, {2, 2, 3, 3}},
      {{7, 7, 41, 14}, {11, 11, 62, 23}},     {{248, 186, 293, 202}, {372, 302, 440, 328}},
      {{-7, -8, -1, -4}, {-11, -13, -2, -7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.du.left << "," << c.du.top << "," << c.du.right << "," << c.du.bottom);
    RECT r = c.du;
    ASSERT_TRUE(MapDialogRect(d, &r));
    EXPECT_TRUE(RectIs(r, c.px));
  }
  // The template's size is the client area; caption and frame come on top.
  RECT r;
  // 100 units across give 150 pixels, and 50 units down give 81.25, which rounds to 81.
  GetClientRect(d, &r);
  EXPECT_TRUE(RectIs(r, {0, 0, 150, 81}));
  GetWindowRect(d, &r);
  // The window adds a border of 3 pixels on each side and, in height, a caption of 18 pixels.
  EXPECT_EQ(r.right - r.left, 150 + 2 * 3);
  EXPECT_EQ(r.bottom - r.top, 81 + 2 * 3 + 18);
  // A control's rectangle, in the dialog's client coordinates.
  POINT corner{0, 0};
  MapWindowPoints(GetDlgItem(d, 1), d, &corner, 1);
  EXPECT_EQ(corner.x, 11);
  EXPECT_EQ(corner.y, 11);
  GetClientRect(GetDlgItem(d, 1), &r);
  EXPECT_TRUE(RectIs(r, {0, 0, 62, 23}));
  DestroyWindow(d);
}

TEST_F(WindowDialog, InitDialogComesFirstWithTheParamAndTheFirstTabStop) {
  WPARAM focus = 0;
  LPARAM param = 0;
  dialogHandler = [&](HWND, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      focus = w;
      param = l;
      // TRUE asks the dialog manager to put the focus on the control named in wParam. FALSE would
      // mean that the procedure has dealt with the focus itself, and the GetFocus check below
      // would lose its ground.
      return TRUE;
    }
    return FALSE;
  };
  // The label comes first but has no WS_TABSTOP, so the focus has to pass over it and land on
  // button 5. WS_VISIBLE is added because the test also looks at the dialog in a snapshot.
  HWND d = Make(Dlg(kModal | WS_VISIBLE, 100, 50,
                    {DialogChildControl(-1, "Static", "Label", SS_LEFT, 7, 7, 40, 8),
                     DialogChildControl(5, "Button", "Go", WS_TABSTOP, 7, 20, 40, 14)}),
                1234);
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(dialogLog.empty());
  // The log was emptied in SetUp, so its front is the very first message the procedure received
  // for this dialog.
  EXPECT_EQ(dialogLog.front(), static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(param, 1234);
  EXPECT_EQ(reinterpret_cast<HWND>(focus), GetDlgItem(d, 5));
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 5));
  const ScreenSnapshot s = DescribeScreen();
  const WindowInfo* info = Info(s, d);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->kind, WindowKind::kDialog);
  EXPECT_EQ(info->text, "Test");
  EXPECT_EQ(info->owner, H(frame));
  EXPECT_EQ(Info(s, GetDlgItem(d, -1))->kind, WindowKind::kStatic);
  EXPECT_EQ(Info(s, GetDlgItem(d, 5))->kind, WindowKind::kPushButton);
  DestroyWindow(d);
}

TEST_F(WindowDialog, ClicksSendCommandsAndToggleCheckBoxesAndRadioButtons) {
  std::vector<int> commands;
  HWND d = nullptr;
  dialogHandler = [&](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
    // The high word holds the notification code. Filtering on BN_CLICKED keeps other button
    // notifications out of the list, which is later compared exactly.
    if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) commands.push_back(LOWORD(w));
    return FALSE;
  };
  // WS_GROUP on the label starts a new group that holds the two radio buttons after it. Checking
  // one of them clears the other, while the check box before the label stays outside the group.
  d = Make(Dlg(kModal | WS_VISIBLE, 150, 100,
               {DialogChildControl(1001, "Button", "Push", BS_PUSHBUTTON, 7, 7, 40, 14),
                DialogChildControl(1002, "Button", "Check", BS_AUTOCHECKBOX, 7, 25, 40, 10),
                DialogChildControl(-1, "Static", "Type", SS_LEFT | WS_GROUP, 7, 40, 40, 8),
                DialogChildControl(1003, "Button", "Linear", BS_AUTORADIOBUTTON, 7, 50, 40, 10),
                DialogChildControl(1004, "Button", "Smooth", BS_AUTORADIOBUTTON, 7, 62, 40, 10)}));
  ASSERT_NE(d, nullptr);
  struct Case {
    int click;
    UINT check1002, check1003, check1004;
  };
  // The rows run on one dialog and build on each other, so their order matters. The second click
  // on 1002 clears the check box, whereas a second click on 1004 leaves it checked, because a
  // radio button is cleared only by choosing another one.
  const std::vector<Case> cases = {
      {1001, BST_UNCHECKED, BST_UNCHECKED, BST_UNCHECKED},
      {1002, BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED},
      {1003, BST_CHECKED, BST_CHECKED, BST_UNCHECKED},
      {1004, BST_CHECKED, BST_UNCHECKED, BST_CHECKED},
      {1002, BST_UNCHECKED, BST_UNCHECKED, BST_CHECKED},
      {1004, BST_UNCHECKED, BST_UNCHECKED, BST_CHECKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    commands.clear();
    ASSERT_TRUE(ApplyInput(Event(InputKind::kClick, d, c.click)).accepted);
    PumpUIMessages();
    // Exactly one command per click: toggling a button, or clearing its neighbour, must not send
    // an extra one.
    EXPECT_EQ(commands, std::vector<int>{c.click});
    EXPECT_EQ(IsDlgButtonChecked(d, 1002), c.check1002);
    EXPECT_EQ(IsDlgButtonChecked(d, 1003), c.check1003);
    EXPECT_EQ(IsDlgButtonChecked(d, 1004), c.check1004);
  }
  // Setting a state by call sends no command.
  commands.clear();
  CheckDlgButton(d, 1002, BST_CHECKED);
  // The first two ids give the range to clear and the last one the button to check, so 1004 loses
  // its mark as 1003 gains it.
  CheckRadioButton(d, 1003, 1004, 1003);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(IsDlgButtonChecked(d, 1003), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 1004), BST_UNCHECKED);
  const ScreenSnapshot s = DescribeScreen();
  EXPECT_EQ(Info(s, GetDlgItem(d, 1002))->checked, BST_CHECKED);
  EXPECT_EQ(Info(s, GetDlgItem(d, 1003))->kind, WindowKind::kRadioButton);
  DestroyWindow(d);
}

TEST_F(WindowDialog, AModalLoopEndsWithEndDialogFromInputPostedByAnotherThread) {
  dialogHandler = EndOnCommand;
  const DialogTemplate t =
      Dlg(kModal, 120, 60,
          {DialogChildControl(IDOK, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 7, 50, 14),
           DialogChildControl(IDCANCEL, "Button", "Cancel", WS_TABSTOP, 7, 25, 50, 14)});
  // Starts at the value the test does not want, so the check below fails if the thread never gets
  // to look at the frame.
  bool ownerEnabledDuring = true;
  std::string refusedBehind;
  HWND dialog = nullptr;
  // The thread writes to locals of the test through references. That works because the test body
  // is blocked in the modal call meanwhile and joins the thread before it reads them.
  std::thread browser([&] {
    // What an HTTP thread does: look at the screen until the dialog shows, then click OK.
    ScreenSnapshot s;
    // Up to 500 looks with 2 ms between them, so a dialog that never appears is given up after
    // roughly a second of waiting. A modal handle of 0 means that no modal window is up.
    for (int i = 0; i < 500 && s.modal == 0; ++i) {
      // Window state belongs to the UI thread, so the snapshot is taken there and handed back.
      // While the dialog is open, it is the modal loop that runs these requests.
      s = *RunOnUIThread([] { return DescribeScreen(); });
      if (s.modal == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (s.modal == 0) {
      ADD_FAILURE() << "the dialog never showed";
      RunOnUIThread([] { PostQuitMessage(0); });  // ends the modal loop all the same
      return;
    }
    dialog = W(s.modal);
    if (const WindowInfo* f = Info(s, frame)) ownerEnabledDuring = f->enabled;
    // A press on the frame behind the dialog must be refused, and the reason text is kept so that
    // the test can check that it names the disabled owner.
    refusedBehind = RunOnUIThread([&] {
                      InputEvent e = Event(InputKind::kMouseDown, frame);
                      e.x = e.y = 5;
                      return ApplyInput(e).reason;
                    }).value_or("");
    const InputResult r =
        *RunOnUIThread([&] { return ApplyInput(Event(InputKind::kClick, dialog, IDOK)); });
    EXPECT_TRUE(r.accepted) << r.reason;
  });
  // Runs the message loop on this thread until EndDialog is called, then returns the value given
  // there.
  const INT_PTR result = DialogBoxIndirectParamA(instance, &t, frame, TestDlgProc, 0);
  // Must come before the checks, since the thread may still be writing the captured variables.
  browser.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_FALSE(ownerEnabledDuring);
  EXPECT_NE(refusedBehind.find("disabled"), std::string::npos) << refusedBehind;
  // The owner was disabled only for the lifetime of the dialog; it must take input again once the
  // call returns.
  EXPECT_TRUE(IsWindowEnabled(frame));
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(DescribeScreen().modal, 0u);
}

TEST_F(WindowDialog, EscapeEnterAndTheCloseBoxGoThroughTheDialogManager) {
  struct Case {
    const char* name;
    InputKind kind;
    int key;
    INT_PTR result;
  };
  // The template has no control with the id IDCANCEL, so that result comes from the dialog manager
  // and not from a button. For Enter, 1009 comes first and is a tab stop too, so 1010 shows that
  // the button with BS_DEFPUSHBUTTON was chosen and not simply the first one.
  const std::vector<Case> cases = {
      {"escape", InputKind::kKey, VK_ESCAPE, IDCANCEL},
      {"enter presses the default button", InputKind::kKey, VK_RETURN, 1010},
      {"the close box", InputKind::kClose, 0, IDCANCEL},
  };
  dialogHandler = EndOnCommand;
  const DialogTemplate t =
      Dlg(kModal, 120, 60,
          {DialogChildControl(1009, "Button", "Other", WS_TABSTOP, 7, 7, 50, 14),
           DialogChildControl(1010, "Button", "Default", BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 25, 50,
                              14)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Posted before the modal call and run by its loop, at which point the dialog exists and the
    // snapshot can supply its handle. Capturing by reference is fine because the call below does
    // not return before the task has ended the dialog.
    PostUITask([&] {
      InputEvent e = Event(c.kind, W(DescribeScreen().modal));
      e.key = c.key;
      EXPECT_TRUE(ApplyInput(e).accepted);
    });
    EXPECT_EQ(DialogBoxIndirectParamA(instance, &t, frame, TestDlgProc, 0), c.result);
  }
}

TEST_F(WindowDialog, ATemplateThatCannotBeBuiltMakesNoDialog) {
  // The window count taken here reveals a half-built dialog: had the dialog window been left
  // behind after its control failed, the count would differ at the end.
  const size_t before = DescribeScreen().windows.size();
  const DialogTemplate t =
      Dlg(kModal, 50, 50, {DialogChildControl(1, "NoSuchClass", "", 0, 0, 0, 10, 10)});
  EXPECT_EQ(Make(t), nullptr);
  // The modal form reports failure as -1 and not as 0, because 0 is a value a dialog can
  // legitimately end with.
  EXPECT_EQ(DialogBoxIndirectParamA(instance, &t, frame, TestDlgProc, 0), -1);
  EXPECT_EQ(DialogBoxParamA(instance, MAKEINTRESOURCEA(999), frame, TestDlgProc, 0), -1);
  // Template 102 exists, but only in the module registered by the fixture; a null instance does
  // not find it.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(102), frame, TestDlgProc, 0), -1);
  EXPECT_EQ(DescribeScreen().windows.size(), before);
  // An empty log shows that the procedure was never called, not even with WM_INITDIALOG.
  EXPECT_TRUE(dialogLog.empty());
}

TEST_F(WindowDialog, TheModulesTemplatesBuildWithTheirControls) {
  struct Case {
    int dialog;
    int control;
    WindowKind kind;
  };
  const std::vector<Case> cases = {
      {101, 1496, WindowKind::kSpinner},     {101, 1490, WindowKind::kCustEdit},
      {101, 1034, WindowKind::kCheckBox},    {101, 1004, WindowKind::kStatic},
      {102, 1037, WindowKind::kRichEdit},    {102, 1, WindowKind::kPushButton},
      {103, 1006, WindowKind::kListView},    {109, 1026, WindowKind::kFrame},
      {109, 1024, WindowKind::kRadioButton}, {109, 1032, WindowKind::kSpinner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " control " << c.control);
    // Names are given as numbers and as "#n" texts alike.
    char name[16];
    std::snprintf(name, sizeof name, "#%d", c.dialog);
    // The parity of the control id picks the form of the name: 1037 is odd and asks for the number
    // 102, while 1496 is even and asks for the text "#101".
    HWND d = CreateDialogParamA(instance, c.control % 2 ? MAKEINTRESOURCEA(c.dialog) : name, frame,
                                TestDlgProc, 0);
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);  // the modal templates are not shown by themselves
    const ScreenSnapshot s = DescribeScreen();
    const WindowInfo* info = Info(s, GetDlgItem(d, c.control));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, c.kind);
    DestroyWindow(d);
  }
  // The About box: 248 x 186 dialog units of client area.
  HWND about = CreateDialogParamA(instance, MAKEINTRESOURCEA(102), frame, TestDlgProc, 0);
  RECT r;
  GetClientRect(about, &r);
  // 248 * 6 / 4 = 372, and 186 * 13 / 8 = 302.25, which rounds to 302.
  EXPECT_TRUE(RectIs(r, {0, 0, 372, 302}));
  DestroyWindow(about);
}

TEST_F(WindowDialog, MessageBoxAnswersTheButtonPressed) {
  struct Case {
    const char* name;
    UINT type;
    std::vector<InputEvent> events;
    std::vector<int> buttons;
    int result;
  };
  // A button press carries only the button's id. No window is set, unlike the key and close
  // events, which get the box's handle when they are played.
  auto press = [](int id) {
    InputEvent e;
    e.kind = InputKind::kMessageBoxButton;
    e.item = id;
    return e;
  };
  auto key = [](int vk) {
    InputEvent e;
    e.kind = InputKind::kKey;
    e.key = vk;
    return e;
  };
  InputEvent close;
  close.kind = InputKind::kClose;
  // Escape answers a lone OK with IDOK because the box has no Cancel button. In the fourth row
  // IDOK is refused by a Yes/No box, which therefore stays open for the IDYES that follows.
  const std::vector<Case> cases = {
      {"OK", MB_OK | MB_ICONERROR, {press(IDOK)}, {IDOK}, IDOK},
      {"escape on a lone OK", MB_OK, {key(VK_ESCAPE)}, {IDOK}, IDOK},
      {"no", MB_YESNO | MB_ICONQUESTION, {press(IDNO)}, {IDYES, IDNO}, IDNO},
      {"a button the box lacks, then yes",
       MB_YESNO,
       {press(IDOK), press(IDYES)},
       {IDYES, IDNO},
       IDYES},
      {"the close box", MB_OKCANCEL, {close}, {IDOK, IDCANCEL}, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<MessageBoxInfo> shown;
    bool frameEnabled = true;
    std::vector<bool> accepted;
    // Runs inside the message box's own loop, the only time the box can be observed. The findings
    // go into locals and are checked after MessageBoxA has returned.
    PostUITask([&] {
      const ScreenSnapshot s = DescribeScreen();
      for (const WindowInfo& w : s.windows) {
        if (w.kind == WindowKind::kMessageBox && w.handle == s.modal) shown = w.messageBox;
      }
      frameEnabled = Info(s, frame)->enabled;
      // Iterates over copies because the box's handle, known only now, has to be written into the
      // key and close events.
      for (InputEvent e : c.events) {
        if (e.kind != InputKind::kMessageBoxButton) e.window = s.modal;
        accepted.push_back(ApplyInput(e).accepted);
      }
    });
    EXPECT_EQ(MessageBoxA(frame, "Please select a bone first", "Error", c.type), c.result);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text, "Please select a bone first");
    EXPECT_EQ(shown->caption, "Error");
    EXPECT_EQ(shown->icon, (c.type & MB_ICONMASK) == MB_ICONERROR      ? MessageBoxIcon::kError
                           : (c.type & MB_ICONMASK) == MB_ICONQUESTION ? MessageBoxIcon::kQuestion
                                                                       : MessageBoxIcon::kNone);
    std::vector<int> ids;
    for (const MessageBoxButtonInfo& b : shown->buttons) ids.push_back(b.id);
    EXPECT_EQ(ids, c.buttons);
    EXPECT_FALSE(frameEnabled);
    // Just the last event may be accepted. With IDOK then IDYES on a Yes/No box, the list reads
    // false, true.
    EXPECT_EQ(std::count(accepted.begin(), accepted.end(), true), 1);
    EXPECT_TRUE(accepted.back());
  }
  EXPECT_TRUE(IsWindowEnabled(frame));
}

// ---------------------------------------------------------------------------------------------

using WindowSpinner = WindowDialogFixture;

TEST_F(WindowSpinner, UserChangesSendSpinnerChangeWithTheIdAndDragState) {
  struct Seen {
    UINT msg;
    WORD id;
    WORD high;
    float value;
  };
  std::vector<Seen> seen;
  dialogHandler = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      // The handler uses its own window argument because WM_INITDIALOG arrives while Make is still
      // running and d is not yet assigned.
      ISpinnerControl* spin = GetISpinner(GetDlgItem(h, 1496));
      EXPECT_NE(spin, nullptr);
      spin->SetLimits(0.0f, 1.0f, TRUE);
      spin->SetAutoScale(TRUE);
      // Linked before the value is set, so that the edit shows "0.500" as soon as the dialog
      // exists. The limits come first for a similar reason: the value should be set against the
      // final range.
      spin->LinkToEdit(GetDlgItem(h, 1490), EDITTYPE_FLOAT);
      spin->SetValue(0.5f, FALSE);
      ReleaseISpinner(spin);
      return TRUE;
    }
    if (m == CC_SPINNER_CHANGE || m == CC_SPINNER_BUTTONDOWN || m == CC_SPINNER_BUTTONUP) {
      ISpinnerControl* spin = GetISpinner(GetDlgItem(h, 1496));
      // The value is read while the message is being handled, which pins down that the spinner
      // already holds the new value when it notifies. The low word is the spinner's id; the high
      // word is the drag flag of a change, or whether a release kept the value.
      seen.push_back({m, LOWORD(w), HIWORD(w), spin->GetFVal()});
      ReleaseISpinner(spin);
    }
    return FALSE;
  };
  // The spinner comes before its edit in the template; the link between the two is made by the
  // handler and not by their order.
  HWND d = Make(Dlg(WS_CHILD | WS_VISIBLE, 108, 60,
                    {DialogChildControl(1496, "SpinnerControl", "", 0, 43, 13, 7, 10),
                     DialogChildControl(1490, "CustEdit", "", WS_TABSTOP, 7, 13, 35, 10)}));
  ASSERT_NE(d, nullptr);
  HWND spinner = GetDlgItem(d, 1496), edit = GetDlgItem(d, 1490);
  auto editText = [&] {
    char text[32];
    GetWindowTextA(edit, text, sizeof text);
    return std::string(text);
  };
  EXPECT_TRUE(seen.empty());  // set up without notification
  EXPECT_EQ(editText(), "0.500");

  auto change = [&](double value, bool dragging) {
    InputEvent e = Event(InputKind::kSpinnerChange, d, 1496);
    e.value = value;
    e.dragging = dragging;
    return e;
  };
  InputEvent release = Event(InputKind::kSpinnerRelease, spinner);
  // A release with accept set to false ends the drag by undoing it instead of keeping the value.
  InputEvent cancel = release;
  cancel.accept = false;
  InputEvent typed = Event(InputKind::kText, edit);
  typed.text = "0.25";
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    std::vector<Seen> expect;
    const char* editShows;
  };
  // The value carries over from row to row: 0.5, 1.0, 0.25 and back to 0.25. The button-down
  // message still shows the old value and comes once per drag, not once per change. 5.0 is held at
  // the limit of 1.0. A typed number is no drag, so only a change with flag 0 is sent, and a
  // cancelled drag reports the restored value as a change before its button-up.
  const std::vector<Case> cases = {
      {"a drag to 0.7 and on past the limit",
       {change(0.7, true), change(5.0, true), release},
       {{CC_SPINNER_BUTTONDOWN, 1496, 0, 0.5f},
        {CC_SPINNER_CHANGE, 1496, 1, 0.7f},
        {CC_SPINNER_CHANGE, 1496, 1, 1.0f},
        {CC_SPINNER_BUTTONUP, 1496, 1, 1.0f}},
       "1.000"},
      {"a number typed into the edit", {typed}, {{CC_SPINNER_CHANGE, 1496, 0, 0.25f}}, "0.250"},
      {"a cancelled drag puts the value back",
       {change(0.9, true), cancel},
       {{CC_SPINNER_BUTTONDOWN, 1496, 0, 0.25f},
        {CC_SPINNER_CHANGE, 1496, 1, 0.9f},
        {CC_SPINNER_CHANGE, 1496, 0, 0.25f},
        {CC_SPINNER_BUTTONUP, 1496, 0, 0.25f}},
       "0.250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    for (const InputEvent& e : c.events) {
      const InputResult r = ApplyInput(e);
      EXPECT_TRUE(r.accepted) << r.reason;
      PumpUIMessages();
    }
    // Stops here on a mismatch, since the loop below indexes both lists by the same number.
    ASSERT_EQ(seen.size(), c.expect.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen[i].msg, c.expect[i].msg);
      EXPECT_EQ(seen[i].id, c.expect[i].id);
      EXPECT_EQ(seen[i].high, c.expect[i].high);
      EXPECT_FLOAT_EQ(seen[i].value, c.expect[i].value);
    }
    EXPECT_EQ(editText(), c.editShows);
  }

  // Text that is not a number is refused outright, so the value of 0.25 stands.
  typed.text = "abc";
  EXPECT_FALSE(ApplyInput(typed).accepted);
  EXPECT_FALSE(ApplyInput(release).accepted);  // no drag is going on

  // Set by call: only with notify.
  seen.clear();
  ISpinnerControl* spin = GetISpinner(spinner);
  spin->SetValue(0.5f, FALSE);
  spin->SetValue(0.6f, TRUE);
  ReleaseISpinner(spin);
  // Of the two calls above only the second asked for notification, so there is a single message
  // and it shows 0.6.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FLOAT_EQ(seen[0].value, 0.6f);

  const ScreenSnapshot s = DescribeScreen();
  const WindowInfo* info = Info(s, spinner);
  ASSERT_TRUE(info->spinner.has_value());
  EXPECT_FLOAT_EQ(static_cast<float>(info->spinner->value), 0.6f);
  EXPECT_EQ(info->spinner->max, 1.0);
  EXPECT_EQ(info->spinner->edit, H(edit));
  // The link is visible from both ends: the spinner names its edit and the edit names its spinner.
  EXPECT_EQ(Info(s, edit)->edit->spinner, H(spinner));
  EXPECT_EQ(Info(s, edit)->text, "0.600");
  // Interfaces of other windows, or of none, are not handed out.
  EXPECT_EQ(GetISpinner(edit), nullptr);
  EXPECT_EQ(GetICustEdit(spinner), nullptr);
  DestroyWindow(d);
}

TEST_F(WindowSpinner, AClickOnAnArrowStepsAndTheEditReadsNumbers) {
  HWND d = Make(Dlg(WS_CHILD | WS_VISIBLE, 108, 60,
                    {DialogChildControl(10, "SpinnerControl", "", 0, 43, 13, 7, 10),
                     DialogChildControl(11, "CustEdit", "", WS_TABSTOP, 7, 13, 35, 10)}));
  HWND spinner = GetDlgItem(d, 10);
  ISpinnerControl* spin = GetISpinner(spinner);
  spin->SetLimits(-10.0f, 10.0f);
  spin->SetScale(0.5f);
  spin->SetValue(2.0f, FALSE);
  // The upper half steps up, the lower half down.
  for (int y : {1, 14}) {
    InputEvent e = Event(InputKind::kMouseDown, spinner);
    e.x = 3;
    e.y = y;
    ApplyInput(e);
    e.kind = InputKind::kMouseUp;
    ApplyInput(e);
    PumpUIMessages();
  }
  // One step up and one down cancel out: 2.0, 2.5, 2.0. By itself this would also hold if neither
  // arrow worked; the single click that follows shows that the upper one does, and thereby that
  // the lower one did as well.
  EXPECT_FLOAT_EQ(spin->GetFVal(), 2.0f);
  {
    InputEvent e = Event(InputKind::kMouseDown, spinner);
    e.x = 3;
    e.y = 1;
    ApplyInput(e);
    e.kind = InputKind::kMouseUp;
    ApplyInput(e);
    PumpUIMessages();
  }
  EXPECT_FLOAT_EQ(spin->GetFVal(), 2.5f);
  ReleaseISpinner(spin);

  ICustEdit* edit = GetICustEdit(GetDlgItem(d, 11));
  ASSERT_NE(edit, nullptr);
  // The second argument is the number of decimals, so the edit holds 1.23 and that is what it
  // reads back.
  edit->SetText(1.23456f, 2);
  BOOL valid = FALSE;
  EXPECT_FLOAT_EQ(edit->GetFloat(&valid), 1.23f);
  EXPECT_TRUE(valid);
  // Unreadable text gives 0 with the flag cleared. The flag is still TRUE from the reading before,
  // so the FALSE must come from this call.
  edit->SetText("x7");
  EXPECT_EQ(edit->GetInt(&valid), 0);
  EXPECT_FALSE(valid);
  ReleaseICustEdit(edit);
  DestroyWindow(d);
}

TEST_F(WindowSpinner, ADragStepsAPixelAtATimeAndTheRightButtonPutsTheValueBack) {
  HWND d = Make(Dlg(WS_CHILD | WS_VISIBLE, 108, 60,
                    {DialogChildControl(10, "SpinnerControl", "", 0, 43, 13, 7, 10)}));
  HWND spinner = GetDlgItem(d, 10);
  ISpinnerControl* spin = GetISpinner(spinner);
  spin->SetLimits(0.0f, 1.0f);
  // Plays one mouse event at a fixed x and the given y in the spinner's coordinates, insists that
  // it is accepted, and lets the resulting messages run before the next one.
  auto mouse = [&](InputKind kind, int y, int button = kButtonLeft) {
    InputEvent e = Event(kind, spinner);
    e.x = 3;
    e.y = y;
    e.button = button;
    e.buttons = 1;
    const InputResult r = ApplyInput(e);
    EXPECT_TRUE(r.accepted) << r.reason;
    PumpUIMessages();
  };
  struct Case {
    const char* name;
    bool autoScale;
    std::vector<int> moves;  // y of each move after a press at y = 8
    bool cancel;             // the right button before the release
    float expect;
  };
  // A press at y = 8 and moves to 6 and 4 make 4 pixels up, so 0.5 + 4 * 0.01 = 0.54. Moving to 4
  // and then 12 ends 4 pixels below the start at 0.46, so steps are counted from the previous
  // position. A move to 500 would go far below zero and stops at the lower limit. In the last row
  // 6 pixels up reach 0.56 before the right button restores 0.5.
  const std::vector<Case> cases = {
      {"up, by the fixed step", false, {6, 4}, false, 0.54f},
      {"up then down past the start", false, {4, 12}, false, 0.46f},
      // Each step is 1% of the value reached: 0.5 * 1.01^4, taken 2 pixels at a time.
      {"auto-scaled, the step grows", true, {6, 4}, false, 0.5f * 1.02f * 1.02f},
      {"far down stops at the limit", false, {500}, false, 0.0f},
      {"cancelled by the right button", false, {2}, true, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Step, auto-scaling and value are all set again, since the cases share one spinner and must
    // not inherit the previous one's state.
    spin->SetScale(0.01f);
    spin->SetAutoScale(c.autoScale);
    spin->SetValue(0.5f, FALSE);
    mouse(InputKind::kMouseDown, 8);
    for (int y : c.moves) mouse(InputKind::kMouseMove, y);
    // The right button is pressed while the left one is still down. That ends the drag, which is
    // why no left release is sent in this case.
    if (c.cancel) mouse(InputKind::kMouseDown, c.moves.back(), kButtonRight);
    if (!c.cancel) mouse(InputKind::kMouseUp, c.moves.back());
    EXPECT_NEAR(spin->GetFVal(), c.expect, 1e-5f);
    // However the drag ended, the spinner must have let go of the mouse; a capture left behind
    // would pull later mouse input to it.
    EXPECT_EQ(GetCapture(), nullptr);
  }
  ReleaseISpinner(spin);
  DestroyWindow(d);
}

// ---------------------------------------------------------------------------------------------

using WindowListView = WindowDialogFixture;

TEST_F(WindowListView, ReportRowsSelectionAndDoubleClicks) {
  std::vector<std::pair<UINT, int>> notes;
  // Only two kinds of notification from list 1006 are kept, each with its row. Both codes arrive
  // as WM_NOTIFY, and the code tells which structure lParam really points to.
  dialogHandler = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
    if (m == WM_NOTIFY) {
      const auto* hdr = reinterpret_cast<const NMHDR*>(l);
      if (hdr->idFrom == 1006 && hdr->code == NM_DBLCLK)
        notes.push_back({hdr->code, reinterpret_cast<const NMITEMACTIVATE*>(l)->iItem});
      if (hdr->idFrom == 1006 && hdr->code == LVN_ITEMCHANGED)
        notes.push_back({hdr->code, reinterpret_cast<const NMLISTVIEW*>(l)->iItem});
    }
    return FALSE;
  };
  HWND d = Make(Dlg(kModal | WS_VISIBLE, 293, 100,
                    {DialogChildControl(1006, "SysListView32", "",
                                        LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER,
                                        7, 7, 218, 86)}));
  ASSERT_NE(d, nullptr);
  HWND list = GetDlgItem(d, 1006);
  const char* headers[] = {"Bone", "Curve"};
  const int widths[] = {100, 120};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNA col;
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    col.pszText = const_cast<char*>(headers[i]);
    col.cx = widths[i];
    col.iSubItem = i;
    EXPECT_EQ(ListView_InsertColumn(list, i, &col), i);
  }
  const char* names[] = {"Bone01", "Bone03", "Bone04"};
  // The values attached to the rows differ from the row numbers from the second row on, so a
  // mix-up of the two would show when row 1 is read back.
  const LPARAM bones[] = {0, 2, 3};
  for (int i = 0; i < 3; ++i) {
    LVITEMA item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = const_cast<char*>(names[i]);
    item.lParam = bones[i];
    EXPECT_EQ(ListView_InsertItem(list, &item), i);
    ListView_SetItemText(list, i, 1, "Linear (0, 1)");
  }
  EXPECT_EQ(ListView_GetItemCount(list), 3);
  // -1 as the start means the search begins before the first row; -1 as the result means that no
  // selected row was found.
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), -1);
  EXPECT_EQ(ListView_GetSelectedCount(list), 0u);

  InputEvent select = Event(InputKind::kListSelect, d, 1006);
  select.item = 1;
  ASSERT_TRUE(ApplyInput(select).accepted);
  PumpUIMessages();
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
  EXPECT_EQ(ListView_GetItemState(list, 1, LVIS_SELECTED), LVIS_SELECTED);

  InputEvent dbl = Event(InputKind::kListDoubleClick, list);
  dbl.item = 2;
  ASSERT_TRUE(ApplyInput(dbl).accepted);
  dbl.item = -1;  // on empty space: the selection goes
  ASSERT_TRUE(ApplyInput(dbl).accepted);
  PumpUIMessages();
  EXPECT_EQ(ListView_GetSelectedCount(list), 0u);
  // Selecting row 1 gives the first entry. The double click on row 2 reports row 1 losing the
  // selection, row 2 gaining it, and then the click itself. The one on empty space clears row 2
  // and is still reported, with row -1.
  EXPECT_EQ(notes, (std::vector<std::pair<UINT, int>>{{LVN_ITEMCHANGED, 1},
                                                      {LVN_ITEMCHANGED, 1},
                                                      {LVN_ITEMCHANGED, 2},
                                                      {NM_DBLCLK, 2},
                                                      {LVN_ITEMCHANGED, 2},
                                                      {NM_DBLCLK, -1}}));

  LVITEMA read;
  read.mask = LVIF_PARAM;
  read.iItem = 1;
  ASSERT_TRUE(ListView_GetItem(list, &read));
  EXPECT_EQ(read.lParam, 2);
  char text[32];
  ListView_GetItemText(list, 2, 1, text, sizeof text);
  EXPECT_STREQ(text, "Linear (0, 1)");

  // Done after the notifications have been compared, so whatever this call sends does not disturb
  // that list. It gives the snapshot below a selected row to show.
  ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  const ScreenSnapshot s = DescribeScreen();
  const WindowInfo* info = Info(s, list);
  ASSERT_TRUE(info->listView.has_value());
  const ListViewInfo& lv = *info->listView;
  ASSERT_EQ(lv.columns.size(), 2u);
  EXPECT_EQ(lv.columns[1].text, "Curve");
  EXPECT_EQ(lv.columns[1].width, 120);
  ASSERT_EQ(lv.rows.size(), 3u);
  EXPECT_EQ(lv.rows[1].cells, (std::vector<std::string>{"Bone03", "Linear (0, 1)"}));
  EXPECT_TRUE(lv.rows[0].selected);
  EXPECT_TRUE(lv.singleSelect);
  EXPECT_GT(lv.rowHeight, 0);

  EXPECT_TRUE(ListView_DeleteAllItems(list));
  EXPECT_EQ(ListView_GetItemCount(list), 0);
  DestroyWindow(d);
}

// ---------------------------------------------------------------------------------------------

using WindowRichEdit = WindowDialogFixture;

// State of one stream-in, passed to the callback through its cookie: the bytes still to hand out
// and the number of times the control has asked.
struct Range {
  const uint8_t* next;
  const uint8_t* end;
  int calls = 0;
};

// Hands out at most 7 bytes a call, so the control must ask again and again.
DWORD SmallChunks(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb) {
  auto* r = reinterpret_cast<Range*>(cookie);
  r->calls++;
  // The smallest of the control's buffer, 7 and what is left. At the end this is 0, and reporting
  // 0 bytes is what ends the stream, so the callback runs once more after the data is exhausted.
  const LONG n = std::min<LONG>({cb, 7, static_cast<LONG>(r->end - r->next)});
  std::memcpy(buffer, r->next, static_cast<size_t>(n));
  r->next += n;
  *pcb = n;
  // 0 means no error; any other value would make the control stop and report it in dwError.
  return 0;
}

TEST_F(WindowRichEdit, StreamInKeepsTheModulesRichTextForTheFrontEnd) {
  // Found by name and type without regard to case.
  HRSRC res = FindResourceA(instance, "abouttext", "rtf");
  ASSERT_NE(res, nullptr);
  const DWORD size = SizeofResource(instance, res);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(instance, res)));
  ASSERT_NE(bytes, nullptr);
  ASSERT_GT(size, 100u);
  // Five characters once the backslash is unescaped: the opening with which an RTF document
  // begins.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 5), "{\\rtf");
  EXPECT_EQ(FindResourceA(instance, "NoSuchText", "RTF"), nullptr);
  EXPECT_EQ(SizeofResource(instance, reinterpret_cast<HRSRC>(uintptr_t{0x1234})), 0u);

  HWND about = CreateDialogParamA(instance, MAKEINTRESOURCEA(102), frame, TestDlgProc, 0);
  ASSERT_NE(about, nullptr);
  ShowWindow(about, SW_SHOW);
  HWND rich = GetDlgItem(about, 1037);
  // The second round shows that streaming in replaces the old content: the text must again equal
  // one copy of the resource, not two.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Range range{bytes, bytes + size};
    EDITSTREAM es;
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&range);
    es.pfnCallback = SmallChunks;
    EXPECT_EQ(SendMessageA(rich, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es)),
              static_cast<LRESULT>(size));
    EXPECT_EQ(es.dwError, 0u);
    // With at most 7 bytes a call plus the final empty one, the count must exceed size / 7. For
    // 100 bytes that would be 14 full calls, one of 2 bytes and the empty one, 16 against 14.
    EXPECT_GT(range.calls, static_cast<int>(size / 7));
    const ScreenSnapshot s = DescribeScreen();
    const WindowInfo* info = Info(s, rich);
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->richEdit.has_value());
    EXPECT_EQ(info->richEdit->content, std::string(reinterpret_cast<const char*>(bytes), size));
    EXPECT_TRUE(info->richEdit->rtf);
    EXPECT_TRUE(info->richEdit->readOnly);
  }
  DestroyWindow(about);
}

// ---------------------------------------------------------------------------------------------

using WindowResources = WindowDialogFixture;

TEST_F(WindowResources, CursorsComeFromTheModuleAndTheSystem) {
  struct Case {
    int id;
    int hotX, hotY;
  };
  for (const Case& c :
       std::vector<Case>{{110, 15, 15}, {111, 15, 15}, {112, 0, 0}, {113, 15, 15}}) {
    SCOPED_TRACE(c.id);
    HCURSOR cursor = LoadCursorA(instance, MAKEINTRESOURCEA(c.id));
    ASSERT_NE(cursor, nullptr);
    SetCursor(cursor);
    const CursorInfo shown = DescribeScreen().cursor;
    EXPECT_EQ(shown.handle, reinterpret_cast<uintptr_t>(cursor));
    // A system id of 0 marks a cursor that came from a module; the snapshot then describes it by
    // its size, hot spot and one entry per pixel.
    EXPECT_EQ(shown.systemId, 0);
    EXPECT_EQ(shown.width, 32);
    EXPECT_EQ(shown.hotX, c.hotX);
    EXPECT_EQ(shown.hotY, c.hotY);
    EXPECT_EQ(shown.pixels.size(), 32u * 32u);
    // Freeing the current cursor leaves the arrow.
    EXPECT_TRUE(DestroyCursor(cursor));
    EXPECT_EQ(DescribeScreen().cursor.systemId, 32512);
  }
  HCURSOR size = LoadCursorA(nullptr, IDC_SIZEALL);
  // System cursors are shared, so loading one twice gives the same handle.
  EXPECT_EQ(LoadCursorA(nullptr, IDC_SIZEALL), size);
  SetCursor(size);
  EXPECT_EQ(DescribeScreen().cursor.systemId, 32646);
  EXPECT_TRUE(DestroyCursor(size));  // shared: stays
  EXPECT_EQ(GetCursor(), size);
  EXPECT_EQ(LoadCursorA(instance, MAKEINTRESOURCEA(4711)), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(4711)), nullptr);
  // The current cursor outlives the test, so the arrow is put back for those that follow.
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

TEST_F(WindowResources, TheShowBoneMenuLoadsGrowsAndPicks) {
  HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(108));
  ASSERT_NE(menu, nullptr);
  // A menu resource is a bar whose entries hold the popups; the first of these is what gets filled
  // and tracked here.
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(GetMenuItemCount(popup), 2);
  EXPECT_EQ(GetMenuItemID(popup, 0), 40001u);
  // The second entry is a separator and has no command, so its id is 0.
  EXPECT_EQ(GetMenuItemID(popup, 1), 0u);
  EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  AppendMenuA(popup, MF_STRING | MF_ENABLED | MF_UNCHECKED, 50000, "Bone01");
  AppendMenuA(popup, MF_STRING | MF_ENABLED | MF_UNCHECKED, 50002, "Bone03");
  CheckMenuItem(popup, 40001, MF_BYCOMMAND | MF_CHECKED);
  std::vector<MenuItemInfo> shown;
  // Queued first because TrackPopupMenu runs its own loop until something is chosen. The items are
  // copied out, since both the snapshot and the open popup are gone by the time they are checked.
  PostUITask([&] {
    shown = DescribeScreen().popupMenu->items;
    InputEvent e;
    e.kind = InputKind::kMenuChoose;
    e.item = 50002;
    ApplyInput(e);
  });
  // TPM_RETURNCMD makes the chosen id the return value instead of sending it to the frame as a
  // command.
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, 0, frame, nullptr), 50002);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, "None");
  EXPECT_TRUE(shown[0].checked);
  EXPECT_EQ(shown[3].id, 50002u);
  EXPECT_EQ(shown[3].text, "Bone03");
  // Destroying the bar destroys its popups too, so the popup handle must not be used after this.
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_EQ(LoadMenuA(instance, MAKEINTRESOURCEA(4711)), nullptr);
}

// ---------------------------------------------------------------------------------------------

using WindowParamMap = WindowDialogFixture;

// Stands in for a plug-in's dialog procedure and records who was called, when and with what. Only
// three messages are kept, so that the tests can count calls exactly without painting or mouse
// traffic getting in the way.
class RecordingDlgProc final : public ParamMapUserDlgProc {
 public:
  BOOL DlgProc(TimeValue t, IParamMap* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
    if (msg == WM_INITDIALOG || msg == WM_COMMAND || msg == CC_SPINNER_CHANGE)
      calls.push_back({t, msg, LOWORD(wParam), map, hWnd});
    return msg == WM_COMMAND;
  }
  // Only notes the call and frees nothing, because the object lives on the test's stack; the flag
  // lets the test see that the map gave it up.
  void DeleteThis() override { deleted = true; }

  struct Call {
    TimeValue t;
    UINT msg;
    WORD id;
    IParamMap* map;
    HWND hwnd;
  };
  std::vector<Call> calls;
  bool deleted = false;
};

TEST_F(WindowParamMap, APageInTheCommandPanelRoutesItsMessagesWithTheTime) {
  HostInterface ip;
  ASSERT_NE(ip.CreateCommandPanel(frame, RECT{800, 0, 1000, 700}), nullptr);
  // The time is set before the procedure is attached, so that the first recorded call can be
  // checked for it.
  ip.SetTime(320, FALSE);
  IParamMap* map =
      CreateCPParamMap(nullptr, 0, nullptr, &ip, instance, MAKEINTRESOURCEA(101), "Parameters", 0);
  ASSERT_NE(map, nullptr);
  HWND page = map->GetHWnd();
  ASSERT_TRUE(IsWindow(page));
  EXPECT_EQ(ip.RollupPages(), std::vector<HWND>{page});

  RecordingDlgProc proc;
  map->SetUserDlgProc(&proc);
  // The page was created before this procedure was attached, so attaching it sends WM_INITDIALOG
  // right away; otherwise the procedure would have no chance to set up its controls.
  ASSERT_EQ(proc.calls.size(), 1u);
  EXPECT_EQ(proc.calls[0].msg, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(proc.calls[0].t, 320);
  EXPECT_EQ(proc.calls[0].map, map);
  EXPECT_EQ(proc.calls[0].hwnd, page);

  // The time moves on between the two messages; the command must carry 480, which shows that the
  // time is looked up per message and not fixed when the map is made.
  ip.SetTime(480, FALSE);
  ASSERT_TRUE(ApplyInput(Event(InputKind::kClick, page, 1001)).accepted);
  PumpUIMessages();
  ASSERT_EQ(proc.calls.size(), 2u);
  EXPECT_EQ(proc.calls[1].msg, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(proc.calls[1].id, 1001);
  EXPECT_EQ(proc.calls[1].t, 480);

  // The page: titled, under a title band, inside the panel, 108 dialog units wide.
  const ScreenSnapshot s = DescribeScreen();
  const WindowInfo* info = Info(s, page);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->kind, WindowKind::kRollupPage);
  EXPECT_EQ(info->text, "Parameters");
  // The title band takes 16 pixels above the client area, and 108 units across give 108 * 6 / 4 =
  // 162 pixels.
  EXPECT_EQ(info->client.top - info->rect.top, 16);
  EXPECT_EQ(info->client.right - info->client.left, 162);
  const WindowInfo* panel = Info(s, ip.GetCommandPanel());
  EXPECT_EQ(panel->kind, WindowKind::kRollupPanel);
  EXPECT_GE(info->rect.left, panel->client.left);
  EXPECT_LE(info->rect.right, panel->client.right);

  // Destroying the map releases the user procedure, destroys the page window and takes the page
  // off the panel's list. It has to happen while ip, which owns that list, is still alive.
  DestroyCPParamMap(map);
  EXPECT_TRUE(proc.deleted);
  EXPECT_FALSE(IsWindow(page));
  EXPECT_TRUE(ip.RollupPages().empty());
}

TEST_F(WindowParamMap, BoundSpinnersShowAndSetTheirParameters) {
  HostInterface ip;
  ip.CreateCommandPanel(frame, RECT{800, 0, 1000, 700});
  const ParamBlockDescID desc[] = {{TYPE_FLOAT, nullptr, FALSE, 0}};
  IParamBlock* block = CreateParameterBlock(desc, 1, 1);
  // Set before the map is created, so the spinner can show it only if the page reads the block
  // while it is being built.
  block->SetValue(0, 0, 0.25f);
  // Ties parameter 0 to edit 1490 and spinner 1496, with limits 0 to 1 and a step of 0.01.
  ParamUIDesc ui[] = {ParamUIDesc(0, EDITTYPE_FLOAT, 1490, 1496, 0.0f, 1.0f, 0.01f)};
  IParamMap* map =
      CreateCPParamMap(ui, 1, block, &ip, instance, MAKEINTRESOURCEA(101), "Parameters", 0);
  ASSERT_NE(map, nullptr);
  HWND spinner = GetDlgItem(map->GetHWnd(), 1496);
  ISpinnerControl* spin = GetISpinner(spinner);
  EXPECT_FLOAT_EQ(spin->GetFVal(), 0.25f);
  ReleaseISpinner(spin);

  InputEvent e = Event(InputKind::kSpinnerChange, spinner);
  e.value = 0.75;
  ASSERT_TRUE(ApplyInput(e).accepted);
  PumpUIMessages();
  float v = 0;
  // GetValue may narrow the interval it is given, so it starts as wide as possible.
  Interval valid = FOREVER;
  ASSERT_TRUE(block->GetValue(0, 0, v, valid));
  EXPECT_FLOAT_EQ(v, 0.75f);
  // The map goes before the block because its controls are bound to the block's parameters.
  DestroyCPParamMap(map);
  block->DeleteMe();
}

}  // namespace
