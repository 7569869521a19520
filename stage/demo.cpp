#include "stage/demo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/scene_file.h"
#include "host/triobj.h"
#include "plugin/skin_interface.h"
#include "stage/default_scene.h"
#include "stage/obj_writer.h"

namespace {

void PrintBones(ISkin& skin, int frame) {
  std::printf("frame %d\n", frame);
  for (int i = 0; i < skin.NumBones(); ++i) {
    SkinBoneInfo b;
    skin.GetBone(i, b);
    const char* name = b.node != nullptr ? b.node->GetName() : "(none)";
    Point3 s, e;
    if (skin.SampleBone(i, FrameToTime(frame), s, e)) {
      std::printf("  %-8s valid=%d  (%7.3f %7.3f %7.3f) -> (%7.3f %7.3f %7.3f)\n", name, b.valid,
                  s.x, s.y, s.z, e.x, e.y, e.z);
    } else {
      std::printf("  %-8s valid=%d  no segment (its parent is not a bone)\n", name, b.valid);
    }
  }
}

// How many vertices name bone i in either slot.
int VerticesHeld(ISkin& skin, int i) {
  int n = 0;
  StoredAssignment e;
  for (int k = 0; skin.GetEntry(k, e); ++k) {
    if (e.boneIndex0 == i || e.boneIndex1 == i) ++n;
  }
  return n;
}

float FarthestMove(const Mesh& rest, const Mesh& now) {
  float far = 0.0f;
  int n = std::min(rest.getNumVerts(), now.getNumVerts());
  for (int k = 0; k < n; ++k) far = std::max(far, Length(now.verts[k] - rest.verts[k]));
  return far;
}

}  // namespace

int RunDemo(const DemoOptions& options) {
  Scene scene;
  DefaultScene def;
  std::string error;
  if (!BuildDefaultScene(scene, def, error)) {
    std::fprintf(stderr, "stage demo: %s\n", error.c_str());
    return 1;
  }
  ISkin& skin = *def.skin;
  std::printf("Picked %d bones at frame 0 (bone set version %d)\n", skin.NumBones(),
              skin.BoneSetVersion());
  for (int frame : {0, 50, 100}) PrintBones(skin, frame);

  std::error_code ec;
  std::filesystem::create_directories(options.out, ec);
  if (ec) {
    std::fprintf(stderr, "stage demo: cannot make %s: %s\n", options.out.c_str(),
                 ec.message().c_str());
    return 1;
  }

  Mesh rest;
  std::printf("\nframe  moved   vertices held per bone\n");
  for (int frame = 0; frame <= kDefaultLastFrame; ++frame) {
    const ObjectState& os = def.arm->EvalWorldState(FrameToTime(frame));
    auto* tri = dynamic_cast<TriObject*>(os.obj);
    if (tri == nullptr) {
      std::fprintf(stderr, "stage demo: the arm did not evaluate to a mesh at frame %d\n", frame);
      return 1;
    }
    if (frame == 0) rest = tri->mesh;
    if (frame % 25 == 0) {
      std::printf("%5d %6.2f  ", frame, static_cast<double>(FarthestMove(rest, tri->mesh)));
      for (int i = 0; i < skin.NumBones(); ++i) {
        SkinBoneInfo b;
        if (skin.GetBone(i, b) && b.valid) {
          std::printf(" %s %d", b.node != nullptr ? b.node->GetName() : "?", VerticesHeld(skin, i));
        }
      }
      std::printf("\n");
    }
    if (frame % 50 == 0) {
      char name[32];
      std::snprintf(name, sizeof name, "Arm.%04d.obj", frame);
      std::string path = (std::filesystem::path(options.out) / name).string();
      if (!WriteObj(path, tri->mesh, "Arm", error)) {
        std::fprintf(stderr, "stage demo: %s\n", error.c_str());
        return 1;
      }
    }
  }
  std::printf("\nArm: %d vertices, %d faces. Wrote frames 0, 50 and 100 as OBJ files into %s\n",
              rest.getNumVerts(), rest.getNumFaces(),
              std::filesystem::absolute(options.out).string().c_str());
  if (!options.save.empty()) {
    if (!SaveScene(scene, options.save, error)) {
      std::fprintf(stderr, "stage demo: %s\n", error.c_str());
      return 1;
    }
    std::printf("Saved the scene to %s\n", options.save.c_str());
  }
  return 0;
}
