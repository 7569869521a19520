#include "stage/default_scene.h"

#include <numbers>

namespace {

constexpr float kSegmentLength = 10.0f;
constexpr int kLastFrame = 100;
// Each joint turns this far about X between frame 0 and the last frame, so the chain curls.
constexpr float kBendRadians = static_cast<float>(std::numbers::pi / 6.0);

}  // namespace

DefaultScene BuildDefaultScene(Scene& scene) {
  DefaultScene out;
  const char* names[] = {"Root", "Bone01", "Bone02", "Bone03"};
  INode* parent = nullptr;
  for (int i = 0; i < 4; ++i) {
    INode* node = scene.CreateNode(names[i], new BoneObj(), parent);
    auto* prs = static_cast<PRSControl*>(node->GetTMController());
    // The root sits at the origin; each bone is one segment up its parent's Z axis.
    if (i > 0) prs->SetPositionKey(0, Point3(0.0f, 0.0f, kSegmentLength));
    // Every joint but the tip turns, so all three segments move.
    if (i < 3) {
      prs->SetRotationKey(FrameToTime(0), Quat());
      prs->SetRotationKey(FrameToTime(kLastFrame),
                          QFromAngAxis(kBendRadians, Point3(1.0f, 0.0f, 0.0f)));
    }
    out.chain.push_back(node);
    parent = node;
  }
  return out;
}
