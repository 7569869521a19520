/*
 * Keeps one open scene with the state around it: numeric node ids, selection, current frame,
 * cached meshes and a creation in progress. Opening builds the next scene aside and passes it to
 * Replace, which swaps it in and resets what named the old one. Edits put records on the global
 * undo hold, whose serial number also tells whether the scene differs from the saved one. Nodes
 * taken out by Park stay alive with their ids until Unpark returns them or DropParked deletes
 * them. Framing and picking read meshes through the same cache, one entry per node.
 */
#include "stage/serve/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "host/classdesc.h"
#include "host/createmouse.h"
#include "host/hold.h"
#include "host/scene_file.h"
#include "host/triobj.h"
#include "host/wsm.h"
#include "stage/bind_pose.h"
#include "stage/default_scene.h"
#include "stage/serve/scene_paths.h"
#include "stage/serve/scene_undo.h"

namespace {

// Distance in pixels from p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double len2 = dx * dx + dy * dy;
  // s is the nearest point's place along the segment, clamped so that points past an end measure
  // to that end. For a (0,0), b (10,0) and p (13,4), s is 1.3, clamped to 1, and the distance is
  // 5. A segment of no length counts as the point a.
  double s = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
  double cx = ax + s * dx - px, cy = ay + s * dy - py;
  return std::sqrt(cx * cx + cy * cy);
}

// Ray-triangle distance along the ray (Moller-Trumbore); negative when it misses.
double RayTriangle(const Ray& r, const Point3& a, const Point3& b, const Point3& c) {
  Point3 e1 = b - a, e2 = c - a;
  Point3 p = CrossProd(r.dir, e2);
  float det = DotProd(e1, p);
  // A determinant near zero means the ray runs parallel to the triangle's plane, and dividing by
  // it would blow up.
  if (std::fabs(det) < 1e-12f) return -1;
  float inv = 1.0f / det;
  Point3 s = r.origin - a;
  float u = DotProd(s, p) * inv;
  if (u < 0 || u > 1) return -1;
  Point3 q = CrossProd(s, e1);
  float v = DotProd(r.dir, q) * inv;
  if (v < 0 || u + v > 1) return -1;
  // The result is in lengths of r.dir and is also negative for a triangle behind the origin, so a
  // caller accepts only values above zero.
  return DotProd(e2, q) * inv;
}

constexpr double kBonePickPixels = 6.0;

}  // namespace

ServeSession::ServeSession(int armVerts) : armVertices(armVerts), scene(new Scene()) {
  std::error_code ec;
  startFolder = std::filesystem::current_path(ec).string();
  cameras.resize(1);
}

ServeSession::~ServeSession() {
  // Undo records of this session point into its scene and at the session itself.
  theHold.ClearStacks();
}

// The caller sets startFrame and endFrame first, because the new frame and the camera framing are
// taken from them. The hook and CancelCreate run while the old scene is still in place: a
// half-made node has to be deleted from the scene that holds it.
void ServeSession::Replace(std::unique_ptr<Scene> next, std::string nextPath) {
  if (beforeReplace) beforeReplace();
  CancelCreate();
  Changed();
  // The old scene's undo steps name its objects; they cannot outlive it.
  theHold.ClearStacks();
  // Read after the stacks are cleared, so a scene just opened counts as unmodified.
  savedState = theHold.StateSerial();
  selection.clear();
  // Both maps are emptied together, but nextId counts on, so an id held from the old scene does
  // not name a node of the new one.
  ids.clear();
  byId.clear();
  scene = std::move(next);
  path = std::move(nextPath);
  bindPose = ::HasBindPose(*scene);
  frame = startFrame;
  SyncIds();
  for (ViewCamera& c : cameras) FrameAll(c);
}

// The scene is built aside, so a failure leaves the open one untouched. The empty path makes a
// later Save without a name ask for Save As.
bool ServeSession::OpenDefault(std::string& error) {
  auto next = std::make_unique<Scene>();
  DefaultScene def;
  if (!BuildDefaultScene(*next, def, error, armVertices)) return false;
  startFrame = 0;
  endFrame = kDefaultLastFrame;
  Replace(std::move(next), "");
  return true;
}

bool ServeSession::Open(const std::string& file, std::string& error) {
  const std::string full = ResolveScenePath(file, startFolder);
  if (!CheckOpenSource(full, error)) return false;
  std::unique_ptr<Scene> next = LoadScene(full, error);
  if (next == nullptr) return false;
  // The time bar runs over the scene's own animation, whole frames around its keys.
  TimeValue first = 0, last = 0;
  if (AnimationRange(*next, first, last)) {
    // Keys from frame 2.5 to 10.2 give the range 2 to 11. Dividing as double matters: integer
    // division would drop the fraction before floor and ceil could round outwards.
    startFrame = static_cast<int>(std::floor(static_cast<double>(first) / kTicksPerFrame));
    endFrame = static_cast<int>(std::ceil(static_cast<double>(last) / kTicksPerFrame));
  } else {
    startFrame = endFrame = 0;
  }
  Replace(std::move(next), full);
  return true;
}

// An empty file means the scene's own path. kAsk is answered before anything is written; calling
// again with replaceOther set goes ahead. The path and the saved state change only once the write
// has succeeded, so a failed Save As keeps the old name.
SaveResult ServeSession::Save(const std::string& file, bool replaceOther, std::string& message) {
  const std::string target = file.empty() ? path : ResolveScenePath(file, startFolder);
  if (target.empty()) {
    message = "the scene has no file yet: use Save As";
    return SaveResult::kFailed;
  }
  SaveTarget there = SaveTarget::kNew;
  if (!CheckSaveTarget(target, there, message)) return SaveResult::kFailed;
  if (there == SaveTarget::kOther && !replaceOther) {
    message = target + " exists and is not a scene file. Replace it?";
    return SaveResult::kAsk;
  }
  if (!SaveScene(*scene, target, message)) return SaveResult::kFailed;
  path = target;
  savedState = theHold.StateSerial();
  return SaveResult::kSaved;
}

bool ServeSession::Modified() const { return theHold.StateSerial() != savedState; }

TimeValue ServeSession::Time() const { return FrameToTime(frame); }

// The bind pose frame is let through even outside the range when the scene has a bind pose. Other
// values are clamped: with a range of 0 to 100, 120 becomes 100.
void ServeSession::SetFrame(int f) {
  frame = bindPose && f == kBindPoseFrame ? f : std::clamp(f, startFrame, endFrame);
}

bool ServeSession::SetRange(int start, int end) {
  // std::clamp in SetFrame needs its lower bound no greater than its upper one, so a reversed
  // range is refused.
  if (start > end) return false;
  startFrame = start;
  endFrame = end;
  // Brings the current frame into the new range: frame 80 becomes 50 when the range shrinks to 0
  // to 50.
  SetFrame(frame);
  return true;
}

// Matches the two id maps to the scene's nodes. Stored pointers are only compared, never followed,
// so entries of nodes already deleted can be dropped here. A parked node keeps its id, so it has
// the same one when it returns.
void ServeSession::SyncIds() {
  std::vector<INode*> nodes = scene->Nodes();
  for (auto it = byId.begin(); it != byId.end();) {
    if (std::find(nodes.begin(), nodes.end(), it->second) == nodes.end() &&
        parked.count(it->second) == 0) {
      ids.erase(it->second);
      it = byId.erase(it);
    } else {
      ++it;
    }
  }
  for (INode* n : nodes) {
    // emplace does nothing for a node already known, so only a new node uses up an id.
    if (ids.emplace(n, nextId).second) byId[nextId++] = n;
  }
}

// 0 stands for no id: null, the root, or a node outside the scene that has none. An unknown node
// triggers one SyncIds, so nodes added elsewhere get their ids on first request.
int ServeSession::IdOf(INode* node) {
  if (node == nullptr || node->IsRootNode()) return 0;
  auto it = ids.find(node);
  if (it != ids.end()) return it->second;
  SyncIds();
  it = ids.find(node);
  return it != ids.end() ? it->second : 0;
}

INode* ServeSession::NodeById(int id) {
  auto it = byId.find(id);
  // A parked node still has its id but is not in the scene, so it is answered as null.
  if (it == byId.end() || !scene->Contains(it->second)) return nullptr;
  return it->second;
}

bool ServeSession::IsSelected(INode* node) const {
  auto it = ids.find(node);
  return it != ids.end() &&
         std::find(selection.begin(), selection.end(), it->second) != selection.end();
}

std::vector<INode*> ServeSession::Selection() {
  std::vector<INode*> out;
  for (int id : selection) {
    if (INode* n = NodeById(id)) out.push_back(n);
  }
  return out;
}

// Keeps the given order and drops repeats and nodes without an id: ids 3, 3, 0, 5 become 3, 5. The
// same list again makes no undo step, but the same nodes in another order do.
void ServeSession::Select(const std::vector<INode*>& nodes) {
  std::vector<int> next;
  for (INode* n : nodes) {
    int id = IdOf(n);
    if (id != 0 && std::find(next.begin(), next.end(), id) == next.end()) next.push_back(id);
  }
  if (next == selection) return;
  theHold.Begin();
  theHold.Put(NewSelectRestore(this, selection, next));
  theHold.Accept("Select");
  selection = std::move(next);
}

// Sets the list as given, with no undo step and no check of the ids, unlike Select.
void ServeSession::SetSelectionIds(const std::vector<int>& next) { selection = next; }

bool ServeSession::IsBone(INode* node) {
  Object* o = node->GetObjectRef();
  return o != nullptr && o->ClassID() == BONE_OBJ_CLASSID;
}

bool ServeSession::IsSpaceWarp(INode* node) {
  Object* o = node->GetObjectRef();
  return o != nullptr && o->SuperClassID() == WSM_OBJECT_CLASS_ID;
}

// A bone's segment runs from its parent bone's position to its own, so the first bone of a chain
// has none. On false, start and end are left as they were.
bool ServeSession::BoneSegment(INode* node, Point3& start, Point3& end) {
  INode* parent = node->GetParentNode();
  if (!IsBone(node) || parent == nullptr || parent->IsRootNode() || !IsBone(parent)) return false;
  start = parent->GetNodeTM(Time()).GetTrans();
  end = node->GetNodeTM(Time()).GetTrans();
  return true;
}

// Evaluates again only when the node has no entry or its entry is for another time; a failure is
// remembered too. The pointer leads into the entry, so evaluating the same node at another time
// overwrites the mesh behind it.
const WorldMesh* ServeSession::Evaluate(INode* node) {
  auto it = evaluations.find(node);
  if (it == evaluations.end() || it->second.t != Time()) {
    Evaluation& e = evaluations[node];
    e.t = Time();
    e.ok = EvaluateNow(node, e.mesh);
    return e.ok ? &e.mesh : nullptr;
  }
  return it->second.ok ? &it->second.mesh : nullptr;
}

bool ServeSession::EvaluateNow(INode* node, WorldMesh& out) {
  TimeValue t = Time();
  out = WorldMesh{};
  auto take = [&out](const Mesh& m, const Matrix3& tm) {
    out.verts.resize(m.verts.size());
    if (tm.IsIdentity()) {
      std::copy(m.verts.begin(), m.verts.end(), out.verts.begin());
    } else {
      for (size_t k = 0; k < out.verts.size(); ++k) out.verts[k] = m.verts[k] * tm;
    }
    out.corners.reserve(m.faces.size() * 3);
    for (const Face& f : m.faces) {
      // A face naming a vertex the mesh lacks would make the browser read past its positions.
      bool ok = f.v[0] < m.verts.size() && f.v[1] < m.verts.size() && f.v[2] < m.verts.size();
      if (ok) out.corners.insert(out.corners.end(), f.v, f.v + 3);
    }
    out.vertSel = m.vertSel;
    out.dispFlags = m.dispFlags;
  };
  // A space warp is shown by its own mesh as an icon, placed by the node's transform, and never
  // goes through the world state evaluation.
  if (auto* warp = dynamic_cast<SimpleWSMObject*>(node->GetObjectRef())) {
    out.icon = true;
    take(warp->GetMesh(t), node->GetNodeTM(t));
    return true;
  }
  const ObjectState& os = node->EvalWorldState(t);
  Object* obj = os.obj;
  if (obj == nullptr || obj->SuperClassID() == WSM_OBJECT_CLASS_ID) return false;
  // With bindings the evaluation already carried the mesh into world space; without, it is
  // in the node's space.
  bool world = node->NumWSMBindings() > 0 && os.tmIsIdentity && obj != node->GetObjectRef();
  // Three cases: vertices already in world space stay as they are, an identity state takes the
  // node's transform, and otherwise the state's own matrix applies.
  Matrix3 tm = world ? Matrix3(true) : (os.tmIsIdentity ? node->GetNodeTM(t) : os.tm);
  if (auto* tri = dynamic_cast<TriObject*>(obj)) {
    take(tri->mesh, tm);
    return true;
  }
  // Parametric objects are drawn through the mesh they convert to; the conversion is ours.
  if (!obj->CanConvertToType(triObjectClassID)) return false;
  Object* converted = obj->ConvertToType(t, triObjectClassID);
  auto* tri = dynamic_cast<TriObject*>(converted);
  if (tri != nullptr) take(tri->mesh, tm);
  // Deleted only after take has copied the mesh, and only when the conversion returned a separate
  // object; obj itself is not ours to delete.
  if (converted != nullptr && converted != obj) converted->DeleteThis();
  return tri != nullptr;
}

void ServeSession::FrameAll(ViewCamera& camera) {
  float inf = std::numeric_limits<float>::infinity();
  // Starting inside out makes the first point set both corners. If no point comes, lo stays above
  // hi, which the test below uses to choose a default box for an empty scene.
  Point3 lo(inf, inf, inf), hi(-inf, -inf, -inf);
  auto grow = [&](const Point3& p) {
    lo = Point3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Point3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  };
  for (INode* n : scene->Nodes()) {
    grow(n->GetNodeTM(Time()).GetTrans());
    // A space warp counts by its position only, so the size of its icon does not widen the view.
    const WorldMesh* m = IsSpaceWarp(n) ? nullptr : Evaluate(n);
    if (m != nullptr) {
      for (const Point3& p : m->verts) grow(p);
    }
  }
  if (lo.x > hi.x) {
    lo = Point3(-10.0f, -10.0f, -10.0f);
    hi = Point3(10.0f, 10.0f, 10.0f);
  }
  // The floor keeps extent above zero when the whole scene is a single point.
  extent = std::max(Length(hi - lo), 1e-3f);
  camera.Frame(lo, hi);
}

// Takes the lowest free number from 1, padded to two digits: with Box01 and Box03 present the next
// is Box02, and after Box99 comes Box100.
std::string ServeSession::UniqueName(const std::string& base) {
  for (int k = 1;; ++k) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02d", k);
    std::string name = base + suffix;
    if (scene->FindNode(name.c_str()) == nullptr) return name;
  }
}

// Only arms the class; the first CreateClick makes the object. Any creation under way is cancelled
// first, so a refused class leaves nothing armed.
bool ServeSession::BeginCreate(ClassDesc* desc, std::string& error) {
  CancelCreate();
  if (desc == nullptr || !desc->IsPublic()) {
    error = "that class cannot be created from the panel";
    return false;
  }
  createDesc = desc;
  createClicks = 0;
  return true;
}

// The callback hears of the abort while its node still exists; the node is deleted after that.
// Clearing createDesc disarms the class, which FinishCreate alone does not.
void ServeSession::CancelCreate() {
  if (createNode != nullptr && createCallback != nullptr) {
    IPoint2 m(0, 0);
    createCallback->proc(nullptr, MOUSE_ABORT, createClicks, 0, m, createMat);
  }
  // An object half made is not kept, whatever the callback answered.
  if (createNode != nullptr && scene->Contains(createNode)) scene->DeleteNode(createNode);
  createDesc = nullptr;
  FinishCreate();
}

void ServeSession::FinishCreate() {
  createClicks = 0;
  createNode = nullptr;
  createCallback = nullptr;
  createMat = Matrix3(true);
  SyncIds();
}

// Passes one mouse event to the creation and returns true while it goes on. On false the object is
// finished or gone and the creation state is already reset.
bool ServeSession::Feed(const ViewCamera& camera, ViewExp* vpt, int msg, double x, double y) {
  IPoint2 m(static_cast<int>(x), static_cast<int>(y));
  int answer = CREATE_CONTINUE;
  if (createCallback != nullptr) {
    answer = createCallback->proc(vpt, msg, createClicks, msg == MOUSE_MOVE ? MOUSE_LBUTTON : 0, m,
                                  createMat);
  } else {
    // A class without a callback is placed where the click meets the plane, in two clicks.
    Point3 p;
    // When the pixel has no point on the plane, the matrix keeps its last position.
    if (camera.ConstructionPoint(x, y, p)) createMat.SetTrans(p);
    if (msg == MOUSE_POINT && createClicks >= 1) answer = CREATE_STOP;
  }
  if (answer == CREATE_ABORT) {
    if (createNode != nullptr && scene->Contains(createNode)) scene->DeleteNode(createNode);
    FinishCreate();
    return false;
  }
  // Set before a stop is handled, so the finished node has the position of the last click.
  if (createNode != nullptr) createNode->SetNodeTM(Time(), createMat);
  if (answer == CREATE_STOP) {
    // Kept aside because FinishCreate clears createNode.
    INode* made = createNode;
    // The class stays armed, as the panel's button stays pressed, for the next one.
    FinishCreate();
    if (made != nullptr && scene->Contains(made)) {
      theHold.Begin();
      theHold.Put(NewCreateRestore(this, made));
      Select({made});
      theHold.Accept("Create");
    }
    return false;
  }
  return true;
}

INode* ServeSession::CreateClick(const ViewCamera& camera, ViewExp* vpt, double x, double y) {
  if (createDesc == nullptr) return nullptr;
  if (createClicks == 0) {
    auto* anim = static_cast<Animatable*>(createDesc->Create(FALSE));
    auto* obj = dynamic_cast<Object*>(anim);
    if (obj == nullptr) {
      // The class made something that is not a scene object; no node has taken it over, so it is
      // deleted here.
      if (anim != nullptr) anim->DeleteThis();
      CancelCreate();
      return nullptr;
    }
    createCallback = obj->GetCreateMouseCallBack();
    createMat = Matrix3(true);
    // The node exists from the first point on, so the callback's notifications reach a node.
    createNode = scene->CreateNode(UniqueName(createDesc->ClassName()).c_str(), obj);
    SyncIds();
  }
  // Feed may clear createNode, so the node is remembered first; the Contains test below then turns
  // one deleted by an abort into null.
  INode* made = createNode;
  // Counts only while the creation goes on. After a stop the count is back at 0, and raising it
  // would make the next click skip building a new object.
  if (Feed(camera, vpt, MOUSE_POINT, x, y)) ++createClicks;
  return made != nullptr && scene->Contains(made) ? made : nullptr;
}

void ServeSession::CreateMove(const ViewCamera& camera, ViewExp* vpt, double x, double y) {
  if (createDesc == nullptr || createNode == nullptr) return;
  Feed(camera, vpt, MOUSE_MOVE, x, y);
}

// Bones come first: one less than 6 pixels from the cursor wins even over a mesh in front of it,
// and the closest on screen is taken. Only when no bone is near does the ray choose the nearest
// triangle, space warp icons included.
INode* ServeSession::Pick(const ViewCamera& camera, double x, double y) {
  INode* best = nullptr;
  double bestPixels = kBonePickPixels;
  for (INode* n : scene->Nodes()) {
    Point3 a, b;
    double ax, ay, bx, by;
    if (BoneSegment(n, a, b) && camera.Project(a, ax, ay) && camera.Project(b, bx, by)) {
      double d = SegmentDistance(x, y, ax, ay, bx, by);
      if (d < bestPixels) {
        bestPixels = d;
        best = n;
      }
    }
  }
  if (best != nullptr) return best;
  Ray ray = camera.PixelRay(x, y);
  double nearest = std::numeric_limits<double>::infinity();
  for (INode* n : scene->Nodes()) {
    const WorldMesh* m = Evaluate(n);
    if (m == nullptr) continue;
    const std::vector<Point3>& v = m->verts;
    // The corner indices were checked against the vertices when the mesh was evaluated, so they
    // can be used here directly.
    for (size_t k = 0; k + 2 < m->corners.size(); k += 3) {
      const uint32_t* f = &m->corners[k];
      double s = RayTriangle(ray, v[f[0]], v[f[1]], v[f[2]]);
      if (s > 0 && s < nearest) {
        nearest = s;
        best = n;
      }
    }
  }
  return best;
}

// Both nodes must be non-null. The hold is opened before the binding is made, and a failed binding
// closes it with End and puts no record on it.
bool ServeSession::Bind(INode* node, INode* warpNode, std::string& error) {
  auto* warp = dynamic_cast<WSMObject*>(warpNode->GetObjectRef());
  if (warp == nullptr) {
    error = std::string(warpNode->GetName()) + " is not a space warp";
    return false;
  }
  if (node == warpNode || IsSpaceWarp(node)) {
    error = "a space warp cannot be bound to a space warp";
    return false;
  }
  theHold.Begin();
  Modifier* mod = node->BindToWSM(warp);
  if (mod == nullptr) {
    theHold.End();
    error = std::string(node->GetName()) + " cannot be bound to " + warpNode->GetName();
    return false;
  }
  theHold.Put(NewBindRestore(this, node, mod));
  theHold.Accept("Bind to Space Warp");
  return true;
}

bool ServeSession::Park(INode* node) {
  if (!scene->RemoveNode(node)) return false;
  // Marked as parked before anything can run SyncIds, which would otherwise drop the node's id.
  parked.insert(node);
  std::erase(selection, IdOf(node));
  Changed();
  return true;
}

// A null parent means the root. Any refusal leaves the node parked, so it is still owned by the
// parked set.
bool ServeSession::Unpark(INode* node, INode* parent) {
  if (parent == nullptr) parent = scene->GetRootNode();
  if (parked.count(node) == 0) return false;
  if (parent != scene->GetRootNode() && !scene->Contains(parent)) return false;
  if (!parent->AttachChild(node, 0)) return false;
  parked.erase(node);
  Changed();
  return true;
}

void ServeSession::DropParked(INode* node) {
  // A node that is not parked may be back in the scene, which then owns it, so it is left alone.
  // Otherwise its ids go first and the node is deleted last.
  if (parked.erase(node) == 0) return;
  if (auto it = ids.find(node); it != ids.end()) {
    byId.erase(it->second);
    ids.erase(it);
  }
  node->DeleteMe();
}
