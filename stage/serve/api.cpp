/*
 * Answers the stage's HTTP requests, mostly in JSON. A handler gives Serve a check, which parses
 * the request on the calling thread and returns a Work; Serve then runs that Work on the UI
 * thread, which is where requests touch the session, the undo history and the windows. Changes to
 * the scene are answered with the whole scene from SceneJson, so a client needs no second request.
 * One StageHost is shared by the routes, made when first needed and dropped by CloseApi. Faults
 * travel as BadRequest exceptions or as error replies, and both end up as a JSON object with an
 * "error" text.
 */
#include "stage/serve/api.h"

#include <httplib.h>

#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "host/classdesc.h"
#include "host/hold.h"
#include "host/modifier.h"
#include "host/wsm.h"
#include "plugin/skin_interface.h"
#include "stage/bind_pose.h"
#include "stage/json_text.h"
#include "stage/serve/http_body.h"
#include "stage/serve/json_args.h"
#include "stage/serve/session.h"
#include "host/win.h"
#include "stage/serve/screen_api.h"
#include "stage/serve/stage_host.h"
#include "stage/serve/ui_thread.h"

using nlohmann::json;
using json_args::Flag;
using json_args::Int;
using json_args::Number;
using json_args::Text;

namespace {

static_assert(std::endian::native == std::endian::little,
              "mesh arrays are sent as the machine holds them, which must be little-endian");

// Made on the UI thread by the first request that needs a window, gone at shutdown.
std::unique_ptr<StageHost> stageHost;

StageHost& Host(ServeSession& s) { return HostOf(s); }

// The time the plug-in's panel reads from the interface follows the stage's.
void TimeChanged(ServeSession& s) {
  // A time change alone does not create the host: without one there is no interface to tell.
  if (stageHost) stageHost->Interface().SetTime(s.Time(), FALSE);
}

// The panel of the modifier the scene is about to lose is closed first.
void BeforeSceneReplaced() {
  if (stageHost) stageHost->ClosePanel();
}

// What a Work hands back to Serve. It owns its body, so it can be built on the UI thread and moved
// into the response after the call has returned.
struct Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json";
  static Reply Json(const json& j, int status = 200) {
    return {status, JsonText(j), "application/json"};
  }
  static Reply Error(int status, const std::string& message) {
    return Json({{"error", message}}, status);
  }
};

json ParseBody(const httplib::Request& req) { return json_args::Body(req.body); }

// Reads the first capture group, so a route that uses this must capture the id first in its
// pattern.
int PathId(const httplib::Request& req) { return json_args::PathId(req.matches[1]); }

// A plain move by (5, 6, 7) has the rows (1,0,0), (0,1,0), (0,0,1) and (5,6,7) and gives 1,0,0,0,
// 0,1,0,0, 0,0,1,0, 5,6,7,1. The fourth number is 1 only in the last group, the translation.
json Mat(const Matrix3& m) {
  // Column-major 4x4 for column vectors: the host's rows are the columns.
  json a = json::array();
  for (int r = 0; r < 4; ++r) {
    Point3 p = m.GetRow(r);
    a.push_back(p.x);
    a.push_back(p.y);
    a.push_back(p.z);
    a.push_back(r == 3 ? 1.0f : 0.0f);
  }
  return a;
}

json Vec(const Point3& p) { return json::array({p.x, p.y, p.z}); }

// Three bytes become four characters of six bits each; bytes past the end count as zero and '='
// marks a character without data. The single byte 5 makes n = 0x050000, whose first two groups are
// 1 and 16, so the result is "BQ==".
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups, which is the exact length: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[n & 63] : '=';
  }
  return out;
}

// The name users know a class by: its class descriptor's, else what the object calls itself.
std::string ClassNameOf(Animatable* a) {
  // a is used at once and must not be null; SceneJson tests its objects before it calls this.
  if (ClassDesc* d = FindClassDesc(a->SuperClassID(), a->ClassID());
      d != nullptr && d->ClassName() != nullptr && *d->ClassName() != '\0') {
    return d->ClassName();
  }
  CStr s;
  a->GetClassName(s);
  return s.str();
}

}  // namespace

// id is an index into the cameras and is not checked here. The routes pass a valid one by looping
// over the list or by calling CameraOr404 first.
json CameraJson(ServeSession& session, int id) {
  const ViewCamera& c = session.Cameras()[static_cast<size_t>(id)];
  return {{"id", id},           {"name", c.name},   {"width", c.width},
          {"height", c.height}, {"view", c.View()}, {"projection", c.Projection()},
          {"eye", Vec(c.Eye())}, {"ortho", c.ortho}};
}

// No lock guards the pointer, so this has to be called on the UI thread, where each Work runs.
StageHost& HostOf(ServeSession& s) {
  if (!stageHost) stageHost = std::make_unique<StageHost>(s);
  return *stageHost;
}

// Describes the scene at the session's current time: nodes with transforms, meshes and bindings,
// and a separate list of skins that refers to nodes by id. An id of 0 stands for no node in
// "spaceWarp", "shownBone" and "modify". It evaluates nodes and may create the host, so it belongs
// on the UI thread.
json SceneJson(ServeSession& session) {
  TimeValue t = session.Time();
  Scene& scene = session.GetScene();
  json nodes = json::array();
  json skins = json::array();
  for (INode* n : scene.Nodes()) {
    json j;
    j["id"] = session.IdOf(n);
    j["name"] = n->GetName();
    j["parent"] = session.IdOf(n->GetParentNode());
    Object* obj = n->GetObjectRef();
    j["class"] = obj != nullptr ? ClassNameOf(obj) : "";
    j["bone"] = ServeSession::IsBone(n);
    j["spaceWarp"] = ServeSession::IsSpaceWarp(n);
    j["selected"] = session.IsSelected(n);
    j["tm"] = Mat(n->GetNodeTM(t));
    Point3 a, b;
    j["segment"] = session.BoneSegment(n, a, b) ? json::array({Vec(a), Vec(b)}) : json(nullptr);
    j["mesh"] = nullptr;
    if (const WorldMesh* m = session.Evaluate(n)) {
      int numVerts = static_cast<int>(m->verts.size());
      json mj = {{"verts", numVerts},
                 {"faces", m->NumFaces()},
                 {"icon", m->icon},
                 {"dispFlags", m->dispFlags}};
      // Both bits must be set, hence the comparison with the full mask instead of a test for
      // nonzero.
      bool ticks =
          (m->dispFlags & (DISP_VERTTICKS | DISP_SELVERTS)) == (DISP_VERTTICKS | DISP_SELVERTS);
      if (ticks) {
        // One bit per vertex, lowest bit first, rounded up to whole bytes: 9 vertices take 2
        // bytes, and vertex 10 would be bit 2 of byte 1.
        std::vector<uint8_t> bits((static_cast<size_t>(numVerts) + 7) / 8, 0);
        int selected = 0;
        // The selection array may be shorter than the vertex list; vertices past its end count as
        // not selected.
        for (int k = 0; k < numVerts && k < m->vertSel.GetSize(); ++k) {
          if (m->vertSel[k]) {
            bits[static_cast<size_t>(k) >> 3] |= static_cast<uint8_t>(1u << (k & 7));
            ++selected;
          }
        }
        mj["selectedVerts"] = selected;
        mj["selBits"] = Base64(bits);
      }
      j["mesh"] = mj;
    }
    json bindings = json::array();
    for (int k = 0; k < n->NumWSMBindings(); ++k) {
      Modifier* mod = n->GetWSMModifier(k);
      if (mod == nullptr) continue;
      json bj = {{"modifier", mod->GetObjectName()}, {"spaceWarp", 0}};
      // The stack names a space warp binding after the space warp's class, as hosts do.
      bj["name"] = bj["modifier"];
      if (auto* simple = dynamic_cast<SimpleWSMMod*>(mod)) {
        RefTargetHandle warp = simple->GetReference(SimpleWSMMod::kRefObject);
        // The modifier refers to the space warp's object, not its node, so the node is found by
        // comparing objects. If several nodes share the object, the last in scene order is
        // reported; without a match the id stays 0 and the name stays the modifier's.
        for (INode* w : scene.Nodes()) {
          if (w->GetObjectRef() == warp && warp != nullptr) {
            bj["spaceWarp"] = session.IdOf(w);
            bj["name"] = ClassNameOf(w->GetObjectRef()) + " Binding";
          }
        }
      }
      if (ISkin* skin = GetSkinInterface(mod)) {
        json bones = json::array();
        for (int i = 0; i < skin->NumBones(); ++i) {
          SkinBoneInfo info;
          // Bones the skin gives no answer for are left out, so a position in this list need not
          // equal the skin's bone index.
          if (!skin->GetBone(i, info)) continue;
          Point3 s, e;
          bool sampled = skin->SampleBone(i, t, s, e);
          bones.push_back({{"node", session.IdOf(info.node)},
                           {"name", info.node != nullptr ? info.node->GetName() : ""},
                           {"valid", info.valid},
                           {"segment", sampled ? json::array({Vec(s), Vec(e)}) : json(nullptr)}});
        }
        // The skin knows its shown bone by index while clients go by node id. A negative index, or
        // one GetBone refuses, becomes 0.
        int shown = skin->ShownBone();
        SkinBoneInfo shownInfo;
        int shownNode = shown >= 0 && skin->GetBone(shown, shownInfo) ? session.IdOf(shownInfo.node) : 0;
        skins.push_back({{"node", session.IdOf(n)}, {"binding", k}, {"bones", bones}, {"shownBone", shownNode}});
      }
      bindings.push_back(bj);
    }
    j["bindings"] = bindings;
    nodes.push_back(j);
  }
  ClassDesc* creating = session.Creating();
  // Entries of a braced list are evaluated in order: "modify" looks at the host only if there is
  // one, then "mode" creates it if need be. Without a host, "modify" is therefore 0.
  json out = {
    {"revision", session.Revision()}, {"frame", session.Frame()}, {"start", session.StartFrame()}, {"end", session.EndFrame()},
        {"frameRate", kFramesPerSecond},
        {"bindFrame", session.HasBindPose() ? json(kBindPoseFrame) : json(nullptr)},
        {"extent", session.Extent()}, {"path", session.Path()}, {"undo", theHold.UndoName()},
        {"redo", theHold.RedoName()},
        {"creating", creating != nullptr ? json(creating->ClassName()) : json(nullptr)},
        {"createClicks", session.CreateClicks()},
        {"modify", stageHost ? session.IdOf(stageHost->EditNode()) : 0},
        {"mode", HostOf(session).Modes().ActiveName()},
        {"prompt", HostOf(session).Modes().Prompt()},
        {"nodes", nodes}, {
      "skins", skins
    }
  };
  AddToolsJson(session, out);
  return out;
}

namespace {

// Groups the public classes by category, in the order in which the categories first turn up among
// the descriptors. A class without a category goes under the empty name.
json ClassesJson() {
  json categories = json::array();
  for (ClassDesc* d : ClassDescs()) {
    if (!d->IsPublic()) continue;
    std::string cat = d->Category() != nullptr ? d->Category() : "";
    auto it = std::find_if(categories.begin(), categories.end(),
                           [&](const json& c) { return c["category"] == cat; });
    if (it == categories.end()) {
      categories.push_back({{"category", cat}, {"classes", json::array()}});
      // push_back may move the array's elements, so the old iterator can't be kept.
      it = categories.end() - 1;
    }
    (*it)["classes"].push_back({{"name", d->ClassName()}, {"superClass", d->SuperClassID()}});
  }
  return categories;
}

// Takes the first match in descriptor order. An empty category matches any, so it is needed only
// to tell classes of the same name apart. A class that is not public is answered like an unknown
// one.
ClassDesc* FindPublicClass(const std::string& name, const std::string& category) {
  for (ClassDesc* d : ClassDescs()) {
    if (!d->IsPublic() || d->ClassName() == nullptr || name != d->ClassName()) continue;
    if (!category.empty() && (d->Category() == nullptr || category != d->Category())) continue;
    return d;
  }
  return nullptr;
}

using Work = std::function<Reply()>;

// Answers a request: check runs here and throws BadRequest to refuse; the work it hands back
// runs on the UI thread.
void Serve(UIThread& ui, ServeSession* session, const httplib::Request& req, httplib::Response& res,
           const std::function<Work()>& check) {
  Reply reply;
  try {
    Work work = check();
    // Any POST may change what evaluations answer; GETs only read.
    bool changes = req.method == "POST";
    // The lambda holds locals by reference, which relies on Call returning only once the work has
    // run or been given up. An empty result means it was given up.
    std::optional<Reply> r = ui.Call([&] {
      try {
        // Runs ahead of the work, and so also for a POST that the work then refuses.
        if (changes) session->Changed();
        return work();
      } catch (const BadRequest& e) {
        // A Work throws on the UI thread, for example from NodeOr404, so the exception is turned
        // into a reply there and does not escape into that thread's loop.
        return Reply::Error(e.status, e.message);
      }
    });
    reply = r ? *r : Reply::Error(503, "the stage is stopping");
  } catch (const BadRequest& e) {
    reply = Reply::Error(e.status, e.message);
  }
  res.status = reply.status;
  SetPlainBody(res, std::move(reply.body), reply.type);
}

// Throws instead of answering null, so the caller can use the node straight away. Call it only
// inside a check or Work, where Serve catches the exception; what is the noun in the message.
INode* NodeOr404(ServeSession& s, int id, const char* what = "node") {
  INode* n = s.NodeById(id);
  if (n == nullptr) throw BadRequest{404, std::string("no such ") + what};
  return n;
}

ViewCamera& CameraOr404(ServeSession& s, int id) {
  // The sign is tested before the cast, as a negative id would turn into a huge index.
  if (id < 0 || id >= static_cast<int>(s.Cameras().size()))
    throw BadRequest{404, "no such viewport"};
  return s.Cameras()[static_cast<size_t>(id)];
}

const std::set<std::string> kInputKinds = {"mousedown", "mouseup", "mousemove", "dblclick",
                                           "wheel",     "keydown", "keyup",     "char"};

}  // namespace

// The tools API is closed while the host still exists. No request may run after this, since HostOf
// would make a new host.
void CloseApi() {
  CloseToolsApi();
  stageHost.reset();
}

// The handlers keep ui by reference and the session by pointer, so both must outlive the server's
// use of these routes.
void RegisterApi(httplib::Server& server, UIThread& ui, ServeSession& session) {
  ServeSession* s = &session;
  session.SetBeforeReplace(BeforeSceneReplaced);
  using Req = httplib::Request;
  using Res = httplib::Response;
  RegisterViewportApi(server, ui, session);
  RegisterToolsApi(server, ui, session);

  server.Get("/api/scene", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [s] { return Work([s] { return Reply::Json(SceneJson(*s)); }); });
  });

  server.Post("/api/time", [&ui, s](const Req& req, Res& res) {
    // The check may capture by reference because Serve runs it before the handler returns; the
    // Work copies the values it needs. Limits that depend on the scene are tested in the Work,
    // since the session is read on the UI thread.
    Serve(ui, s, req, res, [&] {
      json body = ParseBody(req);
      int frame = Int(body, "frame", -1000000, 1000000);
      return Work([s, frame] {
        // The bind pose's frame is let through even when it lies outside the animation range, but
        // only if the scene has such a pose.
        const bool bind = s->HasBindPose() && frame == kBindPoseFrame;
        if (!bind && (frame < s->StartFrame() || frame > s->EndFrame())) {
          return Reply::Error(400, "the frame lies outside the animation range");
        }
        s->SetFrame(frame);
        // Must follow SetFrame, because it passes on the time the session holds by then.
        TimeChanged(*s);
        return Reply::Json(SceneJson(*s));
      });
    });
  });

  server.Get(R"(/api/mesh/(\d+)/(positions|faces))", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      int id = PathId(req);
      bool positions = req.matches[2] == "positions";
      return Work([s, id, positions] {
        INode* n = NodeOr404(*s, id);
        const WorldMesh* m = s->Evaluate(n);
        if (m == nullptr) return Reply::Error(404, "that node has no mesh");
        Reply r;
        r.type = "application/octet-stream";
        // Both arrays go out raw: 12 bytes per vertex, which is why Point3 must have no padding,
        // or 4 bytes per face corner. 1000 vertices make 12000 bytes. They are copied here, so the
        // reply does not depend on the mesh afterwards.
        if (positions) {
          static_assert(sizeof(Point3) == 12);
          r.body.assign(reinterpret_cast<const char*>(m->verts.data()), m->verts.size() * 12);
        } else {
          r.body.assign(reinterpret_cast<const char*>(m->corners.data()), m->corners.size() * 4);
        }
        return r;
      });
    });
  });

  server.Get("/api/cameras", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [s] {
      return Work([s] {
        json a = json::array();
        for (size_t i = 0; i < s->Cameras().size(); ++i)
          a.push_back(CameraJson(*s, static_cast<int>(i)));
        return Reply::Json(a);
      });
    });
  });

  server.Post(R"(/api/cameras/(\d+))", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      int id = PathId(req);
      json body = ParseBody(req);
      std::string op = Text(body, "op", true, 16);
      // a and b carry the numbers of whichever op was asked for: the two distances, the zoom steps
      // in a alone, or width and height. Whole sizes survive the trip through double unchanged;
      // "frame" uses neither.
      double a = 0, b = 0;
      if (op == "orbit" || op == "pan") {
        a = Number(body, "dx", -100000, 100000);
        b = Number(body, "dy", -100000, 100000);
      } else if (op == "zoom") {
        a = Number(body, "steps", -100, 100);
      } else if (op == "resize") {
        a = Int(body, "width", ViewCamera::kMinSize, ViewCamera::kMaxSize);
        b = Int(body, "height", ViewCamera::kMinSize, ViewCamera::kMaxSize);
      } else if (op != "frame") {
        throw BadRequest{400, "op must be orbit, pan, zoom, resize or frame"};
      }
      return Work([s, id, op, a, b] {
        // Exactly one of the tests below holds, as the check has refused every other op.
        ViewCamera& c = CameraOr404(*s, id);
        if (op == "orbit") c.Orbit(a, b);
        if (op == "pan") c.Pan(a, b);
        if (op == "zoom") c.Zoom(a);
        if (op == "resize") c.width = static_cast<int>(a), c.height = static_cast<int>(b);
        if (op == "frame") s->FrameAll(c);
        return Reply::Json(CameraJson(*s, id));
      });
    });
  });

  server.Post("/api/select", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      json body = ParseBody(req);
      std::vector<int> ids = json_args::IntList(body, "nodes", 1, INT32_MAX, 100000);
      return Work([s, ids] {
        std::vector<INode*> nodes;
        // All ids are looked up before the selection changes, so one unknown id refuses the
        // request and leaves the selection as it was.
        for (int id : ids) nodes.push_back(NodeOr404(*s, id));
        s->Select(nodes);
        return Reply::Json(SceneJson(*s));
      });
    });
  });

  for (const char* which : {"undo", "redo"}) {
    // Worked out once per route and captured by value, since the loop is long over when a request
    // arrives.
    bool undo = std::strcmp(which, "undo") == 0;
    server.Post(std::string("/api/") + which, [&ui, s, undo](const Req& req, Res& res) {
      Serve(ui, s, req, res, [&] {
        ParseBody(req);
        return Work([s, undo] {
          bool done = undo ? theHold.Undo() : theHold.Redo();
          if (!done) return Reply::Error(409, undo ? "nothing to undo" : "nothing to redo");
          return Reply::Json(SceneJson(*s));
        });
      });
    });
  }

  server.Post(R"(/api/file/(open|save))", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      bool open = req.matches[1] == "open";
      json body = ParseBody(req);
      std::string path = Text(body, "path", open);
      bool confirm = Flag(body, "confirm");
      return Work([s, open, path, confirm] {
        std::string error;
        if (open) {
          if (!s->Open(path, error)) return Reply::Error(422, error);
          return Reply::Json(SceneJson(*s));
        }
        // kAsk is a question, not a failure: the 409 carries "confirm": true, and the client can
        // send the request again with confirm set. kFailed leaves the switch for the 422 below.
        switch (s->Save(path, confirm, error)) {
          case SaveResult::kSaved: return Reply::Json(SceneJson(*s));
          case SaveResult::kAsk: return Reply::Json({{"error", error}, {"confirm", true}}, 409);
          case SaveResult::kFailed: break;
        }
        return Reply::Error(422, error);
      });
    });
  });

  server.Get("/api/classes", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [] { return Work([] { return Reply::Json(ClassesJson()); }); });
  });

  server.Post("/api/create", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      json body = ParseBody(req);
      std::string name = Text(body, "class", true, 256);
      std::string category = Text(body, "category", false, 256);
      return Work([s, name, category] {
        ClassDesc* d = FindPublicClass(name, category);
        if (d == nullptr) return Reply::Error(404, "no public class named " + name);
        std::string error;
        if (!s->BeginCreate(d, error)) return Reply::Error(409, error);
        // Create mode is entered only after the session has accepted the class, so a refusal
        // leaves the mode as it was.
        Host(*s).Modes().Use(StageModeKind::kCreate);
        return Reply::Json(SceneJson(*s));
      });
    });
  });

  server.Post("/api/create/cancel", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      ParseBody(req);
      return Work([s] {
        Host(*s).Modes().Use(StageModeKind::kSelect);
        return Reply::Json(SceneJson(*s));
      });
    });
  });

  server.Post("/api/bind", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      json body = ParseBody(req);
      int nodeId = Int(body, "node", 1, INT32_MAX);
      int warpId = Int(body, "spaceWarp", 1, INT32_MAX);
      return Work([s, nodeId, warpId] {
        INode* node = NodeOr404(*s, nodeId);
        INode* warpNode = NodeOr404(*s, warpId, "space warp");
        std::string error;
        if (!s->Bind(node, warpNode, error)) {
          // Bind explains a failure only in words, so the status is worked out here: 400 when the
          // nodes are of the wrong kind (the first is a space warp, or the second is none), 409
          // when the kinds were right and the binding still failed.
          bool refused = ServeSession::IsSpaceWarp(node) || !ServeSession::IsSpaceWarp(warpNode);
          return Reply::Error(refused ? 400 : 409, error);
        }
        return Reply::Json(SceneJson(*s));
      });
    });
  });

  server.Get("/api/screen", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [s] {
      return Work([s] {
        // Called only to make sure the host exists before the screen is described.
        Host(*s);
        return Reply::Json(ScreenJson(DescribeScreen()));
      });
    });
  });

  server.Post("/api/layout", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      json body = ParseBody(req);
      int width = Int(body, "width", 64, 16384), height = Int(body, "height", 64, 16384);
      // Turns a position and size into the edges RECT holds: x = 10 and w = 200 give left 10 and
      // right 210. A missing or malformed rectangle is refused while still in the check, before
      // the UI thread is involved.
      auto rect = [&](const char* key) {
        auto it = body.find(key);
        if (it == body.end() || !it->is_object())
          throw BadRequest{400, std::string("\"") + key + "\" must be {x, y, w, h}"};
        int x = Int(*it, "x", 0, 16384), y = Int(*it, "y", 0, 16384);
        int w = Int(*it, "w", 16, 16384), h = Int(*it, "h", 16, 16384);
        return RECT{x, y, x + w, y + h};
      };
      RECT panel = rect("panel"), viewport = rect("viewport");
      return Work([s, width, height, panel, viewport] {
        std::string error;
        if (!Host(*s).Layout(width, height, panel, viewport, error))
          return Reply::Error(400, error);
        return Reply::Json(ScreenJson(DescribeScreen()));
      });
    });
  });

  server.Post("/api/modify", [&ui, s](const Req& req, Res& res) {
    Serve(ui, s, req, res, [&] {
      json body = ParseBody(req);
      int nodeId = Int(body, "node", 0, INT32_MAX);
      return Work([s, nodeId] {
        // Id 0 is passed on as a null node, which is why this route's lower bound is 0 where the
        // others have 1.
        INode* node = nodeId == 0 ? nullptr : NodeOr404(*s, nodeId);
        std::string error;
        if (!Host(*s).Modify(node, error)) return Reply::Error(409, error);
        return Reply::Json({{"screen", ScreenJson(DescribeScreen())}, {"scene", SceneJson(*s)}});
      });
    });
  });

  server.Post("/api/input", [&ui, s](const Req& req, Res& res) {
    // Declared outside the check because the Work refers to it and runs after the check has
    // returned.
    std::vector<InputEvent> events;
    Serve(ui, s, req, res, [&] {
      json body = ParseBody(req);
      auto it = body.find("events");
      if (it == body.end() || !it->is_array() || it->empty() || it->size() > 256) {
        throw BadRequest{400, "\"events\" must be a list of 1 to 256 input events"};
      }
      // Every event is parsed before the first is applied, so a malformed one anywhere in the list
      // refuses the batch with nothing done.
      for (const json& j : *it) {
        InputEvent e;
        std::string error;
        if (!ParseInputEvent(j, e, error)) throw BadRequest{400, error};
        events.push_back(std::move(e));
      }
      return Work([&events] {
        json results = json::array();
        for (const InputEvent& e : events) {
          // The layer checks the event whole before it changes anything; a refusal ends the
          // batch there, as the browser would not have sent the rest had it known.
          if (!IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(e.window)))) {
            return Reply::Error(404, "no window has handle " + std::to_string(e.window));
          }
          InputResult r = ApplyInput(e);
          // 400 means the first event was refused and nothing was applied; 409 means earlier ones
          // were. If the third of three is refused, the first two stay applied.
          if (!r.accepted) return Reply::Error(results.empty() ? 400 : 409, r.reason);
          results.push_back({{"target", std::to_string(r.target)}});
        }
        return Reply::Json({{"results", results}});
      });
    });
    if (res.status != 200) return;
    // The effects were queued: what they did shows once the loop has dispatched them.
    std::optional<Reply> after = ui.Call([s] {
      // Needed a second time: the queued effects are dispatched after the call Serve made before
      // the work.
      s->Changed();
      json j = {{"screen", ScreenJson(DescribeScreen())}, {"scene", SceneJson(*s)}};
      return Reply::Json(j);
    });
    // Replaces the list of targets Serve wrote with the new screen and scene. If the UI thread is
    // stopping, that list stays as the answer.
    if (after) SetPlainBody(res, std::move(after->body), after->type);
  });

  // The server tries handlers in the order they were added, so this pattern must come after the
  // other GET routes or it would hide them.
  server.Get("/api/.*", [](const Req&, Res& res) {
    res.status = 404;
    SetPlainBody(res, R"({"error":"no such API route"})", "application/json");
  });
}
