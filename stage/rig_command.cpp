/*
 * Binds one mesh of a saved scene to a new space warp and writes the rigged scene, from options
 * the command-line parser stores in a struct. RunRig checks the options that need no scene, loads
 * it, chooses the bones, lets RigMesh bind and evaluate the mesh, then replaces or reads back the
 * weight table and saves. The order matters: bones must be set before their curves, and the table
 * is there only once the mesh has been evaluated. Helpers report a fault as false plus a text,
 * which RunRig prints before it returns 1.
 */
#include "stage/rig_command.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "host/classdesc.h"
#include "host/scene_file.h"
#include "host/triobj.h"
#include "host/wsm.h"
#include "plugin/skin_interface.h"
#include "stage/bind_pose.h"
#include "stage/file_weights.h"
#include "stage/frame_range.h"

namespace {

// Keeps empty parts: "a,,b" gives "a", "" and "b", a trailing comma gives a last empty part, and
// an empty text gives one empty part. The callers rely on this to refuse a blank name or number
// instead of skipping it.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// Accepts any object that can convert to a triangle mesh, not just a TriObject. MeshSkinOf and
// SkinInput need a real TriObject and answer null or an empty list for the others.
bool HoldsMesh(INode* node) {
  Object* obj = node->GetObjectRef();
  return obj != nullptr && obj->CanConvertToType(triObjectClassID) != 0;
}

std::string ObjectDescription(INode* node) {
  Object* obj = node->GetObjectRef();
  if (obj == nullptr) return "nothing";
  CStr name;
  obj->GetClassName(name);
  return std::string("a ") + name.str();
}

// Counts up from 01 until the scene has no node of that name: with SarkelObj01 and SarkelObj02
// taken it answers SarkelObj03. base must be short enough for the number to fit the buffer, or the
// candidates would not differ.
std::string FreeNodeName(const Scene& scene, const char* base) {
  for (int i = 1;; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d", base, i);
    if (scene.FindNode(name) == nullptr) return name;
  }
}

// The TriObject keeps ownership of the skin, so the pointer must not be used after that object is
// gone.
const MeshSkin* MeshSkinOf(INode* node) {
  auto* tri = dynamic_cast<TriObject*>(node->GetObjectRef());
  return tri != nullptr ? tri->skin.get() : nullptr;
}

bool IsBoneNode(INode* n) {
  Object* obj = n->GetObjectRef();
  return obj != nullptr && obj->SuperClassID() == HELPER_CLASS_ID &&
         obj->ClassID() == BONE_OBJ_CLASSID;
}

// The mesh's vertices as they enter the skin at t: in world space.
std::vector<Point3> SkinInput(INode* mesh, TimeValue t) {
  std::vector<Point3> points;
  auto* tri = dynamic_cast<TriObject*>(mesh->GetObjectRef());
  if (tri == nullptr) return points;
  const Matrix3 tm = mesh->GetNodeTM(t);
  points.reserve(tri->mesh.verts.size());
  // Points are row vectors here, so the node's transform stands on the right.
  for (const Point3& p : tri->mesh.verts) points.push_back(p * tm);
  return points;
}

// Gives one line of text, or an empty string when every vertex is held. With seven nearest bones
// it names the first five, each with its number in brackets, and ends in ", ...".
std::string HeldReport(const Unheld& u) {
  if (u.vertices == 0) return "";
  std::string s = std::to_string(u.vertices) + (u.vertices == 1 ? " vertex is" : " vertices are") +
                  " held by no bone and stay at rest";
  if (!u.nearest.empty()) {
    s += "; the bones nearest to them:";
    const size_t shown = std::min<size_t>(u.nearest.size(), 5);
    for (size_t i = 0; i < shown; ++i) {
      s += (i ? ", " : " ") + u.nearest[i].first + " (" + std::to_string(u.nearest[i].second) + ")";
    }
    if (shown < u.nearest.size()) s += ", ...";
  }
  return s + "\n";
}

}  // namespace

// Fills the list by walking the scene instead of the joint names, which gives scene order and adds
// a joint named twice only once. When a joint is missing, bones is left as it was.
bool DefaultBones(const Scene& scene, INode* mesh, std::vector<INode*>& bones, std::string& error) {
  const MeshSkin* skin = MeshSkinOf(mesh);
  if (skin == nullptr) {
    bones = BoneNodes(scene);
    return true;
  }
  std::set<INode*> joints;
  for (const std::string& name : skin->joints) {
    INode* n = scene.FindNode(name.c_str());
    if (n == nullptr) {
      error = std::string(mesh->GetName()) + "'s skin names joint '" + name +
              "', which is no node of the scene";
      return false;
    }
    joints.insert(n);
  }
  bones.clear();
  for (INode* n : scene.Nodes()) {
    // A tip is a bone node that is no joint but whose direct parent is one. In a chain of joint A,
    // joint B, bone C and bone D only C is a tip, since D's parent is no joint. The mesh is left
    // out even when its own skin lists it as a joint.
    const bool tip = !joints.count(n) && IsBoneNode(n) && n->GetParentNode() != nullptr &&
                     joints.count(n->GetParentNode());
    if ((joints.count(n) && n != mesh) || tip) bones.push_back(n);
  }
  return true;
}

bool ParseCurveChoice(const std::string& typeText, const std::string& pointsText, CurveChoice& out,
                      std::string& error) {
  // Work goes on in a local copy that is assigned at the end, so out is untouched on failure.
  CurveChoice c;
  if (!typeText.empty()) {
    if (typeText == "linear") {
      c.type = Linear;
    } else if (typeText == "smooth") {
      c.type = Smooth;
    } else {
      error = "--curve '" + typeText + "' is neither linear nor smooth";
      return false;
    }
    c.setType = true;
  }
  if (!pointsText.empty()) {
    std::vector<std::string> parts = SplitCommas(pointsText);
    if (parts.size() != 8) {
      error = "--curve-points needs 8 numbers (x0,y0,x1,y1,x2,y2,x3,y3), not " +
              std::to_string(parts.size());
      return false;
    }
    for (size_t i = 0; i < 8; ++i) {
      const std::string& p = parts[i];
      float v = 0.0f;
      // from_chars stops at the first character it can't use, so end must reach the end of the
      // part: "1.5x" is refused, and so is " 1", as leading spaces are not skipped. It does read
      // "inf" and "nan", which the isfinite test then turns down.
      auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
      if (ec != std::errc() || end != p.data() + p.size() || p.empty() || !std::isfinite(v)) {
        error = "--curve-points: '" + p + "' is not a finite number";
        return false;
      }
      c.points[i] = v;
    }
    // The Bone Editor keeps the points in order along the bone; a curve out of order has no
    // meaning there, so it is refused here too.
    for (int i = 0; i < 3; ++i) {
      // The x values sit at the even indices: i = 0 compares points[2] with points[0], i = 2
      // compares points[6] with points[4]. Equal neighbours pass.
      if (c.points[2 * i + 2] < c.points[2 * i]) {
        error = "--curve-points: x" + std::to_string(i + 1) + " is before x" + std::to_string(i) +
                " (the x values must not decrease)";
        return false;
      }
    }
    c.setPoints = true;
  }
  out = c;
  return true;
}

std::vector<INode*> BoneNodes(const Scene& scene) {
  std::vector<INode*> bones;
  for (INode* n : scene.Nodes()) {
    if (IsBoneNode(n)) bones.push_back(n);
  }
  return bones;
}

bool RigMesh(Scene& scene, INode* mesh, const std::vector<INode*>& bones, int frame,
             const CurveChoice& curve, Rig& out, std::string& error) {
  // The checks on the mesh come before anything is created, so a refusal here leaves the scene
  // unchanged. A binding without a skin is noticed only after the space warp's node was added, so
  // a caller should drop the scene on false, as RunRig does by not saving it.
  if (!HoldsMesh(mesh)) {
    error =
        std::string(mesh->GetName()) + " holds no mesh (it holds " + ObjectDescription(mesh) + ")";
    return false;
  }
  for (int k = 0; k < mesh->NumWSMBindings(); ++k) {
    if (GetSkinInterface(mesh->GetWSMModifier(k)) != nullptr) {
      // A second skin would deform the already deformed mesh again.
      error = std::string(mesh->GetName()) + " is already bound to a skin modifier";
      return false;
    }
  }
  ClassDesc* desc = FindClassDesc(WSM_OBJECT_CLASS_ID, kSarkelObjClassID);
  // The cast is checked, so a class that creates some other kind of object ends in the same error
  // as a class that is not registered.
  auto* warp = desc != nullptr
                   ? dynamic_cast<WSMObject*>(static_cast<Animatable*>(desc->Create(FALSE)))
                   : nullptr;
  if (warp == nullptr) {
    error = "the SarkelObj class is not loaded (is Sarkel.dlm in the plug-in folder?)";
    return false;
  }
  Rig rig;
  rig.spaceWarp = scene.CreateNode(FreeNodeName(scene, "SarkelObj").c_str(), warp);
  rig.modifier = mesh->BindToWSM(warp);
  rig.skin = GetSkinInterface(rig.modifier);
  if (rig.skin == nullptr) {
    error = std::string("binding ") + mesh->GetName() + " to " + rig.spaceWarp->GetName() +
            " made no skin modifier";
    return false;
  }
  // The bones are picked and the mesh is evaluated at this one time, so the table belongs to the
  // pose the bones were picked in.
  const TimeValue t = FrameToTime(frame);
  rig.skin->SetBones(t, bones.data(), static_cast<int>(bones.size()));
  if (curve.Any()) {
    for (int i = 0; i < rig.skin->NumBones(); ++i) {
      SkinBoneInfo b;
      if (!rig.skin->GetBone(i, b) || !b.valid) continue;
      // SetCurve takes type and points together, so the bone's present curve is the starting point
      // and only the chosen half is overwritten.
      CurveParams p = b.curve;
      if (curve.setType) p.type = curve.type;
      if (curve.setPoints) {
        const float* v = curve.points;
        p.x0 = v[0], p.y0 = v[1], p.x1 = v[2], p.y1 = v[3];
        p.x2 = v[4], p.y2 = v[5], p.x3 = v[6], p.y3 = v[7];
      }
      rig.skin->SetCurve(i, p);
    }
    // Has to follow the last SetCurve and precede the evaluation, so that the evaluation works
    // with the new curves.
    rig.skin->InvalidateBoneSet();
  }
  // Run for its effect on the skin; the evaluated result itself is not needed.
  mesh->EvalWorldState(t);
  out = rig;
  return true;
}

int RunRig(const RigOptions& o) {
  // Prints the reason and answers the exit status, so a fault anywhere below is a single return.
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "stage rig: %s\n", why.c_str());
    return 1;
  };
  std::string error;
  int frame = 0;
  if (!o.frame.empty() && !ParseFrame(o.frame, frame, error)) return fail("--frame: " + error);
  CurveChoice curve;
  if (!ParseCurveChoice(o.curve, o.curvePoints, curve, error)) return fail(error);
  if (o.weights != "auto" && o.weights != "file") {
    return fail("--weights '" + o.weights + "' is neither auto nor file");
  }

  std::unique_ptr<Scene> scene = LoadScene(o.scene, error);
  if (scene == nullptr) return fail(error);
  INode* mesh = scene->FindNode(o.mesh.c_str());
  if (mesh == nullptr) return fail("--mesh: " + o.scene + " has no node named '" + o.mesh + "'");
  const MeshSkin* fileSkin = MeshSkinOf(mesh);
  if (o.weights == "file" && fileSkin == nullptr) {
    return fail("--weights file: " + o.mesh + " came with no skin from its model file");
  }
  // Kept as a flag because the final report names the bind pose in words. It stays false when
  // --frame is given, even if that frame is kBindPoseFrame.
  const bool atBindPose = o.frame.empty() && fileSkin != nullptr && HasBindPose(*scene);
  if (atBindPose) frame = kBindPoseFrame;

  std::vector<INode*> bones;
  if (o.bones.empty()) {
    if (!DefaultBones(*scene, mesh, bones, error)) return fail(error);
    if (bones.empty()) {
      return fail(o.scene + " holds no bone nodes; name the bones with --bones");
    }
  } else {
    // The order of the names becomes the order of the bones in the skin; the set serves only to
    // find a name given twice.
    std::set<std::string> seen;
    for (const std::string& name : SplitCommas(o.bones)) {
      if (name.empty()) return fail("--bones '" + o.bones + "' has an empty name");
      INode* n = scene->FindNode(name.c_str());
      if (n == nullptr) return fail("--bones: " + o.scene + " has no node named '" + name + "'");
      if (n == mesh) return fail("--bones names the mesh " + o.mesh + " itself");
      if (!seen.insert(name).second) return fail("--bones names " + name + " twice");
      bones.push_back(n);
    }
  }

  Rig rig;
  if (!RigMesh(*scene, mesh, bones, frame, curve, rig, error)) return fail(error);
  const std::vector<Point3> points = SkinInput(mesh, FrameToTime(frame));
  std::vector<StoredAssignment> entries;
  // File weights replace the table built during RigMesh; otherwise that table is read back as it
  // is. Either way entries ends up matching what is saved, which FindUnheld needs for the report.
  if (o.weights == "file") {
    entries = FileWeightEntries(*fileSkin, points, *rig.skin);
    if (!rig.skin->SetEntries(entries.data(), static_cast<int>(entries.size()))) {
      return fail("the skin modifier's table of " + std::to_string(rig.skin->TableCount()) +
                  " entries does not fit the " + std::to_string(entries.size()) + " vertices of " +
                  o.mesh);
    }
  } else {
    entries.resize(static_cast<size_t>(rig.skin->TableCount()));
    for (int k = 0; k < rig.skin->TableCount(); ++k) rig.skin->GetEntry(k, entries[k]);
  }
  // Saving comes before the report, so the lines on stdout appear only for a scene that was
  // written.
  if (!SaveScene(*scene, o.out, error)) return fail(error);

  int valid = 0;
  for (int i = 0; i < rig.skin->NumBones(); ++i) {
    SkinBoneInfo b;
    // A bone that GetBone can't answer for counts as not valid.
    if (rig.skin->GetBone(i, b) && b.valid) ++valid;
  }
  const std::string when = atBindPose ? "the bind pose" : "frame " + std::to_string(frame);
  std::printf("Bound %s to %s with %d bones (%d valid) picked at %s; table of %d entries%s\n",
              mesh->GetName(), rig.spaceWarp->GetName(), rig.skin->NumBones(), valid, when.c_str(),
              rig.skin->TableCount(), o.weights == "file" ? " from the file's weights" : "");
  std::fputs(HeldReport(FindUnheld(entries, points, *rig.skin)).c_str(), stdout);
  std::printf("Saved %s\n", o.out.c_str());
  return 0;
}

// The parser writes straight into the fields of o, so o must outlive the parsing. An option that
// is not given leaves its field alone, which is how the weights stay "auto".
CLI::App* AddRigCommand(CLI::App& app, RigOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "rig", "Bind a mesh of a scene to a new SarkelObj space warp, pick its bones, save it");
  cmd->add_option("SCENE", o.scene, "The scene file")->required();
  cmd->add_option("--mesh", o.mesh, "The node whose mesh the skin deforms")->required();
  cmd->add_option("--bones", o.bones,
                  "Comma-separated bone nodes, in order (default: the joints of the mesh's own "
                  "skin and the tips under them, else every bone node)");
  cmd->add_option("--frame", o.frame,
                  "Frame whose pose is the rest pose (default: the bind pose when the mesh came "
                  "with a skin, else 0)");
  cmd->add_option("--weights", o.weights,
                  "auto: the skin modifier's own assignment; file: the two strongest of the "
                  "file's weights per vertex")
      ->capture_default_str();
  cmd->add_option("--curve", o.curve, "Every valid bone's curve type: linear or smooth");
  cmd->add_option("--curve-points", o.curvePoints,
                  "Every valid bone's curve points x0,y0,x1,y1,x2,y2,x3,y3 (x not decreasing)");
  cmd->add_option("-o,--output", o.out, "The rigged scene file to write")->required();
  return cmd;
}
