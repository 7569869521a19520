#include "stage/skin_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/modifier.h"
#include "host/scene_file.h"
#include "plugin/skin_interface.h"
#include "host/atomic_file.h"
#include "stage/eval_command.h"
#include "stage/frame_range.h"
#include "stage/json_text.h"

namespace {

using json = nlohmann::ordered_json;

// A float widens to a double exactly, and the double is dumped with enough digits to come
// back the same, so the float does too.
json Num(float v) { return static_cast<double>(v); }
json Vec(const Point3& p) { return json::array({Num(p.x), Num(p.y), Num(p.z)}); }

// JSON text written straight to a file, in the bytes nlohmann's compact dump gives for the same
// values: its shortest round-trip form for numbers, null for what is not finite.
class JsonStream {
 public:
  explicit JsonStream(FILE* file) : f(file) { buf.reserve(kFlushAt + 256); }
  void Char(char c) { buf.push_back(c); }
  void Text(const char* s) {
    buf.append(s);
    Spill();
  }
  void Json(const json& v) {
    buf += JsonText(v);
    Spill();
  }
  void Int(long long v) {
    char tmp[24];
    buf.append(tmp, static_cast<size_t>(std::to_chars(tmp, tmp + sizeof tmp, v).ptr - tmp));
  }
  // A float widens to a double exactly, and the double is written with enough digits to come
  // back the same, so the float does too.
  void Float(float v) {
    const double d = v;
    if (!std::isfinite(d)) {
      buf.append("null");
      return;
    }
    char tmp[64];
    buf.append(tmp, static_cast<size_t>(nlohmann::detail::to_chars(tmp, tmp + sizeof tmp, d) - tmp));
    Spill();
  }
  bool Flush() {
    ok = ok && (buf.empty() || std::fwrite(buf.data(), 1, buf.size(), f) == buf.size());
    buf.clear();
    return ok;
  }

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  void Spill() {
    if (buf.size() >= kFlushAt) Flush();
  }
  FILE* f;
  std::string buf;
  bool ok = true;
};

json BoneJson(ISkin& skin, int i, TimeValue t) {
  SkinBoneInfo b;
  skin.GetBone(i, b);
  INode* parent = b.node != nullptr ? b.node->GetParentNode() : nullptr;
  const CurveParams& c = b.curve;
  json bone = {
      {"index", i},
      {"name", b.node != nullptr ? json(b.node->GetName()) : json(nullptr)},
      {"parent",
       parent != nullptr && !parent->IsRootNode() ? json(parent->GetName()) : json(nullptr)},
      {"valid", b.valid},
      {"restStart", Vec(b.restStart)},
      {"restEnd", Vec(b.restEnd)},
      {"restAxis", Vec(b.restAxis)},
      {"restLength", Num(b.restLength)},
      {"curve",
       {{"type", c.type},
        {"points",
         json::array({json::array({Num(c.x0), Num(c.y0)}), json::array({Num(c.x1), Num(c.y1)}),
                      json::array({Num(c.x2), Num(c.y2)}), json::array({Num(c.x3), Num(c.y3)})})}}},
  };
  Point3 start, end;
  if (skin.SampleBone(i, t, start, end)) {
    bone["start"] = Vec(start);
    bone["end"] = Vec(end);
  }
  return bone;
}

}  // namespace

int RunSkin(const SkinOptions& o) {
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "stage skin: %s\n", why.c_str());
    return 1;
  };
  std::string error;
  int frame = 0;
  if (!ParseFrame(o.frame, frame, error)) return fail("--frame: " + error);
  std::unique_ptr<Scene> scene = LoadScene(o.scene, error);
  if (scene == nullptr) return fail(error);
  INode* mesh = scene->FindNode(o.mesh.c_str());
  if (mesh == nullptr) return fail("--mesh: " + o.scene + " has no node named '" + o.mesh + "'");
  ISkin* skin = nullptr;
  int binding = 0;
  for (int k = 0; k < mesh->NumWSMBindings() && skin == nullptr; ++k) {
    skin = GetSkinInterface(mesh->GetWSMModifier(k));
    binding = k;
  }
  if (skin == nullptr) return fail(o.mesh + " is not bound to a skin modifier");
  // What enters a later binding is what the ones before it made, which only the evaluation
  // sees; the stage always makes the skin a mesh's first binding.
  if (binding > 0) {
    return fail(o.mesh +
                "'s skin is not its first space-warp binding, so its incoming mesh "
                "cannot be read");
  }
  const TimeValue t = FrameToTime(frame);
  Mesh input;
  if (!ObjectWorldMesh(mesh, t, input)) return fail(o.mesh + " holds no mesh at frame " + o.frame);

  json bones = json::array();
  for (int i = 0; i < skin->NumBones(); ++i) bones.push_back(BoneJson(*skin, i, t));
  // The vertices and the table are most of the file: written as they are read, never held as
  // a document.
  auto write = [&](FILE* f) {
    JsonStream out(f);
    out.Text("{\"format\":\"sarkel-skin\",\"version\":1,\"mesh\":");
    out.Json(json(o.mesh));
    out.Text(",\"frame\":");
    out.Int(frame);
    out.Text(",\"bones\":");
    out.Json(bones);
    out.Text(",\"vertices\":[");
    for (size_t i = 0; i < input.verts.size(); ++i) {
      const Point3& p = input.verts[i];
      out.Text(i == 0 ? "[" : ",[");
      out.Float(p.x);
      out.Char(',');
      out.Float(p.y);
      out.Char(',');
      out.Float(p.z);
      out.Char(']');
    }
    out.Text("],\"table\":");
    if (!skin->HasTable()) {
      out.Text("null");
    } else {
      out.Text("{\"count\":");
      out.Int(skin->TableCount());
      out.Text(",\"stamp\":");
      out.Int(skin->TableStamp());
      out.Text(",\"entries\":[");
      StoredAssignment e;
      for (int k = 0; skin->GetEntry(k, e); ++k) {
        out.Text(k == 0 ? "[" : ",[");
        out.Int(e.boneIndex0);
        out.Char(',');
        out.Int(e.boneIndex1);
        out.Char(',');
        out.Float(e.weight0);
        out.Char(',');
        out.Float(e.weight1);
        out.Char(']');
      }
      out.Text("]}");
    }
    out.Text("}\n");
    return out.Flush();
  };
  if (!WriteFileAtomically(o.out, write, error)) return fail(error);
  const std::string tableText =
      skin->HasTable() ? std::to_string(skin->TableCount()) + " table entries" : "no table";
  std::printf("Wrote the skin of %s (%d bones, %zu vertices, %s) to %s\n", o.mesh.c_str(),
              skin->NumBones(), input.verts.size(), tableText.c_str(), o.out.c_str());
  return 0;
}

CLI::App* AddSkinCommand(CLI::App& app, SkinOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "skin", "Write a bound mesh's skin (bones, curves, incoming vertices, table) as JSON");
  cmd->add_option("SCENE", o.scene, "The scene file")->required();
  cmd->add_option("--mesh", o.mesh, "The bound mesh node")->required();
  cmd->add_option("--frame", o.frame, "Frame to sample the bones and the mesh at")
      ->capture_default_str();
  cmd->add_option("-o,--output", o.out, "The JSON file to write")->required();
  return cmd;
}
