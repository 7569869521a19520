#include "stage/demo.h"

#include <cstdio>
#include <vector>

#include "engine/bones_modifier.h"
#include "stage/default_scene.h"

namespace {

void PrintBones(BonesModifier& mod, int frame) {
  std::printf("frame %d\n", frame);
  for (int i = 0; i < mod.numBones; ++i) {
    const BoneRecord& b = mod.bones[i];
    Point3 s, e;
    if (b.Sample(FrameToTime(frame), s, e)) {
      std::printf("  %-8s valid=%d  (%7.3f %7.3f %7.3f) -> (%7.3f %7.3f %7.3f)\n", b.DisplayName(),
                  b.valid, s.x, s.y, s.z, e.x, e.y, e.z);
    } else {
      std::printf("  %-8s valid=%d  no segment (its parent is not a bone)\n", b.DisplayName(),
                  b.valid);
    }
  }
}

}  // namespace

int RunDemo(const DemoOptions&) {
  Scene scene;
  DefaultScene def = BuildDefaultScene(scene);
  auto* mod = new BonesModifier();
  mod->SetBones(FrameToTime(0), def.chain.data(), static_cast<int>(def.chain.size()));
  std::printf("Picked %d bones at frame 0 (bone set version %d)\n", mod->numBones,
              mod->boneSetVersion);
  for (int frame : {0, 50, 100}) PrintBones(*mod, frame);
  mod->DeleteThis();
  return 0;
}
