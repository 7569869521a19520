/*
 * Builds the rigged default scene, saves it if asked, evaluates the arm at each frame into OBJ
 * files and one glTF file, and then prints how the skin's table spreads the vertices over the
 * bones. Any step that fails ends the run with its message on stderr and exit status 1.
 */
#include "stage/demo.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/scene_file.h"
#include "plugin/skin_interface.h"
#include "stage/default_scene.h"
#include "stage/eval_command.h"
#include "stage/obj_writer.h"

namespace {

std::string BoneName(const SkinBoneInfo& b) {
  return b.node != nullptr ? b.node->GetName() : "(no node)";
}

}  // namespace

int RunDemo(const DemoOptions& options) {
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "stage demo: %s\n", why.c_str());
    return 1;
  };
  const auto start = std::chrono::steady_clock::now();
  Scene scene;
  DefaultScene def;
  std::string error;
  if (!BuildDefaultScene(scene, def, error, options.armVertices)) return fail(error);
  ISkin& skin = *def.skin;
  // Saved before anything else is written, so a bad path leaves no half-done folder behind;
  // the frames that follow change nothing the file keeps.
  if (!options.save.empty() && !SaveScene(scene, options.save, error)) return fail(error);

  std::vector<int> frames;
  // The last frame is included, so 0 to 100 makes 101 frames.
  for (int f = 0; f <= kDefaultLastFrame; ++f) frames.push_back(f);
  std::printf(
      "Default scene: a root and three bones bending over frames 0 to %d, and %s, a "
      "capsule of %d vertices, bound through %s\n",
      kDefaultLastFrame, def.arm->GetName(), skin.TableCount(), def.spaceWarp->GetName());

  // Asks for both outputs at once: true turns on the OBJ files, and a name that is not empty turns
  // on the glTF file.
  EvalOutput output{options.out, true, kDemoGltfName};
  EvalSummary summary;
  if (!EvaluateAndWrite({def.arm}, frames, output, summary, error)) return fail(error);

  std::printf("\nVertices held per bone (a vertex near a joint is held by both of its bones):\n");
  std::vector<int> held(static_cast<size_t>(skin.NumBones()), 0);
  int unheld = 0;
  StoredAssignment e;
  // GetEntry answering false ends the walk. An entry with two bones counts once for each, so the
  // printed numbers can add up to more than the vertex count.
  for (int k = 0; skin.GetEntry(k, e); ++k) {
    if (e.boneIndex0 >= 0 && e.boneIndex0 < skin.NumBones())
      ++held[static_cast<size_t>(e.boneIndex0)];
    if (e.boneIndex1 >= 0 && e.boneIndex1 < skin.NumBones())
      ++held[static_cast<size_t>(e.boneIndex1)];
    // A negative index means no bone in that slot; a vertex counts as unheld only when both slots
    // are negative.
    if (e.boneIndex0 < 0 && e.boneIndex1 < 0) ++unheld;
  }
  for (int i = 0; i < skin.NumBones(); ++i) {
    SkinBoneInfo b;
    skin.GetBone(i, b);
    std::printf("  %-8s %5d%s\n", BoneName(b).c_str(), held[static_cast<size_t>(i)],
                b.valid ? "" : "  (not a bone: its parent is not a bone)");
  }
  std::printf("  %-8s %5d\n", "none", unheld);

  const std::string dir = std::filesystem::absolute(options.out).string();
  std::printf("\nWrote %d frames into %s: %s to %s, and %s\n", summary.frames, dir.c_str(),
              ObjFrameFileName(def.arm->GetName(), frames.front()).c_str(),
              ObjFrameFileName(def.arm->GetName(), frames.back()).c_str(), kDemoGltfName);
  // The time runs from before the scene was built, so it covers the rigging and any save as well
  // as the evaluation.
  std::printf("Took %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (!options.save.empty()) std::printf("Saved the scene to %s\n", options.save.c_str());
  return 0;
}
