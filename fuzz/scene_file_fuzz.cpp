// Feeds arbitrary bytes to the scene loader, which knows the host's classes and the plug-in's
// (the skin modifier's bones and table, and its space warp). A file is either refused with a
// message that names it and an offset, or it loads into a scene that can be used, saved, and
// loaded again to save the very same bytes, and whose skins take edits and their undo.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "plugin/bones_modifier.h"
#include "host/classdesc.h"
#include "host/hold.h"
#include "host/module_exports.h"
#include "host/module_resources.h"
#include "host/scene_file.h"
#include "plugin/module.h"
#include "plugin/undo_records.h"

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// Every skin binding of the scene: the node and its modifier.
std::vector<std::pair<INode*, BonesModifier*>> Skins(const Scene& scene) {
  std::vector<std::pair<INode*, BonesModifier*>> skins;
  for (INode* n : scene.Nodes()) {
    for (int k = 0; k < n->NumWSMBindings(); ++k) {
      if (auto* mod = dynamic_cast<BonesModifier*>(n->GetWSMModifier(k)))
        skins.emplace_back(n, mod);
    }
  }
  return skins;
}

void EvaluateAll(const Scene& scene) {
  for (INode* n : scene.Nodes()) n->EvalWorldState(0);
}

// A loaded rig must be safe to edit too: its skins' edits are held, undone and redone; then a
// bone node and a skin node are deleted under the records, which must go with their modifiers.
void EditSkins(Scene& scene) {
  for (const auto& skin : Skins(scene)) {
    BonesModifier* mod = skin.second;
    HoldBones(mod);
    HoldVertex(mod, 0);
    if (mod->table != nullptr && mod->table->count > 0) {
      mod->table->entries[0].weight0 += 1.0f;
      mod->table->MarkChanged();
    }
    if (mod->numBones > 0) mod->bones[0].curve.type = Smooth;
    AcceptVertexEdits();
  }
  while (theHold.Undo()) {
  }
  while (theHold.Redo()) {
  }
  auto skins = Skins(scene);
  if (skins.empty()) return;
  BonesModifier* mod = skins[0].second;
  if (mod->numBones > 0 && scene.Contains(mod->bones[0].node)) scene.DeleteNode(mod->bones[0].node);
  EvaluateAll(scene);
  theHold.Undo();
  skins = Skins(scene);
  if (!skins.empty()) scene.DeleteNode(skins[0].first);
  EvaluateAll(scene);
  while (theHold.Undo()) {
  }
  while (theHold.Redo()) {
  }
}

}  // namespace

// The plug-in is linked in, so it is set up as loading its module would: the entry stores the
// handle its string table registered under (class names come from there), and its classes join
// the directory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr);
  for (int i = 0; i < LibNumberClasses(); ++i) {
    ClassDesc* d = LibClassDesc(i);
    if (d == nullptr || d->ClassName() == nullptr) Fault("the plug-in's class has no name", "");
    if (!RegisterClassDesc(d)) Fault("a plug-in class does not register", d->ClassName());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::unique_ptr<Scene> scene = LoadSceneFromBytes(data, size, "fuzz", error);
  if (scene == nullptr) {
    if (error.rfind("fuzz: byte ", 0) != 0) Fault("refusal without an offset", error);
    return 0;
  }
  // What loaded must be safe to use.
  for (INode* n : scene->Nodes()) {
    for (TimeValue t : {-100, 0, 4800}) {
      Interval valid = FOREVER;
      n->GetNodeTM(t, &valid);
    }
    n->EvalWorldState(0);
  }
  std::vector<uint8_t> first, second;
  if (!SaveSceneToBytes(*scene, first, error)) Fault("a loaded scene does not save", error);
  std::unique_ptr<Scene> again = LoadSceneFromBytes(first.data(), first.size(), "fuzz", error);
  if (again == nullptr) Fault("a saved scene does not load", error);
  if (!SaveSceneToBytes(*again, second, error)) Fault("a reloaded scene does not save", error);
  if (first != second) Fault("saving is not stable", std::to_string(first.size()));
  EditSkins(*again);
  again.reset();
  // Each input starts from an empty undo history; what the scene left is the purge's to clear.
  if (theHold.UndoDepth() + theHold.RedoDepth() != 0) Fault("undo records outlive the scene", "");
  return 0;
}
