// stage skin: a bound mesh's skin as JSON, for tools and for checking a rig by eye.
//
// { "format": "sarkel-skin", "version": 1, "mesh": NAME, "frame": F,
//   "bones": [ { "index", "name", "parent" (the node's parent's name, null under the root),
//                "valid", "restStart", "restEnd", "restAxis", "restLength",
//                "curve": { "type", "points": [[x0, y0], ... [x3, y3]] },
//                "start", "end" (the segment at F, left out when it cannot be sampled) } ... ],
//   "vertices": [[x, y, z] ...] (the mesh entering the skin at F, world space),
//   "table": { "count", "stamp", "entries": [[bone0, bone1, weight0, weight1] ...] } or null }
// Bones are named by index, -1 for none. Every float is written so that it reads back to the
// same 32-bit value; one that is not finite is written as null.
#pragma once

#include <string>

namespace CLI {
class App;
}

struct SkinOptions {
  std::string scene;
  std::string mesh;
  std::string frame = "0";
  std::string out;
};

// Adds the skin command to app; the options land in options.
CLI::App* AddSkinCommand(CLI::App& app, SkinOptions& options);

// Answers the exit status; on a fault one line on stderr and nothing written.
int RunSkin(const SkinOptions& options);
