// stage import: a model file made into a scene file, and what it made printed for a person.
#pragma once

#include <cstdio>
#include <string>

#include "stage/importer.h"

namespace CLI {
class App;
}

struct ImportOptions {
  std::string input;
  std::string output;
  // The animation to take, by name or index; empty: the first.
  std::string animation;
  // The file's up axis, y or z (y is turned to the stage's z); empty: y, unless the file says
  // it stands along z (an FBX's UpAxis).
  std::string up = "";
  std::string scale = "1";
};

// Adds the import command, FILE -o SCENE, to app; the options land in options.
CLI::App* AddImportCommand(CLI::App& app, ImportOptions& options);

// Imports options.input and saves the scene to options.output, then prints what it made to out.
// Answers the exit status: 1, with one line on err and nothing written, when either step fails.
int RunImport(const ImportOptions& options, std::FILE* out = stdout, std::FILE* err = stderr);

// What RunImport prints about the import of path: the counts, one line per node, the animation.
std::string FormatImportSummary(const std::string& path, const ImportReport& report);
