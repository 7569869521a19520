// What `stage serve` works on: the open scene, the current frame, the selection, the viewport
// cameras and the creation in progress. Every member is used on the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/mesh.h"
#include "host/scene.h"
#include "stage/serve/camera.h"

class ClassDesc;
class CreateMouseCallBack;
class Modifier;
class ViewExp;

// A node's mesh as evaluated at the current time, in world space, with what the browser draws
// of it.
struct WorldMesh {
  std::vector<Point3> verts;
  std::vector<uint32_t> corners;  // three per face
  BitArray vertSel;
  DWORD dispFlags = 0;
  bool icon = false;  // a space warp's own look, not a deformable object
  int NumFaces() const { return static_cast<int>(corners.size() / 3); }
};

enum class SaveResult { kSaved, kFailed, kAsk };

class ServeSession {
 public:
  // armVertices: the vertex count of the default scene's arm.
  explicit ServeSession(int armVertices);
  ~ServeSession();
  ServeSession(const ServeSession&) = delete;
  ServeSession& operator=(const ServeSession&) = delete;

  // The embedded default scene, rigged. False, with error, when the modules lack its classes.
  bool OpenDefault(std::string& error);
  // Replaces the scene with the file at path, relative to the folder the stage was started in.
  // What is no scene file (scene_paths.h says which) is refused and leaves the open scene as it
  // was; only a file that loaded replaces it.
  bool Open(const std::string& path, std::string& error);
  // Saves to path, relative to the folder the stage was started in, or to the path the scene
  // came from or was last saved to when path is empty. An existing file that is no scene file
  // is replaced only with replaceOther; without it the answer is kAsk and message the question
  // for the user. message is the fault when kFailed.
  SaveResult Save(const std::string& path, bool replaceOther, std::string& message);
  // The scene's file as a full path; empty for the default scene.
  const std::string& Path() const { return path; }
  const std::string& StartFolder() const { return startFolder; }
  // Whether the scene changed since it was opened or last saved: the undo stacks stand
  // elsewhere than they stood then.
  bool Modified() const;

  Scene& GetScene() { return *scene; }
  int Frame() const { return frame; }
  TimeValue Time() const;
  int StartFrame() const { return startFrame; }
  int EndFrame() const { return endFrame; }
  // The scene keys a bind pose (stage/bind_pose.h): its frame is a frame to go to besides the
  // animation range.
  bool HasBindPose() const { return bindPose; }
  // The length of the diagonal of what the scene holds, as last framed.
  float Extent() const { return extent; }
  void SetFrame(int f);
  // The animation range; the current frame moves into it. False when start lies after end.
  bool SetRange(int start, int end);

  // Stable ids of nodes for the browser; ids of deleted nodes answer none.
  int IdOf(INode* node);
  INode* NodeById(int id);

  bool IsSelected(INode* node) const;
  std::vector<INode*> Selection();
  // Makes nodes the selection as one undo step named "Select" (nothing when it is unchanged).
  void Select(const std::vector<INode*>& nodes);
  // Sets the selection by ids without an undo step; the select record's own undo and redo.
  void SetSelectionIds(const std::vector<int>& ids);

  // node's object evaluated at the current time, in world space; none when it yields no mesh.
  // Evaluations are kept until Changed, so that the scene and the positions a browser asks for
  // one after the other cost one evaluation.
  const WorldMesh* Evaluate(INode* node);
  // Something may have changed the scene: evaluations kept so far are dropped, and the
  // revision moves on, so an answer made later never carries a smaller one.
  void Changed() {
    evaluations.clear();
    ++revision;
  }
  uint64_t Revision() const { return revision; }
  // Called once a new scene has loaded, just before it replaces the open one: whatever holds
  // on to the old scene's objects lets go there.
  void SetBeforeReplace(std::function<void()> f) { beforeReplace = std::move(f); }
  static bool IsBone(INode* node);
  static bool IsSpaceWarp(INode* node);
  // The bone's segment: from its parent's origin to its own, when the parent is a bone too.
  bool BoneSegment(INode* node, Point3& start, Point3& end);

  std::vector<ViewCamera>& Cameras() { return cameras; }
  // The camera looks at everything in the scene.
  void FrameAll(ViewCamera& camera);

  // Creation: Begin arms it with a public class; viewport clicks then go to the class's
  // creation callback as numbered points (moves in between as moves) until it says the object
  // is done. vpt is the viewport's view for the callback; without one the construction plane
  // point under the pixel places the object. Clicks answer the node made so far. A finished
  // object and its selection are one undo step, "Create".
  bool BeginCreate(ClassDesc* desc, std::string& error);
  // Disarms creation; an object half made is aborted and its node deleted.
  void CancelCreate();
  ClassDesc* Creating() const { return createDesc; }
  int CreateClicks() const { return createClicks; }
  INode* CreateClick(const ViewCamera& camera, ViewExp* vpt, double x, double y);
  void CreateMove(const ViewCamera& camera, ViewExp* vpt, double x, double y);

  // The node under client pixel (x, y) of camera, or none: a bone within a few pixels of its
  // segment first, then the nearest mesh face the ray meets.
  INode* Pick(const ViewCamera& camera, double x, double y);

  // Binds node to the space warp of warpNode as one undo step, "Bind to Space Warp". False,
  // with error and nothing changed, when warpNode holds no space warp, node is one, or the
  // space warp makes no modifier for it.
  bool Bind(INode* node, INode* warpNode, std::string& error);
  // Runs before a binding is undone, with its modifier: the stage closes the panel it has open.
  void SetBeforeUnbind(std::function<void(Modifier*)> f) { beforeUnbind = std::move(f); }
  void BeforeUnbind(Modifier* mod) {
    if (beforeUnbind) beforeUnbind(mod);
  }

  // A node out of the scene while its creation is undone: Park takes a node of the scene out
  // (false when it cannot go), Unpark puts it back under the root, DropParked deletes it. A
  // parked node keeps its id, so steps that name it by id find it again once it is back.
  bool Park(INode* node);
  // Unpark puts the node under parent, or under the root when parent is none.
  bool Unpark(INode* node, INode* parent = nullptr);
  void DropParked(INode* node);

  // A unique node name from base: base01, base02, ...
  std::string UniqueName(const std::string& base);

 private:
  void Replace(std::unique_ptr<Scene> next, std::string nextPath);
  void SyncIds();

  int armVertices;
  uint64_t revision = 0;
  std::function<void()> beforeReplace;
  std::unique_ptr<Scene> scene;
  std::string path;
  std::string startFolder;  // relative paths start here
  uint64_t savedState = 0;  // the hold's state serial at the last open or save
  int frame = 0, startFrame = 0, endFrame = 100;
  bool bindPose = false;
  float extent = 1.0f;
  std::unordered_map<INode*, int> ids;
  std::set<INode*> parked;
  std::function<void(Modifier*)> beforeUnbind;
  std::map<int, INode*> byId;
  int nextId = 1;
  std::vector<int> selection;
  std::vector<ViewCamera> cameras;
  struct Evaluation {
    TimeValue t = 0;
    bool ok = false;
    WorldMesh mesh;
  };
  std::unordered_map<INode*, Evaluation> evaluations;
  bool EvaluateNow(INode* node, WorldMesh& out);
  ClassDesc* createDesc = nullptr;
  int createClicks = 0;
  INode* createNode = nullptr;
  CreateMouseCallBack* createCallback = nullptr;
  Matrix3 createMat{true};
  // Hands one message to the callback and places the node by its matrix; false once the
  // creation is over (done or aborted).
  bool Feed(const ViewCamera& camera, ViewExp* vpt, int msg, double x, double y);
  void FinishCreate();
};
