/*
 * Turns the import command's text options into import settings, has the import run in a child
 * process, and words the outcome for a person. AddImportCommand binds the options, and RunImport,
 * called after parsing, checks them before the model is touched. FormatImportSummary builds the
 * report from live scene nodes; RunImport gets that text back ready-made in the CagedImport and
 * only prints it.
 */
#include "stage/import_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/scene_file.h"
#include "stage/bind_pose.h"
#include "stage/import_cage.h"

namespace {

std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Fractions survive the division, so a key halfway between frames 12 and 13 prints as 12.5, while
// one on frame 12 prints as 12.
std::string Frames(TimeValue t) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(t) / kTicksPerFrame);
  return text;
}

// The tip flag shows only on a node that is also a bone; a node with no flag set reads "empty".
std::string Describe(const ImportedNode& n) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  if (n.hasMesh) {
    add("mesh of " + Count(n.vertices, "vertex", "vertices") + " and " +
        Count(n.faces, "face", "faces"));
  }
  if (n.skinned) add("placed by its skin");
  if (n.bone) add(n.tip ? "bone (tip)" : "bone");
  if (n.camera) add("camera");
  if (n.light) add("light");
  if (n.animated) add("animated");
  if (n.renamed) add("named \"" + n.fileName + "\" in the file");
  return s.empty() ? "empty" : s;
}

}  // namespace

// CLI11 keeps references to the fields of options and fills them while parsing, so options must
// outlive the parse.
CLI::App* AddImportCommand(CLI::App& app, ImportOptions& options) {
  CLI::App* cmd = app.add_subcommand(
      "import",
      "Make a scene file from a glTF 2.0, FBX, OBJ or Collada model: nodes, meshes, "
      "bones, the bind pose and one animation");
  cmd->add_option("FILE", options.input, "The model file")->required();
  cmd->add_option("-o,--output", options.output, "The scene file to write")->required();
  cmd->add_option("--animation", options.animation,
                  "The animation to take, by name or index (default: the first)");
  cmd->add_option("--up", options.up,
                  "The file's up axis: y (glTF's, turned to the stage's z) or z (taken as it is); "
                  "default: y, or what an FBX file says");
  cmd->add_option("--scale", options.scale, "Multiply every length by this")->capture_default_str();
  return cmd;
}

// Reads names and parents through each entry's node pointer, so the scene the report describes
// must still be alive.
std::string FormatImportSummary(const std::string& path, const ImportReport& report) {
  std::string s = path + ": " + Count(static_cast<int>(report.nodes.size()), "node", "nodes") +
                  ", " + Count(report.meshes, "mesh", "meshes") + ", " +
                  Count(report.bones, "bone", "bones") + ", " +
                  Count(report.animatedNodes, "animated node", "animated nodes") + "\n";
  // Widths are counted in bytes, so names outside ASCII may line up unevenly.
  size_t nameWidth = 0, parentWidth = 0;
  auto parentName = [](const ImportedNode& n) -> std::string {
    INode* p = n.node->GetParentNode();
    return p == nullptr || p->IsRootNode() ? "(root)" : p->GetName();
  };
  for (const ImportedNode& n : report.nodes) {
    nameWidth = std::max(nameWidth, std::strlen(n.node->GetName()));
    parentWidth = std::max(parentWidth, parentName(n).size());
  }
  for (const ImportedNode& n : report.nodes) {
    std::string name = n.node->GetName(), parent = parentName(n);
    // Both widths are maxima over these same nodes, so the subtractions cannot wrap: with a
    // longest name of 8, "Arm" gets 7 spaces.
    s += "  " + name + std::string(nameWidth - name.size() + 2, ' ') + "parent " + parent +
         std::string(parentWidth - parent.size() + 2, ' ') + Describe(n) + "\n";
  }
  if (report.animations == 0) {
    s += "no animation\n";
  } else {
    for (size_t i = 0; i < report.clips.size(); ++i) {
      const ImportedClip& c = report.clips[i];
      std::string name = "animation " + std::to_string(i);
      if (!c.name.empty()) name += " \"" + c.name + "\"";
      s += name + ": " +
           (c.hasKeys ? "frames " + Frames(c.firstKey) + " to " + Frames(c.lastKey) : "no keys") +
           (static_cast<int>(i) == report.animation ? " (taken)" : "") + "\n";
    }
  }
  if (report.bindPose) s += "bind pose at frame " + std::to_string(kBindPoseFrame) + "\n";
  if (report.droppedFaces > 0) {
    s += Count(report.droppedFaces, "point or line face", "point and line faces") + " left out\n";
  }
  return s;
}

int RunImport(const ImportOptions& options, std::FILE* out, std::FILE* err) {
  CagedImport import;
  std::string error;
  ImportSettings settings;
  if (!options.up.empty() && options.up != "y" && options.up != "z") {
    std::fprintf(err, "stage import: --up '%s' is neither y nor z\n", options.up.c_str());
    return 1;
  }
  // Without --up, y is the starting assumption and an FBX file's UpAxis may overrule it; an
  // explicit y or z shuts the file out.
  settings.yUp = options.up != "z";
  settings.upFromFile = options.up.empty();
  {
    const std::string& t = options.scale;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), settings.scale);
    // The end check turns away "2x", and the finite check is needed because from_chars accepts
    // "inf" and "nan".
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() ||
        !std::isfinite(settings.scale) || !(settings.scale > 0.0f)) {
      std::fprintf(err, "stage import: --scale '%s' is not a finite number above 0\n", t.c_str());
      return 1;
    }
  }
  if (!options.animation.empty()) {
    int index = 0;
    const std::string& a = options.animation;
    // A name that reads as a number is taken as the index.
    auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), index);
    // So "2" is an index, while "2nd", "-1" and a number too large for int are looked up as names.
    if (ec == std::errc() && end == a.data() + a.size() && a[0] != '-') {
      settings.animation = index;
    } else {
      settings.animationName = a;
    }
  }
  if (!ImportModelCagedToFile(options.input, settings, options.output, import, error)) {
    std::fprintf(err, "stage import: %s\n", error.c_str());
    return 1;
  }
  // Node names may contain a percent sign, which fputs prints as it stands.
  std::fputs(import.summary.c_str(), out);
  std::fprintf(out, "saved %s\n", options.output.c_str());
  return 0;
}
