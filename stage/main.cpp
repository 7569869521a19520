// stage: the animation host that users run. It builds or opens scenes and runs the plug-in's
// modifiers on them.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "host/debug_output.h"
#include "stage/demo.h"
#include "stage/module_info.h"
#include "stage/plugins.h"
#include "stage/scene_report.h"

int main(int argc, char** argv) {
  CLI::App app{"stage: a small animation host for the Sarkel skin modifier"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Every command with its options");

  std::string pluginDir;
  app.add_option("--plugins", pluginDir,
                 "Folder of plug-in modules to load (default: $SARKEL_PLUGIN_DIR, else the "
                 "modules built beside the stage)");
  bool debugOutput = false;
  app.add_flag("--debug-output", debugOutput, "Write the plug-ins' debugger output to stderr");

  DemoOptions demo;
  CLI::App* demoCmd = app.add_subcommand(
      "demo", "Build the default scene (a bending bone chain), pick its bones, show them at work");
  demoCmd->add_option("--out", demo.out, "Folder for the OBJ frames")->capture_default_str();
  demoCmd->add_option("--save", demo.save, "Also save the rigged, evaluated scene to this file");

  std::string openPath;
  CLI::App* openCmd = app.add_subcommand("open", "Load a scene file and print what it holds");
  openCmd->add_option("PATH", openPath, "The scene file")->required();

  std::string modulePath;
  CLI::App* infoCmd = app.add_subcommand(
      "info",
      "Load a plug-in module as the host does and list its description, version and classes");
  infoCmd->add_option("PATH", modulePath, "The module file, such as Sarkel.dlm")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (debugOutput) SetDebugOutputSink([](const char* text) { std::fputs(text, stderr); });
  if (*infoCmd) return RunInfo(modulePath);

  PluginSet plugins;
  std::string error;
  if (!plugins.Load(pluginDir, error)) {
    std::fprintf(stderr, "stage: %s\n", error.c_str());
    return 1;
  }
  if (*demoCmd) return RunDemo(demo);
  if (*openCmd) return RunOpen(openPath);
  return 0;
}
