// stage demo: the default scene at work, printed for a new user.
#pragma once

struct DemoOptions {};

// Prints what the demo did; answers the process exit status.
int RunDemo(const DemoOptions& options);
