#include "stage/default_scene.h"

#include <numbers>

#include "host/classdesc.h"
#include "host/cylinder.h"
#include "host/wsm.h"
#include "plugin/skin_interface.h"

namespace {

constexpr float kSegmentLength = 10.0f;
constexpr int kBones = 3;
constexpr float kArmRadius = 3.0f;
constexpr int kArmSides = 32;
// Each joint turns this far about X between frame 0 and the last frame, so the chain curls.
constexpr float kBendRadians = static_cast<float>(std::numbers::pi / 6.0);
// The space warp's class, as scene files and module descriptors name it.
constexpr Class_ID kSarkelObjClassID(0x671B5FD2, 0x9303C5B5);

}  // namespace

bool BuildDefaultScene(Scene& scene, DefaultScene& out, std::string& error, int armVertices) {
  const char* names[] = {"Root", "Bone01", "Bone02", "Bone03"};
  INode* parent = nullptr;
  for (int i = 0; i <= kBones; ++i) {
    INode* node = scene.CreateNode(names[i], new BoneObj(), parent);
    auto* prs = static_cast<PRSControl*>(node->GetTMController());
    // The root sits at the origin; each bone is one segment up its parent's Z axis.
    if (i > 0) prs->SetPositionKey(0, Point3(0.0f, 0.0f, kSegmentLength));
    // Every joint but the tip turns, so all three segments move.
    if (i < kBones) {
      prs->SetRotationKey(FrameToTime(0), Quat());
      prs->SetRotationKey(FrameToTime(kDefaultLastFrame),
                          QFromAngAxis(kBendRadians, Point3(1.0f, 0.0f, 0.0f)));
    }
    out.chain.push_back(node);
    parent = node;
  }

  // The arm runs along the chain, from the root to the tip.
  const float length = kSegmentLength * kBones;
  int segments = CylinderSegmentsForVertices(armVertices, kArmSides, true);
  out.arm = scene.CreateNode("Arm", new CylinderObject(kArmRadius, length, segments, kArmSides));

  ClassDesc* desc = FindClassDesc(WSM_OBJECT_CLASS_ID, kSarkelObjClassID);
  auto* warp = desc != nullptr
                   ? dynamic_cast<WSMObject*>(static_cast<Animatable*>(desc->Create(FALSE)))
                   : nullptr;
  if (warp == nullptr) {
    error = "the SarkelObj class is not loaded (is Sarkel.dlm in the plug-in folder?)";
    return false;
  }
  out.spaceWarp = scene.CreateNode("SarkelObj01", warp);
  out.spaceWarp->SetNodeTM(0, TransMatrix(Point3(20.0f, 0.0f, 0.0f)));
  out.modifier = out.arm->BindToWSM(warp);
  out.skin = GetSkinInterface(out.modifier);
  if (out.skin == nullptr) {
    error = "binding the arm to SarkelObj01 made no skin modifier";
    return false;
  }
  out.skin->SetBones(FrameToTime(0), out.chain.data(), static_cast<int>(out.chain.size()));
  return true;
}
