#include "stage/serve/stage_modes.h"

#include <algorithm>
#include <cstdlib>

#include "host/window/host_interface.h"
#include "stage/serve/session.h"

namespace {

// Command mode classes as the host numbers them; ids of the stage's own modes.
constexpr int kSelectClass = 1;
constexpr int kCreateClass = 3;
constexpr int kPickClass = 5;
constexpr int kSelectId = 0x100;
constexpr int kCreateId = 0x101;
constexpr int kBindId = 0x102;

}  // namespace

const ViewCamera* StageModes::Context::CameraOf(HWND hwnd) const {
  std::vector<HWND> windows = ip.GetViewports();
  auto it = std::find(windows.begin(), windows.end(), hwnd);
  if (it == windows.end()) return nullptr;
  size_t i = static_cast<size_t>(it - windows.begin());
  return i < session.Cameras().size() ? &session.Cameras()[i] : nullptr;
}

ViewExp* StageModes::Context::ViewOf(HWND hwnd) const { return ip.FindViewport(hwnd); }

// One of the stage's modes: a command mode that is its own mouse callback, with two points per
// cycle (button down and button up).
class StageModes::Mode : public CommandMode, public MouseCallBack {
 public:
  Mode(Context& c, int cls, int id) : context(c), modeClass(cls), modeId(id) {}
  virtual ~Mode() = default;

  int Class() override { return modeClass; }
  int ID() override { return modeId; }
  MouseCallBack* MouseProc(int* numPoints) override {
    if (numPoints != nullptr) *numPoints = 2;
    return this;
  }
  ChangeForegroundCallback* ChangeFGProc() override { return CHANGE_FG_SELECTED; }
  BOOL ChangeFG(CommandMode* old) override {
    return old == nullptr || old->ChangeFGProc() != CHANGE_FG_SELECTED;
  }
  void EnterMode() override {}
  void ExitMode() override {}

  int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override {
    const ViewCamera* camera = context.CameraOf(hwnd);
    if (camera == nullptr) return TRUE;
    Mouse(hwnd, *camera, msg, point, flags, m);
    return TRUE;
  }

 protected:
  virtual void Mouse(HWND hwnd, const ViewCamera& camera, int msg, int point, int flags,
                     IPoint2 m) = 0;
  Context& context;

 private:
  int modeClass;
  int modeId;
};

// A click picks the node under it: it alone becomes the selection, or with Ctrl joins it.
class StageModes::SelectMode : public Mode {
 public:
  explicit SelectMode(Context& c) : Mode(c, kSelectClass, kSelectId) {}

 protected:
  void Mouse(HWND, const ViewCamera& camera, int msg, int point, int flags, IPoint2 m) override {
    if (msg != MOUSE_POINT || point != 1) return;
    ServeSession& s = context.session;
    INode* hit = s.Pick(camera, m.x, m.y);
    std::vector<INode*> next = (flags & MOUSE_CTRL) ? s.Selection() : std::vector<INode*>{};
    if (hit != nullptr) next.push_back(hit);
    s.Select(next);
  }
};

// Each press is a click of the armed class's creation, and so is a release away from its press
// while the object is under way; the mouse moving in between, with or without the button, is a
// move. The right button during a press aborts the object.
class StageModes::CreateMode : public Mode {
 public:
  explicit CreateMode(Context& c) : Mode(c, kCreateClass, kCreateId) {}

 protected:
  void Mouse(HWND hwnd, const ViewCamera& camera, int msg, int point, int, IPoint2 m) override {
    ServeSession& s = context.session;
    if (s.Creating() == nullptr) return;
    ViewExp* view = context.ViewOf(hwnd);
    switch (msg) {
      case MOUSE_POINT:
        // A press is a click; so is the release that ends a drag, so that an object can be
        // dragged out as well as clicked out.
        if (point == 0) {
          pressed = m;
          s.CreateClick(camera, view, m.x, m.y);
        } else if (s.CreateClicks() > 0 &&
                   std::abs(m.x - pressed.x) + std::abs(m.y - pressed.y) > kDragPixels) {
          s.CreateClick(camera, view, m.x, m.y);
        }
        break;
      case MOUSE_MOVE:
      case MOUSE_FREEMOVE:
        s.CreateMove(camera, view, m.x, m.y);
        break;
      case MOUSE_ABORT:
        context.modes.Use(StageModeKind::kSelect);
        break;
    }
  }

 private:
  static constexpr int kDragPixels = 3;
  IPoint2 pressed;
};

// Two clicks: the object to bind, then the space warp to bind it to. The prompt says what is
// wanted next and, at the end, what was bound; then Select takes over.
class StageModes::BindMode : public Mode {
 public:
  explicit BindMode(Context& c) : Mode(c, kPickClass, kBindId) {}
  void Reset() { source = 0; }

 protected:
  void Mouse(HWND, const ViewCamera& camera, int msg, int point, int, IPoint2 m) override {
    if (msg != MOUSE_POINT || point != 1) return;
    ServeSession& s = context.session;
    INode* hit = s.Pick(camera, m.x, m.y);
    if (hit == nullptr) return;
    const std::string name = hit->GetName();
    INode* from = s.NodeById(source);
    if (from == nullptr) {
      if (ServeSession::IsSpaceWarp(hit)) {
        context.modes.SetPrompt("Bind to Space Warp: that is a space warp; click the object to bind");
        return;
      }
      source = s.IdOf(hit);
      context.modes.SetPrompt("Bind to Space Warp: click the space warp to bind " + name + " to");
      return;
    }
    if (!ServeSession::IsSpaceWarp(hit)) {
      context.modes.SetPrompt("Bind to Space Warp: " + name + " is not a space warp");
      return;
    }
    std::string error;
    const std::string fromName = from->GetName();
    const bool bound = s.Bind(from, hit, error);
    context.modes.Use(StageModeKind::kSelect);
    context.modes.SetPrompt(bound ? "Bound " + fromName + " to " + name
                                  : "Bind to Space Warp: " + error);
  }

 private:
  int source = 0;  // the node to bind, by id; 0 until it is picked
};

StageModes::StageModes(ServeSession& session, HostInterface& ip)
    : context{session, ip, *this},
      select(new SelectMode(context)),
      create(new CreateMode(context)),
      bind(new BindMode(context)) {
  ip.PushCommandMode(select);
}

StageModes::~StageModes() {
  for (CommandMode* m : {static_cast<CommandMode*>(bind), static_cast<CommandMode*>(create),
                         static_cast<CommandMode*>(select)})
    context.ip.DeleteMode(m);
  delete bind;
  delete create;
  delete select;
}

CommandMode* StageModes::ModeFor(StageModeKind kind) {
  switch (kind) {
    case StageModeKind::kCreate:
      return create;
    case StageModeKind::kBind:
      return bind;
    case StageModeKind::kSelect:
      break;
  }
  return select;
}

void StageModes::Use(StageModeKind kind) {
  HostInterface& ip = context.ip;
  CommandMode* wanted = ModeFor(kind);
  if (kind != StageModeKind::kCreate) context.session.CancelCreate();
  if (kind == StageModeKind::kBind) bind->Reset();
  prompt = kind == StageModeKind::kBind ? "Bind to Space Warp: click the object to bind" : "";
  if (ip.GetCommandMode() == wanted) return;
  for (CommandMode* top = ip.GetCommandMode(); top != nullptr && top != select;
       top = ip.GetCommandMode())
    ip.DeleteMode(top);
  if (ip.GetCommandMode() == nullptr) ip.PushCommandMode(select);
  if (wanted != select) ip.PushCommandMode(wanted);
}

const char* StageModes::ActiveName() {
  CommandMode* top = context.ip.GetCommandMode();
  if (top == select) return "select";
  if (top == create) return "create";
  if (top == bind) return "bind";
  return "other";
}
