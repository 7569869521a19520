#include "stage/default_scene.h"

#include <numbers>

#include "host/cylinder.h"
#include "stage/rig_command.h"

namespace {

constexpr float kSegmentLength = 10.0f;
constexpr int kBones = 3;
constexpr float kArmRadius = 3.0f;
constexpr int kArmSides = 40;
constexpr int kArmCapSegments = 10;
// The arm reaches this far past the root and the tip: at exactly a chain end a default curve
// (no value at its control points) holds nothing, while just past it the curve's fading tail
// still holds the poles.
constexpr float kArmOverhang = 0.5f;
// Each joint turns this far about X between frame 0 and the last frame, so the chain curls.
constexpr float kBendRadians = static_cast<float>(std::numbers::pi / 6.0);

}  // namespace

void BuildUnriggedDefaultScene(Scene& scene, DefaultScene& out, int armVertices) {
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
  const float length = kSegmentLength * kBones + 2.0f * kArmOverhang;
  const int segments = CapsuleSegmentsForVertices(armVertices, kArmSides, kArmCapSegments);
  auto* capsule = new CylinderObject(kArmRadius, length, segments, kArmSides);
  capsule->SetCapsule(true, kArmCapSegments);
  out.arm = scene.CreateNode("Arm", capsule);
  static_cast<PRSControl*>(out.arm->GetTMController())
      ->SetPositionKey(0, Point3(0.0f, 0.0f, -kArmOverhang));
}

bool BuildDefaultScene(Scene& scene, DefaultScene& out, std::string& error, int armVertices) {
  BuildUnriggedDefaultScene(scene, out, armVertices);
  Rig rig;
  if (!RigMesh(scene, out.arm, out.chain, 0, CurveChoice{}, rig, error)) return false;
  // Beside the arm, where it does not hide it.
  rig.spaceWarp->SetNodeTM(0, TransMatrix(Point3(20.0f, 0.0f, 0.0f)));
  out.spaceWarp = rig.spaceWarp;
  out.modifier = rig.modifier;
  out.skin = rig.skin;
  return true;
}
