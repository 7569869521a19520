// `stage serve`: the stage as a local web application. It opens a scene (the rigged default
// scene when none is named), serves the built front end and the scene and screen API on
// 127.0.0.1, prints the URL with the session's token, and runs until Ctrl+C.
#pragma once

#include <string>

#include "stage/default_scene.h"

struct ServeOptions {
  std::string scene;    // a scene file to open; empty for the default scene
  int port = 0;         // 0: any free port
  std::string webRoot;  // the built front end; empty for the one this build made
  int armVertices = kDefaultArmVertices;
};

namespace CLI {
class App;
}
// Adds the `serve` subcommand, whose options land in options.
CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options);
int RunServe(const ServeOptions& options);

// The checks every request passes, apart from the server so they read as one list.
class RequestGuard {
 public:
  RequestGuard(std::string token, int port) : token(std::move(token)), port(port) {}
  // Empty when the request may go on; otherwise the refusal's status and text.
  struct Refusal {
    int status = 0;
    std::string reason;
  };
  Refusal Check(const std::string& host, const std::string* origin, const std::string& queryToken,
                const std::string& headerToken, const std::string& cookieHeader) const;
  std::string CookieName() const;
  const std::string& Token() const { return token; }

 private:
  std::string token;
  int port;
};

// A session token: 32 bytes from the kernel's random source, as 64 hex digits. Empty when no
// real source of randomness can be read.
std::string MakeSessionToken();

// The file under root that url path names, or empty when it names none: a ".." or empty
// segment, a file outside root once links are followed, or anything but a regular file.
std::string ResolveStatic(const std::string& root, const std::string& urlPath);
