// stage: the animation host that users run. It builds or opens scenes and runs the plug-in's
// modifiers on them.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "stage/demo.h"

int main(int argc, char** argv) {
  CLI::App app{"stage: a small animation host for the Sarkel skin modifier"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Every command with its options");

  DemoOptions demo;
  CLI::App* demoCmd = app.add_subcommand(
      "demo", "Build the default scene (a bending bone chain), pick its bones, show them at work");
  demoCmd->add_option("--out", demo.out, "Folder for the OBJ frames")->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (*demoCmd) return RunDemo(demo);
  return 0;
}
