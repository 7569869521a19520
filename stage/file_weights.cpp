/*
 * Turns per-vertex joint weights into stored two-bone assignments, and counts the vertices that
 * end up with no bone. Both entry points first reduce the skin to its valid bones with their rest
 * segments, then compare squared point-to-segment distances. FileWeightEntries groups those bones
 * under the joint named like their parent node, while FindUnheld credits the empty entries of such
 * a table to the nearest bone. Bone numbers in the results are the ISkin's own, not positions in
 * the filtered list.
 */
#include "stage/file_weights.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

// Clamping u keeps the closest point on the segment: with a (0,0,0), b (10,0,0) and p (13,4,0), u
// goes from 1.3 to 1 and the result is 9 + 16 = 25. A zero-length segment takes u = 0, so the
// distance is to a.
float SegmentDistance2(const Point3& p, const Point3& a, const Point3& b) {
  const Point3 ab = b - a;
  const float len2 = DotProd(ab, ab);
  float u = len2 > 0.0f ? DotProd(p - a, ab) / len2 : 0.0f;
  u = std::clamp(u, 0.0f, 1.0f);
  const Point3 d = p - (a + ab * u);
  return DotProd(d, d);
}

struct RestBone {
  int index;
  INode* parent;
  Point3 start, end;
};

std::vector<RestBone> ValidBones(ISkin& bones) {
  std::vector<RestBone> out;
  for (int i = 0; i < bones.NumBones(); ++i) {
    SkinBoneInfo b;
    if (!bones.GetBone(i, b) || !b.valid || b.node == nullptr) continue;
    out.push_back({i, b.node->GetParentNode(), b.restStart, b.restEnd});
  }
  return out;
}

}  // namespace

std::vector<StoredAssignment> FileWeightEntries(const MeshSkin& skin,
                                                const std::vector<Point3>& points, ISkin& bones) {
  const std::vector<RestBone> valid = ValidBones(bones);
  // Each joint's candidate bones: those whose segment starts at it.
  std::vector<std::vector<const RestBone*>> from(skin.joints.size());
  // from holds pointers into valid, so valid must not change while they are in use.
  for (const RestBone& b : valid) {
    if (b.parent == nullptr) continue;
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      if (skin.joints[j] == b.parent->GetName()) from[j].push_back(&b);
    }
  }
  std::vector<StoredAssignment> entries(points.size(), StoredAssignment{-1, -1, 0.0f, 0.0f});
  const size_t n = std::min(points.size(), static_cast<size_t>(skin.NumVertices()));
  std::vector<std::pair<int, float>> got;
  for (size_t v = 0; v < n; ++v) {
    got.clear();
    for (uint32_t k = skin.first[v]; k < skin.first[v + 1]; ++k) {
      const SkinInfluence& in = skin.influences[k];
      const std::vector<const RestBone*>& c = from[in.joint];
      // Written as a negated comparison so that a NaN weight is skipped too.
      if (c.empty() || !(in.weight > 0.0f)) continue;
      const RestBone* best = c.front();
      for (const RestBone* b : c) {
        if (SegmentDistance2(points[v], b->start, b->end) <
            SegmentDistance2(points[v], best->start, best->end)) {
          best = b;
        }
      }
      // Influences that reach the same bone are added up, so one bone cannot fill both slots.
      auto it = std::find_if(got.begin(), got.end(),
                             [&](const auto& g) { return g.first == best->index; });
      if (it == got.end()) {
        got.emplace_back(best->index, in.weight);
      } else {
        it->second += in.weight;
      }
    }
    // Strongest first; equal weights keep the lower bone first, so the result does not hang on
    // the file's order.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    StoredAssignment& e = entries[v];
    if (got.empty()) continue;
    if (got.size() == 1) {
      e = {got[0].first, -1, 1.0f, 0.0f};
      continue;
    }
    // Weights 0.5, 0.3 and 0.2 keep the first two: the sum is 0.8 and the entry gets 0.625 and
    // 0.375.
    const float sum = got[0].second + got[1].second;
    e = {got[0].first, got[1].first, got[0].second / sum, got[1].second / sum};
  }
  return entries;
}

Unheld FindUnheld(const std::vector<StoredAssignment>& entries, const std::vector<Point3>& points,
                  ISkin& bones) {
  Unheld out;
  const std::vector<RestBone> valid = ValidBones(bones);
  std::map<int, int> count;
  for (size_t v = 0; v < entries.size() && v < points.size(); ++v) {
    if (entries[v].boneIndex0 >= 0) continue;
    ++out.vertices;
    const RestBone* best = nullptr;
    float bestD = std::numeric_limits<float>::infinity();
    for (const RestBone& b : valid) {
      const float d = SegmentDistance2(points[v], b.start, b.end);
      if (d < bestD) {
        bestD = d;
        best = &b;
      }
    }
    // With no valid bone the vertex still counts in vertices but appears under no name.
    if (best != nullptr) ++count[best->index];
  }
  for (const auto& [index, n] : count) {
    SkinBoneInfo b;
    bones.GetBone(index, b);
    out.nearest.emplace_back(b.node != nullptr ? b.node->GetName() : "?", n);
  }
  // The map runs in bone order, and the stable sort keeps that order among equal counts.
  std::stable_sort(out.nearest.begin(), out.nearest.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}
