// stage: the animation host that users run. It builds or opens scenes and runs the plug-in's
// modifiers on them.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "host/debug_output.h"
#include "stage/demo.h"
#include "stage/eval_command.h"
#include "stage/import_command.h"
#include "stage/module_info.h"
#include "stage/plugins.h"
#include "stage/rig_command.h"
#include "stage/scene_report.h"
#include "stage/serve/server.h"
#include "stage/skin_command.h"

// Binds the options to locals, parses, then runs the one command given and returns its status.
// CLI11 writes through references to these locals, so they must outlive the parse.
int main(int argc, char** argv) {
  CLI::App app{"stage: a small animation host for the Sarkel skin modifier"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Every command with its options");

  std::string pluginDir;
  // Stays empty when the option is not given; PluginSet::Load turns that into the default folder.
  app.add_option("--plugins", pluginDir,
                 "Folder of plug-in modules to load (default: $SARKEL_PLUGIN_DIR, else the "
                 "modules built beside the stage)");
  bool debugOutput = false;
  app.add_flag("--debug-output", debugOutput, "Write the plug-ins' debugger output to stderr");

  DemoOptions demo;
  CLI::App* demoCmd = app.add_subcommand(
      "demo",
      "Rig the default scene (a capsule arm on a bending bone chain), evaluate frames 0 to 100 and "
      "write them as OBJ files and a glTF file");
  // The default shown in the help is the value demo.out holds at this point, so it must be set
  // before this line.
  demoCmd->add_option("--out", demo.out, "Folder for the OBJ frames and the glTF file")
      ->capture_default_str();
  demoCmd->add_option("--save", demo.save, "Also save the rigged, evaluated scene to this file");
  // Both ends are allowed: 100 and 2000000 pass, while 99 is a parse error and ends with status 1.
  demoCmd->add_option("--arm-vertices", demo.armVertices,
                      "Vertices of the arm, for speed measurements")
      ->check(CLI::Range(100, 2000000))
      ->capture_default_str();

  std::string openPath;
  CLI::App* openCmd = app.add_subcommand("open", "Load a scene file and print what it holds");
  openCmd->add_option("PATH", openPath, "The scene file")->required();

  std::string modulePath;
  CLI::App* infoCmd = app.add_subcommand(
      "info",
      "Load a plug-in module as the host does and list its description, version and classes");
  infoCmd->add_option("PATH", modulePath, "The module file, such as Sarkel.dlm")->required();

  RigOptions rigOptions;
  CLI::App* rigCmd = AddRigCommand(app, rigOptions);
  EvalOptions evalOptions;
  CLI::App* evalCmd = AddEvalCommand(app, evalOptions);
  SkinOptions skinOptions;
  CLI::App* skinCmd = AddSkinCommand(app, skinOptions);

  ImportOptions importOptions;
  CLI::App* importCmd = AddImportCommand(app, importOptions);

  ServeOptions serveOptions;
  CLI::App* serveCmd = AddServeCommand(app, serveOptions);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is not a fault; anything else is one line and status 1, like every other fault.
    if (e.get_exit_code() == 0) return app.exit(e);
    // Commands already recognised become part of the prefix: a bad option of demo is reported as
    // "stage demo: ...", a missing command as "stage: ...".
    std::string who = "stage";
    for (const CLI::App* sub : app.get_subcommands()) who += " " + sub->get_name();
    std::fprintf(stderr, "%s: %s\n", who.c_str(), e.what());
    return 1;
  }
  // Set before any module is loaded, so what a plug-in writes while loading is shown too.
  if (debugOutput) SetDebugOutputSink([](const char* text) { std::fputs(text, stderr); });
  // A command tests true when it was given. This one runs before the plug-in folder is loaded, so
  // a missing folder or a module there that fails to load does not stop it.
  if (*infoCmd) return RunInfo(modulePath);
  // Import reads a model and writes a scene of host classes only: no plug-in is needed.
  if (*importCmd) return RunImport(importOptions);

  // Lives in main so that the modules stay loaded until the chosen command has returned and its
  // own locals are gone.
  PluginSet plugins;
  std::string error;
  if (!plugins.Load(pluginDir, error)) {
    std::fprintf(stderr, "stage: %s\n", error.c_str());
    return 1;
  }
  if (*demoCmd) return RunDemo(demo);
  if (*openCmd) return RunOpen(openPath);
  if (*rigCmd) return RunRig(rigOptions);
  if (*evalCmd) return RunEval(evalOptions);
  if (*skinCmd) return RunSkin(skinOptions);
  if (*serveCmd) return RunServe(serveOptions);
  return 0;
}
