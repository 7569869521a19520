/*
 * Loads a scene file and prints a line for each node, with its file skin, space-warp modifiers and
 * their bones indented beneath it. RunOpen walks the nodes and hands each modifier that offers a
 * skin interface to PrintSkin. It evaluates nothing itself, so a skin's table is reported as
 * loading left it.
 */
#include "stage/scene_report.h"

#include <cstdio>

#include "host/modifier.h"
#include "host/scene_file.h"
#include "host/triobj.h"
#include "plugin/skin_interface.h"
#include "stage/bind_pose.h"

namespace {

// Null gives "none" and an empty name gives "unnamed class", so the column is not left blank.
std::string ClassNameOf(Animatable* a) {
  if (a == nullptr) return "none";
  CStr s;
  a->GetClassName(s);
  return s.Length() > 0 ? s.str() : "unnamed class";
}

const char* CurveTypeName(int32_t type) {
  return type == 0 ? "linear" : type == 1 ? "smooth" : "unknown";
}

void PrintSkin(ISkin& skin) {
  std::printf("    bones: %d (bone set version %d)\n", skin.NumBones(), skin.BoneSetVersion());
  for (int i = 0; i < skin.NumBones(); ++i) {
    SkinBoneInfo b;
    skin.GetBone(i, b);
    const CurveParams& c = b.curve;
    std::printf("      %d %-10s %-7s curve %s (%g, %g) (%g, %g) (%g, %g) (%g, %g)\n", i,
                b.node != nullptr ? b.node->GetName() : "(no node)", b.valid ? "valid" : "invalid",
                CurveTypeName(c.type), c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
  }
  if (skin.HasTable()) {
    std::printf("    table: %d entries, stamp %d\n", skin.TableCount(), skin.TableStamp());
  } else {
    std::printf("    table: none (built at the first evaluation)\n");
  }
}

}  // namespace

int RunOpen(const std::string& path) {
  std::string error;
  std::unique_ptr<Scene> scene = LoadScene(path, error);
  if (scene == nullptr) {
    std::fprintf(stderr, "stage open: %s\n", error.c_str());
    return 1;
  }
  std::vector<INode*> nodes = scene->Nodes();
  std::printf("%s: %zu nodes\n", path.c_str(), nodes.size());
  for (INode* n : nodes) {
    INode* parent = n->GetParentNode();
    // A node without a parent and one directly under the scene's root node both print (root), so
    // the root's own name does not appear.
    std::printf("  %-12s parent %-12s object %s\n", n->GetName(),
                parent != nullptr && !parent->IsRootNode() ? parent->GetName() : "(root)",
                ClassNameOf(n->GetObjectRef()).c_str());
    if (auto* tri = dynamic_cast<TriObject*>(n->GetObjectRef()); tri != nullptr && tri->skin) {
      std::printf("    skin from its model file: %zu joints, %zu influences\n",
                  tri->skin->joints.size(), tri->skin->influences.size());
    }
    for (int k = 0; k < n->NumWSMBindings(); ++k) {
      Modifier* mod = n->GetWSMModifier(k);
      std::printf("    space-warp modifier %s\n", ClassNameOf(mod).c_str());
      // The interface is null for a modifier that is no skin; its class name is then all that is
      // printed.
      if (ISkin* skin = GetSkinInterface(mod)) PrintSkin(*skin);
    }
  }
  if (HasBindPose(*scene)) std::printf("bind pose at frame %d\n", kBindPoseFrame);
  return 0;
}
