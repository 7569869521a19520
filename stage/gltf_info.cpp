#include "stage/gltf_info.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

constexpr uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// The JSON text of a .glb: the first chunk, which must be JSON.
bool GlbJson(const std::string& bytes, std::string& text, std::string& error) {
  if (bytes.size() < 20) {
    error = "binary glTF is cut short (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const uint32_t length = U32(bytes, 12);
  if (U32(bytes, 16) != kGlbJsonChunk) {
    error = "binary glTF does not begin with its JSON chunk";
    return false;
  }
  if (length > bytes.size() - 20) {
    error = "binary glTF's JSON chunk of " + std::to_string(length) + " bytes runs past the file";
    return false;
  }
  text = bytes.substr(20, length);
  return true;
}

// An index in [0, size), or -1 when key is absent; false when it is there but is not one.
bool Index(const json& obj, const char* key, size_t size, int& out) {
  out = -1;
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  if (!it->is_number_integer()) return false;
  const int64_t v = it->get<int64_t>();
  if (v < 0 || static_cast<uint64_t>(v) >= size) return false;
  out = static_cast<int>(v);
  return true;
}

std::string Str(const json& obj, const char* key, const char* otherwise = "") {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : otherwise;
}

const json& List(const json& obj, const char* key) {
  static const json kEmpty = json::array();
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : kEmpty;
}

bool Parse(const json& g, GltfInfo& info, std::string& error) {
  if (!g.is_object()) {
    error = "its JSON is not an object";
    return false;
  }
  info.parsed = true;
  const json& nodes = List(g, "nodes");
  const size_t numMeshes = List(g, "meshes").size();
  const size_t numSkins = List(g, "skins").size();
  info.nodes.resize(nodes.size());
  std::vector<int> parent(nodes.size(), -1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const json& n = nodes[i];
    GltfInfo::Node& out = info.nodes[i];
    const std::string label = "node " + std::to_string(i);
    if (!n.is_object()) {
      error = label + " is not an object";
      return false;
    }
    out.name = Str(n, "name");
    if (!Index(n, "mesh", numMeshes, out.mesh)) {
      error = label + " names a mesh the file does not have";
      return false;
    }
    if (!Index(n, "skin", numSkins, out.skin)) {
      error = label + " names a skin the file does not have";
      return false;
    }
    for (const json& c : List(n, "children")) {
      if (!c.is_number_integer() || c.get<int64_t>() < 0 ||
          static_cast<uint64_t>(c.get<int64_t>()) >= nodes.size()) {
        error = label + " names a child past the file's " + std::to_string(nodes.size()) +
                " nodes";
        return false;
      }
      const int child = static_cast<int>(c.get<int64_t>());
      if (parent[static_cast<size_t>(child)] >= 0 || child == static_cast<int>(i)) {
        error = "node " + std::to_string(child) + " is a child twice";
        return false;
      }
      parent[static_cast<size_t>(child)] = static_cast<int>(i);
      out.children.push_back(child);
    }
  }

  const json& scenes = List(g, "scenes");
  int scene = -1;
  if (!Index(g, "scene", scenes.size(), scene)) {
    error = "its default scene is not one of its scenes";
    return false;
  }
  if (scene < 0 && !scenes.empty()) scene = 0;
  if (scene >= 0 && scenes[static_cast<size_t>(scene)].is_object()) {
    for (const json& n : List(scenes[static_cast<size_t>(scene)], "nodes")) {
      if (!n.is_number_integer() || n.get<int64_t>() < 0 ||
          static_cast<uint64_t>(n.get<int64_t>()) >= nodes.size()) {
        error = "scene " + std::to_string(scene) + " names node " + n.dump() +
                ", not one of the file's " + std::to_string(nodes.size()) + " nodes";
        return false;
      }
      info.sceneNodes.push_back(static_cast<int>(n.get<int64_t>()));
    }
  }

  const json& skins = List(g, "skins");
  for (size_t s = 0; s < skins.size(); ++s) {
    const std::string label = "skin " + std::to_string(s);
    std::vector<int> joints;
    std::vector<bool> seen(nodes.size(), false);
    for (const json& j : List(skins[s], "joints")) {
      if (!j.is_number_integer() || j.get<int64_t>() < 0 ||
          static_cast<uint64_t>(j.get<int64_t>()) >= nodes.size()) {
        error = label + " names joint " + j.dump() + ", not one of the file's " +
                std::to_string(nodes.size()) + " nodes";
        return false;
      }
      const int node = static_cast<int>(j.get<int64_t>());
      if (seen[static_cast<size_t>(node)]) {
        error = label + " names node " + std::to_string(node) + " twice among its joints";
        return false;
      }
      seen[static_cast<size_t>(node)] = true;
      joints.push_back(node);
    }
    info.skinJoints.push_back(std::move(joints));
  }

  const json& animations = List(g, "animations");
  for (size_t a = 0; a < animations.size(); ++a) {
    const json& anim = animations[a];
    const std::string label = "animation " + std::to_string(a);
    GltfInfo::Animation out;
    out.name = Str(anim, "name");
    const json& samplers = List(anim, "samplers");
    for (const json& ch : List(anim, "channels")) {
      GltfInfo::Channel c;
      int sampler = -1;
      if (!Index(ch, "sampler", samplers.size(), sampler) || sampler < 0) {
        error = label + " has a channel whose sampler it does not have";
        return false;
      }
      auto target = ch.find("target");
      if (target == ch.end() || !target->is_object() ||
          !Index(*target, "node", nodes.size(), c.node)) {
        error = label + " has a channel whose target node the file does not have";
        return false;
      }
      c.path = Str(*target, "path");
      c.interpolation = Str(samplers[static_cast<size_t>(sampler)], "interpolation", "LINEAR");
      out.channels.push_back(c);
    }
    info.animations.push_back(std::move(out));
  }

  for (const json& e : List(g, "extensionsRequired")) {
    if (e.is_string()) info.extensionsRequired.push_back(e.get<std::string>());
  }
  return true;
}

}  // namespace

bool IsGltfPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "gltf" || ext == "glb";
}

bool ParseGltfInfo(const std::string& bytes, GltfInfo& info, std::string& error) {
  info = GltfInfo();
  std::string text;
  if (bytes.size() >= 4 && U32(bytes, 0) == kGlbMagic) {
    if (!GlbJson(bytes, text, error)) return false;
  } else {
    text = bytes;
  }
  json g = json::parse(text, nullptr, false);
  if (g.is_discarded()) {
    error = "its glTF JSON does not parse";
    return false;
  }
  return Parse(g, info, error);
}

bool ReadGltfInfo(const std::string& path, GltfInfo& info, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be opened";
    return false;
  }
  // A binary file's JSON is its first chunk: only that much is read, not the buffers after it.
  std::string head(20, '\0');
  in.read(head.data(), 20);
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.size() == 20 && U32(head, 0) == kGlbMagic) {
    const uint32_t length = U32(head, 12);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    if (length > size - 20) {
      error = "binary glTF's JSON chunk of " + std::to_string(length) + " bytes runs past the file";
      return false;
    }
    head.resize(20 + static_cast<size_t>(length));
    in.seekg(20);
    in.read(head.data() + 20, length);
    return ParseGltfInfo(head, info, error);
  }
  std::ostringstream s;
  s << head << in.rdbuf();
  return ParseGltfInfo(s.str(), info, error);
}

std::string UndecodedExtension(const GltfInfo& info) {
  for (const std::string& e : info.extensionsRequired) {
    const bool touchesNothingTaken = e.rfind("KHR_materials_", 0) == 0 ||
                                     e == "KHR_texture_transform" || e == "KHR_texture_basisu" ||
                                     e == "EXT_texture_webp" || e == "KHR_lights_punctual";
    if (e == "KHR_draco_mesh_compression" || touchesNothingTaken) continue;
    return e;
  }
  return "";
}
