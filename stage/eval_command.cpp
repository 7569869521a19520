/*
 * Turns scene nodes into world space triangle meshes at given times and writes them as OBJ files,
 * a glTF file or both. RunEval checks the options, loads the scene and picks its mesh nodes;
 * EvaluateAndWrite, which the demo calls too, does the work. It evaluates the first frame once to
 * lay out the glTF file, then goes through the frames in order and through the nodes within each
 * frame, passing every mesh to the writers that are turned on.
 */
#include "stage/eval_command.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "host/scene_file.h"
#include "host/triobj.h"
#include "stage/frame_range.h"
#include "stage/gltf_writer.h"
#include "stage/obj_writer.h"
#include "stage/progress.h"

namespace fs = std::filesystem;

namespace {

// The whole mesh, or only its points into out's storage.
void CopyMesh(const Mesh& from, Mesh& out, bool faces) {
  if (faces) {
    out = from;
  } else {
    // The faces already in out stay as they were, so a caller asking for points only must not take
    // them for this mesh's. Assigning reuses the storage out already has from the frame before.
    out.verts.assign(from.verts.begin(), from.verts.end());
  }
}

// obj's mesh at t into out; a converted copy is freed again.
bool MeshOf(Object* obj, TimeValue t, Mesh& out, bool faces) {
  // A TriObject is read directly; other objects are converted first, and one that cannot be
  // converted answers false with out untouched.
  if (obj == nullptr) return false;
  if (auto* tri = dynamic_cast<TriObject*>(obj)) {
    CopyMesh(tri->mesh, out, faces);
    return true;
  }
  if (!obj->CanConvertToType(triObjectClassID)) return false;
  Object* converted = obj->ConvertToType(t, triObjectClassID);
  auto* tri = dynamic_cast<TriObject*>(converted);
  if (tri != nullptr) CopyMesh(tri->mesh, out, faces);
  // A conversion may answer the object itself, which is not this function's to delete.
  if (converted != nullptr && converted != obj) converted->DeleteThis();
  return tri != nullptr;
}

void Transform(Mesh& mesh, const Matrix3& tm) {
  if (tm.IsIdentity()) return;
  for (Point3& p : mesh.verts) p = p * tm;
}

}  // namespace

std::vector<INode*> MeshNodes(const Scene& scene, TimeValue t) {
  std::vector<INode*> nodes;
  for (INode* n : scene.Nodes()) {
    Object* obj = n->EvalWorldState(t).obj;
    if (obj != nullptr &&
        (dynamic_cast<TriObject*>(obj) != nullptr || obj->CanConvertToType(triObjectClassID))) {
      nodes.push_back(n);
    }
  }
  return nodes;
}

bool EvaluatedWorldMesh(INode* node, TimeValue t, Mesh& out, bool faces) {
  const ObjectState& os = node->EvalWorldState(t);
  // A bound node's evaluation is already in world space (or says how to get there); an
  // unbound one's is the object as it is, placed by the node's transform.
  const Matrix3 tm = node->NumWSMBindings() > 0 ? os.tm : node->GetNodeTM(t);
  if (!MeshOf(os.obj, t, out, faces)) return false;
  Transform(out, tm);
  return true;
}

bool ObjectWorldMesh(INode* node, TimeValue t, Mesh& out) {
  Object* obj = node->GetObjectRef();
  // Goes through the node's object instead of EvalWorldState and applies the node's transform
  // whether or not the node is bound, unlike EvaluatedWorldMesh.
  if (obj == nullptr || !MeshOf(obj->Eval(t).obj, t, out, true)) return false;
  Transform(out, node->GetNodeTM(t));
  return true;
}

bool EvaluateAndWrite(const std::vector<INode*>& nodes, const std::vector<int>& frames,
                      const EvalOutput& output, EvalSummary& summary, std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  // The glTF file's layout follows from the first frame's counts; a file too large to write is
  // refused before anything is written.
  std::vector<GlbWriter::MeshInfo> meshes;
  // One mesh serves all nodes and frames, so its storage is reused rather than allocated for each
  // evaluation.
  Mesh mesh;
  if (!output.gltfName.empty() && !frames.empty()) {
    for (INode* n : nodes) {
      if (!EvaluatedWorldMesh(n, FrameToTime(frames[0]), mesh)) {
        error = std::string(n->GetName()) + " evaluates to no mesh at frame " +
                std::to_string(frames[0]);
        return false;
      }
      // The faces are moved out, not copied; the next evaluation fills mesh again.
      meshes.push_back({n->GetName(), mesh.verts.size(), std::move(mesh.faces)});
    }
    std::vector<GltfCounts> counts;
    for (const GlbWriter::MeshInfo& m : meshes) counts.push_back({m.numVerts, m.faces.size()});
    if (!GlbFits(counts, frames.size(), error)) return false;
  }
  std::error_code ec;
  fs::create_directories(output.dir, ec);
  if (ec || !fs::is_directory(output.dir, ec)) {
    error = "cannot make the folder " + output.dir + ": " +
            (ec ? ec.message() : std::string("a file of that name is in the way"));
    return false;
  }
  // Two nodes of one name would write the same files: the later ones get the first free
  // suffix -2, -3, ...
  std::vector<std::string> fileNames;
  std::set<std::string> taken;
  for (INode* n : nodes) {
    const std::string base = FileSafeName(n->GetName());
    std::string name = base;
    // insert answers false in second while the name is taken. Three nodes named Arm get Arm, Arm-2
    // and Arm-3; if a node called Arm-2 came before the second Arm, that one would get Arm-3.
    for (int k = 2; !taken.insert(name).second; ++k) name = base + "-" + std::to_string(k);
    fileNames.push_back(name);
  }

  GlbWriter glb;
  if (!output.gltfName.empty()) {
    summary.gltfPath = (fs::path(output.dir) / output.gltfName).string();
    // meshes is given away here and must not be read afterwards.
    if (!glb.Open(summary.gltfPath, std::move(meshes), frames, error)) return false;
  }
  Progress progress(static_cast<int>(frames.size()), "frames");
  for (size_t f = 0; f < frames.size(); ++f) {
    const int frame = frames[f];
    for (size_t i = 0; i < nodes.size(); ++i) {
      // The glTF file has its faces from the first frame: alone, it needs only the points.
      if (!EvaluatedWorldMesh(nodes[i], FrameToTime(frame), mesh, output.obj)) {
        error = std::string(nodes[i]->GetName()) + " evaluates to no mesh at frame " +
                std::to_string(frame);
        return false;
      }
      if (output.obj) {
        const std::string path =
            (fs::path(output.dir) / ObjFrameFileName(fileNames[i], frame)).string();
        // A failure here returns at once, and OBJ files written for earlier nodes and frames stay
        // in the folder.
        if (!WriteObj(path, mesh, nodes[i]->GetName(), error)) return false;
        ++summary.objFiles;
      }
      // Takes the positions in the frame and node lists, not the frame number: with frames 10, 20
      // and 30, frame 20 is passed as 1.
      if (!output.gltfName.empty() && !glb.AddFrame(f, i, mesh.verts, error)) return false;
    }
    progress.Update(static_cast<int>(f + 1));
  }
  progress.Finish();
  summary.frames = static_cast<int>(frames.size());
  if (!output.gltfName.empty() && !glb.Finish(error)) return false;
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

int RunEval(const EvalOptions& o) {
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "stage eval: %s\n", why.c_str());
    return 1;
  };
  std::string error;
  FrameRange range;
  // The options are checked before the scene is loaded, so a mistyped one fails without that work.
  if (!ParseFrameRange(o.frames, range, error)) return fail("--frames: " + error);
  if (o.format != "obj" && o.format != "gltf") {
    return fail("--format '" + o.format + "' is neither obj nor gltf");
  }
  std::unique_ptr<Scene> scene = LoadScene(o.scene, error);
  if (scene == nullptr) return fail(error);
  // The nodes are chosen at the first frame only. One that has no mesh at a later frame makes
  // EvaluateAndWrite fail rather than being skipped.
  std::vector<INode*> nodes = MeshNodes(*scene, FrameToTime(range.first));
  if (nodes.empty()) return fail(o.scene + " holds no mesh nodes");

  // The command writes one format: for obj the glTF name stays empty, which turns that writer off,
  // and for gltf the OBJ flag is false.
  EvalOutput output{o.out, o.format == "obj", ""};
  if (o.format == "gltf")
    output.gltfName = FileSafeName(fs::path(o.scene).stem().string()) + ".glb";
  EvalSummary summary;
  if (!EvaluateAndWrite(nodes, range.Frames(), output, summary, error)) return fail(error);

  std::printf("Evaluated %zu mesh node%s at %d frame%s in %.2f s\n", nodes.size(),
              nodes.size() == 1 ? "" : "s", summary.frames, summary.frames == 1 ? "" : "s",
              summary.seconds);
  if (output.obj) {
    std::printf("Wrote %d OBJ files into %s\n", summary.objFiles,
                fs::absolute(o.out).string().c_str());
  } else {
    std::printf("Wrote %s\n", fs::absolute(summary.gltfPath).string().c_str());
  }
  return 0;
}

// CLI11 keeps references to the fields of o and fills them while parsing, so o must outlive the
// parse. The default shown for the format is the value o.format holds at this call, and the
// allowed values are checked in RunEval.
CLI::App* AddEvalCommand(CLI::App& app, EvalOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "eval", "Evaluate a scene's meshes over frames and write them as OBJ files or one glTF file");
  cmd->add_option("SCENE", o.scene, "The scene file")->required();
  cmd->add_option("--frames", o.frames, "Frames A[:B[:STEP]], from A to B every STEP frames")
      ->required();
  cmd->add_option("--out", o.out, "The folder to write into (made when missing)")->required();
  cmd->add_option("--format", o.format,
                  "obj: NODE.FFFF.obj per node and frame; gltf: SCENE.glb, frames as morph "
                  "targets played by an animation")
      ->capture_default_str();
  return cmd;
}
