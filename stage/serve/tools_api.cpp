// The editing tools' routes of `stage serve`:
//
//   POST /api/transform {op, phase, nodes: [{node, tm}]}  moves (op "move"), rotates ("rotate")
//        or scales ("scale") nodes so that their world transforms take that part of tm (16
//        numbers, column-major, as the scene gives "tm"). A gizmo drag sends phase "drag" as it
//        goes and "end" when it is let go, which makes the whole drag one undo step named
//        "Move", "Rotate" or "Scale"; "cancel" puts the nodes back. A lone "end" is a step of
//        its own. With Auto Key on, keys at the current frame take the change; else it applies
//        at every frame. Answers the scene.
//   POST /api/autokey {on}              Auto Key on or off; answers the scene
//   POST /api/keys/delete {nodes}       deletes the nodes' keys at the current frame, one step
//   POST /api/delete {nodes}            deletes nodes, one undo step "Delete"
//   POST /api/history {undo | redo}     undoes or redoes that many steps at once
//   POST /api/range {start, end}        the animation range
//   POST /api/cylinder/ID {radius, height, heightSegments, sides, capped}  a cylinder's
//        parameters, one undo step "Cylinder Parameters"
//   POST /api/cameras/ID/view {view}    "top", "front", "left", "perspective", or "selected"
//        (the view looks at the selection); answers the camera
//   GET  /api/folder?path=P             the folders and scene files of folder P (relative to
//        the folder the stage started in; none: that folder)
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "host/cylinder.h"
#include "host/hold.h"
#include "host/inode.h"
#include "stage/json_text.h"
#include "stage/serve/api.h"
#include "stage/serve/delete_nodes.h"
#include "stage/serve/folder_list.h"
#include "stage/serve/http_body.h"
#include "stage/serve/json_args.h"
#include "stage/serve/session.h"
#include "stage/serve/stage_host.h"
#include "stage/serve/transform_edit.h"
#include "stage/serve/ui_thread.h"

using nlohmann::json;

namespace {

struct Answer {
  int status = 200;
  json body;
};

Answer Refused(int status, const std::string& message) { return {status, {{"error", message}}}; }

using Work = std::function<Answer()>;

// Checks the request on the request thread (check throws BadRequest to refuse), then runs the
// work it hands back on the UI thread.
void Run(UIThread& ui, ServeSession* s, httplib::Response& res, const std::function<Work()>& check) {
  Answer a;
  try {
    Work work = check();
    std::optional<Answer> r = ui.Call([&]() -> Answer {
      try {
        s->Changed();
        return work();
      } catch (const BadRequest& e) {
        return Refused(e.status, e.message);
      }
    });
    a = r ? *r : Refused(503, "the stage is stopping");
  } catch (const BadRequest& e) {
    a = Refused(e.status, e.message);
  }
  res.status = a.status;
  SetPlainBody(res, JsonText(a.body), "application/json");
}

bool autoKey = false;

// A gizmo drag under way: what the nodes' tracks held when it began.
struct Drag {
  TransformKind kind = TransformKind::kMove;
  std::vector<std::pair<int, PRSTracks>> before;
};
std::optional<Drag> drag;

// Closes the drag as one undo step, when it changed anything.
void EndDrag(ServeSession& s) {
  if (!drag) return;
  Drag d = std::move(*drag);
  drag.reset();
  theHold.Begin();
  for (auto& [id, before] : d.before) {
    INode* n = s.NodeById(id);
    PRSControl* c = PRSOf(n);
    if (c != nullptr) theHold.Put(NewTracksRestore(&s, id, std::move(before), TracksOf(*c)));
  }
  theHold.Accept(TransformStepName(d.kind));
}

void CancelDrag(ServeSession& s) {
  if (!drag) return;
  for (const auto& [id, before] : drag->before) {
    if (PRSControl* c = PRSOf(s.NodeById(id)))
      c->SetTracks(before.position, before.rotation, before.scale);
  }
  drag.reset();
}

struct NodeTM {
  int node;
  Matrix3 tm;
};

Matrix3 ReadTM(const json& j) {
  auto it = j.find("tm");
  if (it == j.end() || !it->is_array() || it->size() != 16)
    throw BadRequest{400, "\"tm\" must be a list of 16 numbers"};
  double e[16];
  for (size_t k = 0; k < 16; ++k) {
    if (!json_args::NumberIn((*it)[k], -1e9, 1e9, e[k]))
      throw BadRequest{400, "\"tm\" must be a list of 16 numbers"};
  }
  // Column k of the page's matrix is row k of the host's.
  auto row = [&](int k) {
    return Point3(static_cast<float>(e[4 * k]), static_cast<float>(e[4 * k + 1]),
                  static_cast<float>(e[4 * k + 2]));
  };
  Matrix3 m(row(0), row(1), row(2), row(3));
  if (!(std::fabs(Determinant3(m)) > 1e-12f)) throw BadRequest{400, "\"tm\" cannot be inverted"};
  return m;
}

std::vector<INode*> NodesOr404(ServeSession& s, const std::vector<int>& ids) {
  std::vector<INode*> out;
  for (int id : ids) {
    INode* n = s.NodeById(id);
    if (n == nullptr) throw BadRequest{404, "no such node"};
    out.push_back(n);
  }
  return out;
}

int ToFrame(TimeValue t) {
  return static_cast<int>(std::floor(static_cast<double>(t) / kTicksPerFrame));
}

// The box around what the nodes show at the current time.
bool SelectionBox(ServeSession& s, const std::vector<INode*>& nodes, Point3& lo, Point3& hi) {
  float inf = std::numeric_limits<float>::infinity();
  lo = Point3(inf, inf, inf);
  hi = Point3(-inf, -inf, -inf);
  auto grow = [&](const Point3& p) {
    lo = Point3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Point3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  };
  for (INode* n : nodes) {
    grow(n->GetNodeTM(s.Time()).GetTrans());
    Point3 a, b;
    if (s.BoneSegment(n, a, b)) grow(a);
    if (const WorldMesh* m = s.Evaluate(n)) {
      for (const Point3& p : m->verts) grow(p);
    }
  }
  return lo.x <= hi.x;
}

json CylinderJson(CylinderObject* c) {
  return {{"radius", c->Radius()},
          {"height", c->Height()},
          {"heightSegments", c->HeightSegments()},
          {"sides", c->Sides()},
          {"capped", c->Capped()}};
}

struct CylinderParams {
  float radius, height;
  int heightSegments, sides;
  bool capped;
};

class CylinderRestore : public RestoreObj {
 public:
  CylinderRestore(ServeSession* s, int id, CylinderParams b, CylinderParams a)
      : session(s), nodeId(id), before(b), after(a) {}
  void Restore(int) override { Put(before); }
  void Redo() override { Put(after); }
  CStr Description() override { return CStr("Cylinder Parameters"); }

 private:
  void Put(const CylinderParams& p) {
    INode* n = session->NodeById(nodeId);
    auto* c = n != nullptr ? dynamic_cast<CylinderObject*>(n->GetObjectRef()) : nullptr;
    if (c != nullptr) c->SetParams(p.radius, p.height, p.heightSegments, p.sides, p.capped);
  }
  ServeSession* session;
  int nodeId;
  CylinderParams before, after;
};

CylinderParams ParamsOf(const CylinderObject& c) {
  return {c.Radius(), c.Height(), c.HeightSegments(), c.Sides(), c.Capped()};
}

}  // namespace

void CloseToolsApi() {
  autoKey = false;
  drag.reset();
}

void AddToolsJson(ServeSession& s, json& scene) {
  scene["autoKey"] = autoKey;
  scene["modified"] = s.Modified();
  scene["history"] = {{"undo", theHold.UndoNames()}, {"redo", theHold.RedoNames()}};
  std::vector<int> frames;
  for (INode* n : s.Selection()) {
    for (TimeValue t : KeyTimes(n)) frames.push_back(ToFrame(t));
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  scene["keys"] = frames;
  json cylinders = json::object();
  for (INode* n : s.GetScene().Nodes()) {
    if (auto* c = dynamic_cast<CylinderObject*>(n->GetObjectRef()))
      cylinders[std::to_string(s.IdOf(n))] = CylinderJson(c);
  }
  scene["cylinders"] = cylinders;
}

void RegisterToolsApi(httplib::Server& server, UIThread& ui, ServeSession& session) {
  ServeSession* s = &session;
  using Req = httplib::Request;
  using Res = httplib::Response;
  const std::string startFolder = session.StartFolder();

  server.Post("/api/transform", [&ui, s](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      json body = json_args::Body(req.body);
      std::string op = json_args::Text(body, "op", true, 16);
      std::string phase = json_args::Text(body, "phase", false, 16);
      if (phase.empty()) phase = "end";
      TransformKind kind = TransformKind::kMove;
      if (op == "rotate") kind = TransformKind::kRotate;
      else if (op == "scale") kind = TransformKind::kScale;
      else if (op != "move") throw BadRequest{400, "\"op\" must be move, rotate or scale"};
      if (phase != "drag" && phase != "end" && phase != "cancel")
        throw BadRequest{400, "\"phase\" must be drag, end or cancel"};
      std::vector<NodeTM> targets;
      auto list = body.find("nodes");
      if (phase != "cancel") {
        if (list == body.end() || !list->is_array() || list->empty() || list->size() > 100000)
          throw BadRequest{400, "\"nodes\" must be a list of {node, tm}"};
        for (const json& j : *list) {
          if (!j.is_object()) throw BadRequest{400, "\"nodes\" must be a list of {node, tm}"};
          targets.push_back({json_args::Int(j, "node", 1, INT32_MAX), ReadTM(j)});
        }
      }
      return Work([s, kind, phase, targets]() mutable {
        // Parents before children: a child's target is where it goes in the world its moving
        // parent takes it to.
        std::vector<INode*> order = s->GetScene().Nodes();
        auto rank = [&](int id) {
          INode* n = s->NodeById(id);
          return std::find(order.begin(), order.end(), n) - order.begin();
        };
        std::stable_sort(targets.begin(), targets.end(),
                         [&](const NodeTM& a, const NodeTM& b) { return rank(a.node) < rank(b.node); });
        if (phase == "cancel") {
          CancelDrag(*s);
          return Answer{200, SceneJson(*s)};
        }
        std::vector<std::pair<INode*, PRSControl*>> nodes;
        for (const NodeTM& t : targets) {
          INode* n = s->NodeById(t.node);
          if (n == nullptr) return Refused(404, "no such node");
          PRSControl* c = PRSOf(n);
          if (c == nullptr)
            return Refused(409, std::string(n->GetName()) + " has a controller that cannot be moved");
          nodes.emplace_back(n, c);
        }
        // A drag of other nodes or another tool first closes the one before.
        bool same = drag && drag->kind == kind && drag->before.size() == targets.size();
        for (size_t k = 0; same && k < targets.size(); ++k)
          same = drag->before[k].first == targets[k].node;
        if (!same) {
          EndDrag(*s);
          drag = Drag{kind, {}};
          for (size_t k = 0; k < targets.size(); ++k)
            drag->before.emplace_back(targets[k].node, TracksOf(*nodes[k].second));
        }
        const TimeValue t = s->Time();
        const TimeValue firstKey = FrameToTime(s->StartFrame());
        for (size_t k = 0; k < targets.size(); ++k) {
          ApplyTransform(nodes[k].first, *nodes[k].second, drag->before[k].second, kind, t,
                         targets[k].tm, autoKey, firstKey);
        }
        if (phase == "end") EndDrag(*s);
        s->Changed();
        return Answer{200, SceneJson(*s)};
      });
    });
  });

  server.Post("/api/autokey", [&ui, s](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      bool on = json_args::Flag(json_args::Body(req.body), "on");
      return Work([s, on] {
        autoKey = on;
        return Answer{200, SceneJson(*s)};
      });
    });
  });

  server.Post("/api/keys/delete", [&ui, s](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      std::vector<int> ids =
          json_args::IntList(json_args::Body(req.body), "nodes", 1, INT32_MAX, 100000);
      return Work([s, ids] {
        std::vector<INode*> nodes = NodesOr404(*s, ids);
        EndDrag(*s);
        theHold.Begin();
        for (INode* n : nodes) {
          PRSControl* c = PRSOf(n);
          if (c == nullptr) continue;
          PRSTracks before = TracksOf(*c);
          if (DeleteKeysAt(*c, s->Time()))
            theHold.Put(NewTracksRestore(s, s->IdOf(n), std::move(before), TracksOf(*c)));
        }
        theHold.Accept("Delete Keys");
        s->Changed();
        return Answer{200, SceneJson(*s)};
      });
    });
  });

  server.Post("/api/delete", [&ui, s](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      std::vector<int> ids =
          json_args::IntList(json_args::Body(req.body), "nodes", 1, INT32_MAX, 100000);
      return Work([s, ids] {
        std::vector<INode*> nodes = NodesOr404(*s, ids);
        EndDrag(*s);
        // The panel of a node that goes closes first, as its modifier's panel must.
        StageHost& host = HostOf(*s);
        if (std::find(nodes.begin(), nodes.end(), host.EditNode()) != nodes.end())
          host.ClosePanel();
        std::string error;
        if (!DeleteNodes(*s, nodes, error)) return Refused(400, error);
        return Answer{200, SceneJson(*s)};
      });
    });
  });

  server.Post("/api/history", [&ui, s](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      json body = json_args::Body(req.body);
      int undo = json_args::IntOr(body, "undo", 0, 1000000, 0);
      int redo = json_args::IntOr(body, "redo", 0, 1000000, 0);
      if ((undo == 0) == (redo == 0)) throw BadRequest{400, "give one of \"undo\" and \"redo\""};
      return Work([s, undo, redo] {
        EndDrag(*s);
        if (undo > theHold.UndoDepth() || redo > theHold.RedoDepth())
          return Refused(409, "there are not that many steps");
        for (int k = 0; k < undo; ++k) theHold.Undo();
        for (int k = 0; k < redo; ++k) theHold.Redo();
        s->Changed();
        return Answer{200, SceneJson(*s)};
      });
    });
  });

  server.Post("/api/range", [&ui, s](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      json body = json_args::Body(req.body);
      int start = json_args::Int(body, "start", -1000000, 1000000);
      int end = json_args::Int(body, "end", -1000000, 1000000);
      if (start > end) throw BadRequest{400, "the range must start before it ends"};
      return Work([s, start, end] {
        s->SetRange(start, end);
        return Answer{200, SceneJson(*s)};
      });
    });
  });

  server.Post(R"(/api/cylinder/(\d+))", [&ui, s](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      int id = json_args::PathId(req.matches[1]);
      json body = json_args::Body(req.body);
      CylinderParams p{};
      p.radius = static_cast<float>(json_args::Number(body, "radius", 0, 1e6));
      p.height = static_cast<float>(json_args::Number(body, "height", -1e6, 1e6));
      p.heightSegments = json_args::Int(body, "heightSegments", 1, 1000);
      p.sides = json_args::Int(body, "sides", 3, 1000);
      p.capped = json_args::Flag(body, "capped", true);
      if (CylinderVertexCount(p.heightSegments, p.sides, p.capped) > kMaxCylinderVertices)
        throw BadRequest{400, "that many segments and sides make too large a mesh"};
      return Work([s, id, p] {
        INode* n = s->NodeById(id);
        auto* c = n != nullptr ? dynamic_cast<CylinderObject*>(n->GetObjectRef()) : nullptr;
        if (c == nullptr) return Refused(404, "no such cylinder");
        EndDrag(*s);
        CylinderParams before = ParamsOf(*c);
        theHold.Begin();
        theHold.Put(new CylinderRestore(s, id, before, p));
        c->SetParams(p.radius, p.height, p.heightSegments, p.sides, p.capped);
        theHold.Accept("Cylinder Parameters");
        s->Changed();
        return Answer{200, SceneJson(*s)};
      });
    });
  });

  server.Post(R"(/api/cameras/(\d+)/view)", [&ui, s](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      int id = json_args::PathId(req.matches[1]);
      std::string view = json_args::Text(json_args::Body(req.body), "view", true, 16);
      if (view != "selected" && !ViewCamera().SetView(view))
        throw BadRequest{400, "\"view\" must be top, front, left, perspective or selected"};
      return Work([s, id, view] {
        if (id >= static_cast<int>(s->Cameras().size())) return Refused(404, "no such viewport");
        ViewCamera& c = s->Cameras()[static_cast<size_t>(id)];
        if (view == "selected") {
          Point3 lo, hi;
          std::vector<INode*> nodes = s->Selection();
          if (nodes.empty()) nodes = s->GetScene().Nodes();
          if (SelectionBox(*s, nodes, lo, hi)) c.Frame(lo, hi);
        } else {
          c.SetView(view);
        }
        return Answer{200, CameraJson(*s, id)};
      });
    });
  });

  server.Get("/api/folder", [&ui, s, startFolder](const Req& req, Res& res) {
    Run(ui, s, res, [&] {
      std::string path = req.has_param("path") ? req.get_param_value("path") : "";
      if (path.size() > 4096 || path.find('\0') != std::string::npos)
        throw BadRequest{400, "that is no folder path"};
      // The file system is read on the request thread: a slow disk keeps the scene free.
      FolderListing listing;
      std::string error;
      if (!ListSceneFolder(path, startFolder, listing, error)) throw BadRequest{404, error};
      json entries = json::array();
      for (const FolderEntry& e : listing.entries)
        entries.push_back({{"name", e.name}, {"folder", e.folder}});
      json answer = {{"path", listing.path},
                     {"parent", listing.parent},
                     {"start", startFolder},
                     {"entries", entries}};
      return Work([answer] { return Answer{200, answer}; });
    });
  });
}
