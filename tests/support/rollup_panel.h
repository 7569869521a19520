// The modifier's rollup panel open in a host command panel, for tests that drive it (and what it
// opens) as the user does: clicks, spinner changes, menu choices and dialogs, through the window
// layer's input.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/hold.h"
#include "host/module_resources.h"
#include "host/scene.h"
#include "host/window/host_interface.h"
#include "host/window/screen.h"
#include "host/window/ui_thread.h"
#include "plugin/bones_modifier.h"
#include "plugin/module.h"
#include "resources/resource.h"
#include "tests/support/listener.h"
#include "ui/module_objects.h"

// Counts the modifier's change messages on top of what Listener records; the modifier goes
// with it.
class ChangeCounter : public Listener {
 public:
  int changes = 0;
  RefResult NotifyRefChanged(Interval iv, RefTargetHandle from, PartID& part,
                             RefMessage msg) override {
    if (msg == REFMSG_CHANGE && part == kSkinChannels) ++changes;
    return Listener::NotifyRefChanged(iv, from, part, msg);
  }
};

inline const char* kFrameClass = "RollupPanelTestFrame";

inline HWND MakeFrame() {
  static const bool registered = [] {
    WNDCLASSA wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = kFrameClass;
    return RegisterClassA(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExA(0, kFrameClass, "Stage", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 1000, 700,
                         nullptr, nullptr, nullptr, nullptr);
}

inline const WindowInfo* FindWindow(const ScreenSnapshot& s, uint64_t handle) {
  for (const WindowInfo& w : s.windows)
    if (w.handle == handle) return &w;
  return nullptr;
}

// A chain Root - A - B - C of bones up Z, and a bone P under a point helper, which is therefore
// no valid bone. The modifier's bones are A, P, B, C (indices 0 to 3; P invalid), its table 20
// entries with nothing assigned. The panel is open in a host command panel.
class Panel : public ::testing::Test {
 protected:
  Scene scene;
  INode* root = scene.CreateNode("Root", new BoneObj());
  INode* a = scene.CreateNode("A", new BoneObj(), root);
  INode* b = scene.CreateNode("B", new BoneObj(), a);
  INode* c = scene.CreateNode("C", new BoneObj(), b);
  INode* helper = scene.CreateNode("Helper", new PointHelpObj());
  INode* p = scene.CreateNode("P", new BoneObj(), helper);
  ChangeCounter* listener = new ChangeCounter();
  BonesModifier* mod = new BonesModifier();
  HostInterface ip;
  HWND frame = nullptr;
  HWND page = nullptr;

  void SetUp() override {
    DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr);
    a->SetNodeTM(0, TransMatrix(Point3(0, 0, 10)));
    b->SetNodeTM(0, TransMatrix(Point3(0, 0, 20)));
    c->SetNodeTM(0, TransMatrix(Point3(0, 0, 30)));
    listener->MakeRefByID(FOREVER, 0, mod);
    Pick({a, p, b, c});
    GiveTable(20);
    frame = MakeFrame();
    ip.SetScene(&scene);
    ip.CreateCommandPanel(frame, RECT{700, 0, 1000, 700});
    theHold.ClearStacks();
    Open();
  }
  void TearDown() override {
    if (editModifier == mod) mod->EndEditParams(&ip, 0, nullptr);
    PumpUIMessages();
    while (theHold.Holding()) theHold.End();
    theHold.ClearStacks();
    DestroyWindow(frame);
    listener->DeleteThis();
  }

  void Open() {
    mod->BeginEditParams(&ip, 0, nullptr);
    page = bonesDlgProc.dialogWindow;
    ASSERT_NE(page, nullptr);
    listener->changes = 0;
  }
  void Pick(std::vector<INode*> nodes) {
    mod->SetBones(0, nodes.data(), static_cast<int>(nodes.size()));
  }
  void GiveTable(int count) {
    mod->table = std::make_unique<AssignmentTable>();
    mod->table->Allocate(count);
    mod->table->stamp = mod->boneSetVersion;
    for (int k = 0; k < count; ++k) mod->table->entries[k] = {nullptr, nullptr, 0.0f, 0.0f};
  }
  BoneRecord* Bone(int i) { return &mod->bones[i]; }
  VertexAssignment& Entry(int v) { return mod->table->entries[v]; }

  std::string Text(int id) {
    char text[256];
    GetDlgItemTextA(page, id, text, sizeof text);
    return text;
  }
  bool Checked(int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
  const WindowInfo* Control(const ScreenSnapshot& s, int id) {
    for (const WindowInfo& w : s.windows)
      if (w.parent == reinterpret_cast<uint64_t>(page) && w.id == id) return &w;
    return nullptr;
  }

  // Input as the browser sends it, dispatched at once. Whatever opens a menu or a modal dialog
  // meanwhile meets `inside`, run from within that loop.
  void Apply(InputEvent e, std::function<void()> inside = {}) {
    e.window = reinterpret_cast<uint64_t>(page);
    const InputResult r = ApplyInput(e);
    ASSERT_TRUE(r.accepted) << r.reason;
    if (inside) PostUITask(std::move(inside));
    PumpUIMessages();
  }
  void Click(int id, std::function<void()> inside = {}) {
    InputEvent e;
    e.kind = InputKind::kClick;
    e.control = id;
    Apply(e, std::move(inside));
  }
  void Spin(double value, bool dragging = false) {
    InputEvent e;
    e.kind = InputKind::kSpinnerChange;
    e.control = IDC_WEIGHT_SPIN;
    e.value = value;
    e.dragging = dragging;
    Apply(e);
  }
  // Opens Show Bone, notes the menu, then chooses id (0 dismisses it).
  std::vector<MenuItemInfo> ShowBone(UINT id) {
    std::vector<MenuItemInfo> items;
    Click(IDC_SHOW_BONE, [&items, id] {
      const ScreenSnapshot s = DescribeScreen();
      if (!s.popupMenu) return;
      items = s.popupMenu->items;
      InputEvent e;
      e.kind = id != 0 ? InputKind::kMenuChoose : InputKind::kMenuDismiss;
      e.item = static_cast<int>(id);
      ApplyInput(e);
    });
    return items;
  }
  // Binds the spinner to a slot of a vertex, as a pick in the viewports does.
  void Bind(int vertex, int slot) {
    const VertexAssignment& e = Entry(vertex);
    bonesDlgProc.ShowWeight(vertex, slot, slot == 0 ? e.weight0 : e.weight1);
  }
  float SpinnerValue() {
    const ScreenSnapshot s = DescribeScreen();
    const WindowInfo* spinner = Control(s, IDC_WEIGHT_SPIN);
    return spinner && spinner->spinner ? static_cast<float>(spinner->spinner->value) : -1.0f;
  }
};
