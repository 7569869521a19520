/*
 * Reads the JSON of a .gltf or .glb file into tables of plain indices, checks references against
 * their lists on the way, and decodes accessor values on request. ReadGltfInfo loads the bytes,
 * ParseGltfInfo unwraps a binary file and parses the text, and Parse fills the GltfInfo.
 * ReadAccessorFloats then follows accessor to view to buffer through those tables, so info must
 * already be filled from the file at the same path. Buffers it loads stay in info's cache for
 * later calls. BadWeight is built on it, while UndecodedExtension looks at the extension names
 * alone.
 */
#include "stage/gltf_info.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

constexpr uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"

// memcpy because the offset need not be aligned for a uint32_t. The caller makes sure that four
// bytes exist at it.
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// The JSON text of a .glb: the first chunk, which must be JSON.
bool GlbJson(const std::string& bytes, std::string& text, std::string& error) {
  // Twelve bytes of file header and eight of chunk header come before the JSON: its length is at
  // 12, its type at 16 and its text from 20. The check also keeps the subtraction below from
  // wrapping.
  if (bytes.size() < 20) {
    error = "binary glTF is cut short (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  const uint32_t length = U32(bytes, 12);
  if (U32(bytes, 16) != kGlbJsonChunk) {
    error = "binary glTF does not begin with its JSON chunk";
    return false;
  }
  // Compared by subtraction so that a huge length cannot overflow a sum: a file of 100 bytes
  // allows at most 80.
  if (length > bytes.size() - 20) {
    error = "binary glTF's JSON chunk of " + std::to_string(length) + " bytes runs past the file";
    return false;
  }
  text = bytes.substr(20, length);
  return true;
}

// An index in [0, size), or -1 when key is absent; false when it is there but is not one.
bool Index(const json& obj, const char* key, size_t size, int& out) {
  // Set first, so a caller that gets true can tell an absent key by -1 and decide for itself
  // whether that is a fault. With size 3 the values 0 to 2 pass, while 3, -1 and 1.0 are refused.
  out = -1;
  auto it = obj.find(key);
  if (it == obj.end()) return true;
  if (!it->is_number_integer()) return false;
  const int64_t v = it->get<int64_t>();
  if (v < 0 || static_cast<uint64_t>(v) >= size) return false;
  out = static_cast<int>(v);
  return true;
}

// A value of the wrong type counts as absent. find on a json that is not an object gives end(), so
// callers may pass list elements unchecked.
std::string Str(const json& obj, const char* key, const char* otherwise = "") {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : otherwise;
}

// Returns a reference, so a missing or mistyped list needs an empty array that outlives the call;
// hence the static.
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
  // The node that has claimed each child so far, -1 for none. It lets the loop refuse a second
  // claim: if nodes 0 and 2 both list node 1, the error comes at node 2.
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
        error = label + " names a child past the file's " + std::to_string(nodes.size()) + " nodes";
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
  // Without a default scene the first one is used. A file with no scenes leaves sceneNodes empty
  // and is still accepted.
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

  const json& meshes = List(g, "meshes");
  for (const json& m : meshes) {
    std::vector<std::vector<int>> prims;
    for (const json& prim : List(m, "primitives")) {
      std::vector<int> weights;
      auto attrs = prim.find("attributes");
      // Takes WEIGHTS_0, WEIGHTS_1 and so on until the first absent one, which Index reports as
      // -1; the break below is what ends the loop. A set after a gap is not picked up.
      for (int k = 0; attrs != prim.end() && attrs->is_object(); ++k) {
        int a = -1;
        if (!Index(*attrs, ("WEIGHTS_" + std::to_string(k)).c_str(), List(g, "accessors").size(),
                   a)) {
          error = "a primitive's WEIGHTS_" + std::to_string(k) +
                  " names an accessor the file does not have";
          return false;
        }
        if (a < 0) break;
        weights.push_back(a);
      }
      // Pushed even when empty, so that positions in meshWeights stay the file's own mesh and
      // primitive numbers, which BadWeight prints.
      prims.push_back(std::move(weights));
    }
    info.meshWeights.push_back(std::move(prims));
  }

  const json& skins = List(g, "skins");
  for (size_t s = 0; s < skins.size(); ++s) {
    const std::string label = "skin " + std::to_string(s);
    std::vector<int> joints;
    // Made anew for each skin: two skins may share a node, but one skin may not name it twice.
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
      // A channel must have a sampler, so -1 is a fault here. A target without a node is accepted
      // below and leaves c.node at -1.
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
      const json& smp = samplers[static_cast<size_t>(sampler)];
      // glTF's default when a sampler names no interpolation.
      c.interpolation = Str(smp, "interpolation", "LINEAR");
      // An absent output is no fault at this point and stays -1, which ReadAccessorFloats later
      // refuses as an index.
      if (!Index(smp, "output", List(g, "accessors").size(), c.output)) {
        error = label + " has a sampler whose output accessor the file does not have";
        return false;
      }
      out.channels.push_back(c);
    }
    info.animations.push_back(std::move(out));
  }

  // Absent, negative or fractional values all read as 0, which is also glTF's default for the byte
  // offsets.
  auto u64 = [](const json& obj, const char* key) -> uint64_t {
    auto it = obj.find(key);
    return it != obj.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
  };
  const json& buffers = List(g, "buffers");
  for (const json& b : buffers) info.buffers.push_back({Str(b, "uri"), u64(b, "byteLength")});
  const json& views = List(g, "bufferViews");
  for (const json& v : views) {
    GltfInfo::View out;
    // A view without a buffer is refused here, so ReadAccessorFloats can index buffers by v.buffer
    // without checking it again.
    if (!Index(v, "buffer", buffers.size(), out.buffer) || out.buffer < 0) {
      error = "a buffer view names a buffer the file does not have";
      return false;
    }
    out.offset = u64(v, "byteOffset");
    out.length = u64(v, "byteLength");
    out.stride = u64(v, "byteStride");
    info.views.push_back(out);
  }
  for (const json& a : List(g, "accessors")) {
    GltfInfo::Accessor out;
    // An accessor may lack a view; it is kept with view -1 and refused only when its values are
    // asked for.
    if (!Index(a, "bufferView", views.size(), out.view)) {
      error = "an accessor names a buffer view the file does not have";
      return false;
    }
    out.offset = u64(a, "byteOffset");
    out.count = u64(a, "count");
    auto ct = a.find("componentType");
    out.component = ct != a.end() && ct->is_number_integer() ? ct->get<int>() : 0;
    const std::string type = Str(a, "type");
    // A type not listed gets width 0, which ReadAccessorFloats takes as unreadable. The file as a
    // whole still parses.
    out.width = type == "SCALAR" ? 1
                : type == "VEC2" ? 2
                : type == "VEC3" ? 3
                : type == "VEC4" ? 4
                : type == "MAT4" ? 16
                                 : 0;
    auto nz = a.find("normalized");
    out.normalized = nz != a.end() && nz->is_boolean() && nz->get<bool>();
    info.accessors.push_back(out);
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
  // Only what follows the last dot counts, so "a.b.GLB" gives "glb".
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "gltf" || ext == "glb";
}

bool ParseGltfInfo(const std::string& bytes, GltfInfo& info, std::string& error) {
  // Clears what an earlier file left, including its cached buffers, so an info object can be used
  // again.
  info = GltfInfo();
  std::string text;
  if (bytes.size() >= 4 && U32(bytes, 0) == kGlbMagic) {
    if (!GlbJson(bytes, text, error)) return false;
  } else {
    text = bytes;
  }
  // With exceptions turned off, a syntax error comes back as a discarded value instead of being
  // thrown.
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
  // A file shorter than 20 bytes leaves head at its true length; it then takes the text path
  // below.
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.size() == 20 && U32(head, 0) == kGlbMagic) {
    const uint32_t length = U32(head, 12);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    // Twenty bytes were just read, so size - 20 cannot wrap.
    if (length > size - 20) {
      error = "binary glTF's JSON chunk of " + std::to_string(length) + " bytes runs past the file";
      return false;
    }
    // Builds a shortened binary file, headers plus JSON, so ParseGltfInfo can apply its usual
    // checks. The length then equals the size less 20 exactly.
    head.resize(20 + static_cast<size_t>(length));
    in.seekg(20);
    in.read(head.data() + 20, length);
    return ParseGltfInfo(head, info, error);
  }
  std::ostringstream s;
  // The first bytes were already taken from the stream, so they go back in front of the rest.
  s << head << in.rdbuf();
  return ParseGltfInfo(s.str(), info, error);
}

namespace {

// Each digit adds six bits and a byte leaves as soon as eight are waiting; have counts the bits
// not yet written. "TWFu" gives "Man". "TQ==" stops at the padding after twelve bits, giving "M"
// and dropping the four left over. Any other character, line breaks included, makes it fail.
bool DecodeBase64(const std::string& text, std::string& out) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.clear();
  uint32_t bits = 0;
  int have = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t d = kDigits.find(c);
    if (d == std::string::npos) return false;
    bits = bits << 6 | static_cast<uint32_t>(d);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out.push_back(static_cast<char>(bits >> have & 0xFF));
    }
  }
  return true;
}

// The bytes of buffer b, read whole.
bool BufferBytes(const std::string& path, const GltfInfo& info, int b, std::string& out,
                 std::string& error) {
  const GltfInfo::Buffer& buffer = info.buffers[static_cast<size_t>(b)];
  const std::string label = "buffer " + std::to_string(b);
  // A buffer without a URI lives in the binary file's own chunk, right after the JSON. With 100
  // bytes of JSON that chunk's length is at 120, its type at 124 and its data from 128.
  if (buffer.uri.empty()) {
    std::ifstream in(path, std::ios::binary);
    std::string head(20, '\0');
    in.read(head.data(), 20);
    if (in.gcount() != 20 || U32(head, 0) != kGlbMagic) {
      error = label + " has no URI and the file is no binary glTF";
      return false;
    }
    const uint64_t binAt = 20 + static_cast<uint64_t>(U32(head, 12));
    in.seekg(static_cast<std::streamoff>(binAt));
    std::string bin(8, '\0');
    in.read(bin.data(), 8);
    if (in.gcount() != 8 || U32(bin, 4) != 0x004E4942) {
      error = label + ": the binary glTF has no BIN chunk";
      return false;
    }
    out.assign(U32(bin, 0), '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    if (static_cast<size_t>(in.gcount()) != out.size()) {
      error = label + ": the BIN chunk runs past the file";
      return false;
    }
    return true;
  }
  const std::string& uri = buffer.uri;
  if (uri.rfind("data:", 0) == 0) {
    const size_t comma = uri.find(',');
    // rfind looks backwards from the comma, so the marker has to stand in the URI's header; the
    // same letters in the data after it do not count.
    if (comma == std::string::npos || uri.rfind(";base64", comma) == std::string::npos ||
        !DecodeBase64(uri.substr(comma + 1), out)) {
      error = label + ": its data URI is not base64";
      return false;
    }
    return true;
  }
  // A name beside the model, never a way out of its folder.
  if (uri.find("..") != std::string::npos || uri.front() == '/' ||
      uri.find(':') != std::string::npos || uri.find('\\') != std::string::npos ||
      uri.find('%') != std::string::npos) {
    error = label + ": its URI \"" + uri + "\" is not a plain name beside the file";
    return false;
  }
  // Keeps the slash with the folder, so "models/a.gltf" and "a.bin" give "models/a.bin". A path
  // without a slash leaves the name relative to the working directory.
  const size_t slash = path.rfind('/');
  const std::string file =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + uri;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = label + ": cannot open " + file;
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

// On success out holds count times width floats, element after element. It is cleared first, so a
// refused accessor leaves it empty.
bool ReadAccessorFloats(const std::string& path, const GltfInfo& info, int index,
                        std::vector<float>& out, std::string& error) {
  out.clear();
  const std::string label = "accessor " + std::to_string(index);
  if (index < 0 || static_cast<size_t>(index) >= info.accessors.size()) {
    error = label + " is not one of the file's";
    return false;
  }
  const GltfInfo::Accessor& a = info.accessors[static_cast<size_t>(index)];
  // Bytes per component. It stays 0 for component types not handled here and for integers that are
  // not normalized, so the single test below refuses them all.
  size_t size = 0;
  switch (a.component) {
    case 5126:
      size = 4;
      break;
    case 5120:
    case 5121:
      size = a.normalized ? 1 : 0;
      break;
    case 5122:
    case 5123:
      size = a.normalized ? 2 : 0;
      break;
    default:
      break;
  }
  if (size == 0 || a.width == 0 || a.view < 0) {
    error = label + " holds no floats or normalized integers in a buffer view";
    return false;
  }
  const GltfInfo::View& v = info.views[static_cast<size_t>(a.view)];
  // A stride of 0 means the elements are packed. For example, a normalized 5123 VEC4 has elements
  // of 8 bytes, so three of them from offset 0 need 2 * 8 + 8 = 24 bytes of view.
  const uint64_t element = size * static_cast<uint64_t>(a.width);
  const uint64_t stride = v.stride != 0 ? v.stride : element;
  // The last element must end inside the view, the view inside its buffer.
  if (a.count > (uint64_t{1} << 28) ||
      (a.count > 0 && a.offset + (a.count - 1) * stride + element > v.length)) {
    error = label + " runs past its buffer view";
    return false;
  }
  // One slot per buffer, null until it is first read. The cache is written through a const info,
  // so calls that share one info must not run at the same time.
  info.bufferCache.resize(info.buffers.size());
  std::shared_ptr<const std::string>& cached = info.bufferCache[static_cast<size_t>(v.buffer)];
  if (cached == nullptr) {
    std::string read;
    // A failed read stores nothing, so the next accessor on this buffer tries again and reports
    // the error itself.
    if (!BufferBytes(path, info, v.buffer, read, error)) return false;
    cached = std::make_shared<const std::string>(std::move(read));
  }
  const std::string& bytes = *cached;
  if (v.offset + v.length > bytes.size()) {
    error = label + ": its buffer view runs past its buffer";
    return false;
  }
  out.reserve(a.count * static_cast<uint64_t>(a.width));
  for (uint64_t e = 0; e < a.count; ++e) {
    // Both offsets apply: the view's within the buffer and the accessor's within the view. With a
    // stride larger than the element, the bytes between elements are skipped.
    const char* p = bytes.data() + v.offset + a.offset + e * stride;
    for (int c = 0; c < a.width; ++c, p += size) {
      float f = 0.0f;
      switch (a.component) {
        case 5126:
          std::memcpy(&f, p, 4);
          break;
        case 5120:
          // Signed types have one value more below zero than above: -128 / 127 is about -1.008, so
          // it is held at -1. The 16-bit case does the same with -32768.
          f = std::max(static_cast<int8_t>(*p) / 127.0f, -1.0f);
          break;
        case 5121:
          f = static_cast<uint8_t>(*p) / 255.0f;
          break;
        case 5122: {
          int16_t i;
          // Copied out because interleaved data may not be aligned for a 16-bit read.
          std::memcpy(&i, p, 2);
          f = std::max(i / 32767.0f, -1.0f);
          break;
        }
        // Only 5123 gets here, since the first switch refused every type without a case.
        default: {
          uint16_t i;
          std::memcpy(&i, p, 2);
          f = i / 65535.0f;
          break;
        }
      }
      out.push_back(f);
    }
  }
  return true;
}

// Goes through the weight sets in file order and stops at the first fault, whether or not a node
// pairs the mesh with a skin. A set that cannot be read ends the search too, with the reason in
// the text.
std::string BadWeight(const std::string& path, const GltfInfo& info) {
  for (size_t m = 0; m < info.meshWeights.size(); ++m) {
    for (size_t p = 0; p < info.meshWeights[m].size(); ++p) {
      for (int a : info.meshWeights[m][p]) {
        const std::string where = "mesh " + std::to_string(m) + ", primitive " + std::to_string(p);
        std::vector<float> w;
        std::string why;
        if (!ReadAccessorFloats(path, info, a, w, why)) return where + ": its weights: " + why;
        // Not 0 here: the read above refuses an accessor of width 0, so the division below holds.
        const size_t width = static_cast<size_t>(info.accessors[static_cast<size_t>(a)].width);
        for (size_t k = 0; k < w.size(); ++k) {
          // The negated comparison catches NaN as well as negative values, and isfinite adds
          // infinity. With width 4, a bad value at k = 9 belongs to vertex 2.
          if (!(w[k] >= 0.0f) || !std::isfinite(w[k])) {
            return where + ": vertex " + std::to_string(k / width) +
                   " has a weight that is negative or not a number";
          }
        }
      }
    }
  }
  return "";
}

std::string UndecodedExtension(const GltfInfo& info) {
  for (const std::string& e : info.extensionsRequired) {
    // rfind from position 0 is a prefix test, so any KHR_materials_ name passes, while the others
    // must match in full. An unknown name such as EXT_meshopt_compression is returned.
    const bool touchesNothingTaken = e.rfind("KHR_materials_", 0) == 0 ||
                                     e == "KHR_texture_transform" || e == "KHR_texture_basisu" ||
                                     e == "EXT_texture_webp" || e == "KHR_lights_punctual";
    if (e == "KHR_draco_mesh_compression" || touchesNothingTaken) continue;
    return e;
  }
  return "";
}
