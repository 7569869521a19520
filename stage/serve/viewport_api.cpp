// The viewport routes of `stage serve`:
//
//   POST /api/viewport/ID/mouse {events}  mouse input for the window of viewport ID, in its
//        client pixels: each event {type: mouseDown | mouseUp | mouseMove | doubleClick, x, y,
//        button (0 left, 1 right, 2 middle), buttons (held, 1 << button each), keys (1 Shift,
//        2 Ctrl, 4 Alt)}. The window hands it to the active command mode's mouse callback.
//        Answers {cursor, capture, overlay} (the cursor the layer shows, the window holding the
//        capture, the viewport window's display list), and with any button event, or while a
//        creation follows the mouse, also {scene, screen}.
//   POST /api/mode {mode}  "select" or "bind": the stage's command mode; answers the scene.
//
// A batch is checked whole before any of it reaches the window: an unknown viewport, a point
// outside it, or a malformed event is refused and changes nothing.
#include <httplib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "stage/json_text.h"
#include "stage/serve/api.h"
#include "stage/serve/http_body.h"
#include "stage/serve/json_args.h"
#include "stage/serve/screen_api.h"
#include "stage/serve/session.h"
#include "stage/serve/stage_host.h"
#include "stage/serve/ui_thread.h"

using nlohmann::json;

namespace {

constexpr size_t kMaxEvents = 64;  // as the refusal says

struct Answer {
  int status = 200;
  json body;
};

Answer Refused(int status, const std::string& message) { return {status, {{"error", message}}}; }

void Send(httplib::Response& res, const Answer& a) {
  res.status = a.status;
  SetPlainBody(res, JsonText(a.body), "application/json");
}

// One mouse event; throws BadRequest (400) for anything malformed.
InputEvent ReadMouseEvent(const json& j) {
  if (!j.is_object()) throw BadRequest{400, "a mouse event must be an object"};
  InputEvent e;
  auto type = j.find("type");
  if (type == j.end() || !type->is_string() || !ParseInputKind(type->get<std::string>(), &e.kind) ||
      (e.kind != InputKind::kMouseDown && e.kind != InputKind::kMouseUp &&
       e.kind != InputKind::kMouseMove && e.kind != InputKind::kDoubleClick)) {
    throw BadRequest{400, "\"type\" must be mouseDown, mouseUp, mouseMove or doubleClick"};
  }
  e.x = json_args::Int(j, "x", -32768, 32767);
  e.y = json_args::Int(j, "y", -32768, 32767);
  e.button = json_args::IntOr(j, "button", 0, 2, 0);
  e.buttons = static_cast<unsigned>(json_args::IntOr(j, "buttons", 0, 7, 0));
  e.keys = static_cast<unsigned>(json_args::IntOr(j, "keys", 0, 7, 0));
  return e;
}

json Overlay(HWND viewport) {
  ScreenSnapshot screen = DescribeScreen();
  json j = {{"cursor", CursorJson(screen.cursor)},
            {"capture", screen.capture == 0 ? "" : std::to_string(screen.capture)},
            {"overlay", json::array()}};
  for (const WindowInfo& w : screen.windows) {
    if (w.handle == reinterpret_cast<uintptr_t>(viewport)) {
      j["overlay"] = DisplayListJson(w.displayList);
      j["viewport"] = std::to_string(w.handle);
    }
  }
  return j;
}

}  // namespace

void RegisterViewportApi(httplib::Server& server, UIThread& ui, ServeSession& session) {
  ServeSession* s = &session;
  using Req = httplib::Request;
  using Res = httplib::Response;

  server.Post(R"(/api/viewport/(\d+)/mouse)", [&ui, s](const Req& req, Res& res) {
    int id = 0;
    std::vector<InputEvent> events;
    bool buttonEvent = false;
    try {
      id = json_args::PathId(req.matches[1]);
      json body = json_args::Body(req.body);
      auto list = body.find("events");
      if (list == body.end() || !list->is_array() || list->empty() || list->size() > kMaxEvents) {
        throw BadRequest{400, "\"events\" must be a list of 1 to 64 mouse events"};
      }
      for (const json& j : *list) {
        events.push_back(ReadMouseEvent(j));
        buttonEvent = buttonEvent || events.back().kind != InputKind::kMouseMove;
      }
    } catch (const BadRequest& e) {
      return Send(res, Refused(e.status, e.message));
    }
    std::optional<Answer> sent = ui.Call([&]() -> Answer {
      StageHost& host = HostOf(*s);
      HWND window = host.ViewportWindow(id);
      if (window == nullptr || id >= static_cast<int>(s->Cameras().size()))
        return Refused(404, "no such viewport");
      const ViewCamera& camera = s->Cameras()[static_cast<size_t>(id)];
      for (const InputEvent& e : events) {
        if (e.x < 0 || e.y < 0 || e.x >= camera.width || e.y >= camera.height) {
          char text[128];
          std::snprintf(text, sizeof text, "(%d, %d) lies outside viewport %d (%d x %d)", e.x,
                        e.y, id, camera.width, camera.height);
          return Refused(400, text);
        }
      }
      host.SyncViews();
      for (size_t k = 0; k < events.size(); ++k) {
        InputEvent e = events[k];
        e.window = reinterpret_cast<uintptr_t>(window);
        InputResult r = ApplyInput(e);
        // Only the first can be refused with nothing done: the ones before it are queued.
        if (!r.accepted) return Refused(k == 0 ? 400 : 409, r.reason);
      }
      return {};
    });
    if (!sent) return Send(res, Refused(503, "the stage is stopping"));
    if (sent->status != 200) return Send(res, *sent);
    // The events were queued: what they did shows once the loop has dispatched them.
    std::optional<json> after = ui.Call([&] {
      StageHost& host = HostOf(*s);
      json j = Overlay(host.ViewportWindow(id));
      if (buttonEvent || s->CreateClicks() > 0) {
        s->Changed();
        j["scene"] = SceneJson(*s);
        j["screen"] = ScreenJson(DescribeScreen());
      }
      return j;
    });
    if (!after) return Send(res, Refused(503, "the stage is stopping"));
    Send(res, {200, *after});
  });

  server.Post("/api/mode", [&ui, s](const Req& req, Res& res) {
    std::string mode;
    try {
      mode = json_args::Text(json_args::Body(req.body), "mode", true, 16);
    } catch (const BadRequest& e) {
      return Send(res, Refused(e.status, e.message));
    }
    if (mode != "select" && mode != "bind") {
      return Send(res, Refused(400, "\"mode\" must be \"select\" or \"bind\""));
    }
    const StageModeKind kind = mode == "bind" ? StageModeKind::kBind : StageModeKind::kSelect;
    std::optional<Answer> sent = ui.Call([&]() -> Answer {
      s->Changed();
      HostOf(*s).Modes().Use(kind);
      return {200, SceneJson(*s)};
    });
    Send(res, sent ? *sent : Refused(503, "the stage is stopping"));
  });
}
