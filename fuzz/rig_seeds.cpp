// rig_seeds DIR: writes the rigged seed scenes of the scene-file corpus into DIR. Each is a bone
// chain, a tube of 20 vertices bound to a space warp of the plug-in, and the skin modifier's bone
// set and table in some state the editor can leave them in, so the fuzzer starts from files that
// reach every part of chunk 1004 and of the evaluation after loading; one has an arm of 5,000
// vertices, as the default scene's, so that a whole table is there to damage.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/classdesc.h"
#include "host/module_resources.h"
#include "host/quat.h"
#include "host/scene_file.h"
#include "host/triobj.h"
#include "plugin/bones_modifier.h"
#include "plugin/bones_object.h"
#include "plugin/class_descs.h"
#include "plugin/module.h"

namespace {

// A square tube up Z from 0 to 20, its rings 5 apart; or a round one of rings x sides over the
// whole chain, the size of the default scene's arm.
TriObject* Tube(int rings, int sides) {
  const bool square = sides == 4;
  const float length = square ? 20.0f : 30.0f;
  TriObject* tri = CreateNewTriObject();
  Mesh& m = tri->mesh;
  m.setNumVerts(rings * sides);
  const float corners[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int r = 0; r < rings; ++r) {
    const float z = length * static_cast<float>(r) / static_cast<float>(rings - 1);
    for (int s = 0; s < sides; ++s) {
      const float a = 6.2831853f * static_cast<float>(s) / static_cast<float>(sides);
      const float x = square ? corners[s][0] : 3.0f * std::cos(a);
      const float y = square ? corners[s][1] : 3.0f * std::sin(a);
      m.setVert(r * sides + s, x, y, z);
    }
  }
  m.setNumFaces((rings - 1) * sides * 2);
  int f = 0;
  for (int r = 0; r + 1 < rings; ++r) {
    for (int s = 0; s < sides; ++s) {
      const int a = r * sides + s, b = r * sides + (s + 1) % sides;
      m.faces[f++].setVerts(a, b, b + sides);
      m.faces[f++].setVerts(a, b + sides, a + sides);
    }
  }
  return tri;
}

struct Seed {
  const char* file;
  int bones;         // picked from the chain B0, B1, B2
  bool pickRoot;     // the root too, whose parent is no bone: an invalid bone
  bool smoothCurve;  // bone 0 gets a smooth curve
  bool evaluate;     // evaluated once, so the table exists
  bool handEdits;    // weights edited by hand after the evaluation
  int rings = 5;     // the tube's size
  int sides = 4;
};

bool Write(const std::string& dir, const Seed& seed, std::string& error) {
  Scene scene;
  auto* warp = new BonesObject();
  scene.CreateNode("Warp", warp);
  INode* root = scene.CreateNode("Root", new BoneObj());
  auto* rootPrs = static_cast<PRSControl*>(root->GetTMController());
  // The chain bends at the root over frames 0 to 100, so evaluations at other times deform.
  rootPrs->SetRotationKey(FrameToTime(0), Quat());
  rootPrs->SetRotationKey(FrameToTime(100), QFromAngAxis(0.5f, Point3(1.0f, 0.0f, 0.0f)));
  std::vector<INode*> chain;
  INode* parent = root;
  for (const char* name : {"B0", "B1", "B2"}) {
    INode* n = scene.CreateNode(name, new BoneObj(), parent);
    static_cast<PRSControl*>(n->GetTMController())->SetPositionKey(0, Point3(0.0f, 0.0f, 10.0f));
    chain.push_back(n);
    parent = n;
  }
  INode* skin = scene.CreateNode("Skin", Tube(seed.rings, seed.sides));
  auto* mod = static_cast<BonesModifier*>(skin->BindToWSM(warp));
  if (mod == nullptr) {
    error = "binding made no modifier";
    return false;
  }
  std::vector<INode*> picked;
  if (seed.pickRoot) picked.push_back(root);
  picked.insert(picked.end(), chain.begin(), chain.begin() + seed.bones);
  mod->SetBones(0, picked.data(), static_cast<int>(picked.size()));
  if (seed.smoothCurve) {
    mod->bones[0].curve.SetParams({Smooth, -0.2f, 0.0f, 0.1f, 1.0f, 0.8f, 0.9f, 1.3f, 0.0f});
    mod->InvalidateBoneSet();
  }
  if (seed.evaluate) skin->EvalWorldState(0);
  if (seed.handEdits && mod->table != nullptr && mod->numBones >= 2) {
    AssignmentTable& t = *mod->table;
    t.entries[0] = {&mod->bones[0], &mod->bones[1], 0.3f, 0.7f};
    t.entries[7] = {&mod->bones[1], nullptr, 1.0f, 0.0f};
    t.entries[12] = {nullptr, nullptr, 0.0f, 0.0f};
    t.MarkChanged();
  }
  return SaveScene(scene, dir + "/" + seed.file, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rig_seeds DIR\n");
    return 2;
  }
  // As the module's loading would: the entry finds the string table, the classes register.
  DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr);
  RegisterClassDesc(&bonesObjectDesc);
  RegisterClassDesc(&bonesModifierDesc);

  const Seed seeds[] = {
      {"skin_two_bones.scene", 2, false, false, true, true},
      {"skin_three_bones_smooth.scene", 3, false, true, true, true},
      {"skin_invalid_root_no_table.scene", 2, true, false, false, false},
      // Full size, so that the fuzzer reaches tables and evaluations of a real mesh.
      {"skin_full_arm.scene", 3, false, true, true, true, 125, 40},
  };
  for (const Seed& seed : seeds) {
    std::string error;
    if (!Write(argv[1], seed, error)) {
      std::fprintf(stderr, "rig_seeds: %s: %s\n", seed.file, error.c_str());
      return 1;
    }
  }
  return 0;
}
