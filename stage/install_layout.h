// Where the stage finds its plug-in modules and its front end: beside itself, both in the build
// tree (stage/, plugin/) and in an installed tree (bin/, lib/sarkel/plugins/, share/sarkel/web/),
// whatever the working directory.
#pragma once

#include <string>

// The folder that holds the running stage binary; empty when the system cannot say.
std::string StageBinaryDir();

// $SARKEL_PLUGIN_DIR when set; else the modules built beside the stage (../plugin); else an
// installed tree's ../lib/sarkel/plugins.
std::string DefaultPluginDir();

// An installed tree's ../share/sarkel/web when it holds a front end; else builtRoot, the front
// end this build tree makes.
std::string DefaultWebRoot(const std::string& builtRoot);
