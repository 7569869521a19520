#include "stage/serve/server.h"

#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "stage/install_layout.h"
#include "stage/json_text.h"
#include "stage/serve/api.h"
#include "stage/serve/gated_server.h"
#include "stage/serve/http_body.h"
#include "stage/serve/session.h"
#include "stage/serve/ui_thread.h"

#ifndef SARKEL_WEB_ROOT
#define SARKEL_WEB_ROOT "web/dist"
#endif

namespace fs = std::filesystem;

namespace {

// Requests larger than this are refused before they are read: scene edits are small, and a
// scene file travels by path, never by body.
constexpr size_t kMaxBody = 64 * 1024;

bool SameText(const std::string& a, const std::string& b) {
  // Constant time in the token's length, so timing tells nothing about a guess.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) part = part.substr(first);
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 &&
        part[name.size()] == '=') {
      return part.substr(name.size() + 1);
    }
    pos = end + 1;
  }
  return "";
}

const char* ContentType(const fs::path& p) {
  std::string ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

// The gzip file the build wrote beside file, when there is one as new as file; else empty.
std::string Precompressed(const std::string& root, const std::string& file) {
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return "";
  std::string rel = fs::relative(file, base, ec).generic_string();
  if (ec || rel.empty()) return "";
  std::string gz = ResolveStatic(root, "/" + rel + ".gz");
  if (gz.empty()) return "";
  auto gzTime = fs::last_write_time(gz, ec);
  if (ec) return "";
  auto fileTime = fs::last_write_time(file, ec);
  return !ec && gzTime >= fileTime ? gz : "";
}

// Built files under assets/ carry a hash of their content in their name: they never change,
// so the browser keeps them. Everything else is checked on every load.
std::string CacheControl(const std::string& root, const std::string& file) {
  std::error_code ec;
  fs::path assets = fs::canonical(fs::path(root) / "assets", ec);
  if (ec) return "no-cache";
  std::string a = assets.string() + "/";
  if (file.compare(0, a.size(), a) == 0) return "private, max-age=31536000, immutable";
  return "no-cache";
}

void Refuse(httplib::Response& res, int status, const std::string& reason) {
  res.status = status;
  nlohmann::json body = {{"error", reason}};
  SetPlainBody(res, JsonText(body), "application/json");
}

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  char byte = 1;
  // Nothing to do when the write fails: a stop is already on its way.
  [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &byte, 1);
}

}  // namespace

std::string MakeSessionToken() {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st {};
  // Only the kernel's own device will do: a plain file or a stand-in at that path is refused.
  bool real = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
              minor(st.st_rdev) == 9;
  unsigned char bytes[32];
  size_t got = 0;
  while (real && got < sizeof bytes) {
    ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!real || got != sizeof bytes) return "";
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string RequestGuard::CookieName() const { return "sarkel_token_" + std::to_string(port); }

RequestGuard::Refusal RequestGuard::Check(const std::string& host, const std::string* origin,
                                          const std::string& queryToken,
                                          const std::string& headerToken,
                                          const std::string& cookieHeader) const {
  // A page on another site may reach 127.0.0.1 through a name it controls; the Host header
  // gives that away.
  std::string p = std::to_string(port);
  if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
    return {403, "refused: the Host header must be 127.0.0.1:" + p + " or localhost:" + p};
  }
  if (origin != nullptr && *origin != "http://" + host) {
    return {403, "refused: the request comes from another origin"};
  }
  std::string cookie = CookieValue(cookieHeader, CookieName());
  bool ok = (!queryToken.empty() && SameText(queryToken, token)) ||
            (!headerToken.empty() && SameText(headerToken, token)) ||
            (!cookie.empty() && SameText(cookie, token));
  if (!ok)
    return {401, "refused: a valid session token is needed (open the URL the stage printed)"};
  return {};
}

std::string ResolveStatic(const std::string& root, const std::string& urlPath) {
  if (urlPath.empty() || urlPath[0] != '/') return "";
  std::string rel = urlPath.substr(1);
  if (rel.empty()) rel = "index.html";
  if (rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos) return "";
  std::stringstream parts(rel);
  std::string seg;
  while (std::getline(parts, seg, '/')) {
    if (seg.empty() || seg == "." || seg == "..") return "";
  }
  if (rel.back() == '/') return "";
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return "";
  // canonical follows every link, so a link that points out of the root lands outside it.
  fs::path file = fs::canonical(base / rel, ec);
  if (ec || !fs::is_regular_file(file, ec)) return "";
  std::string b = base.string() + "/";
  std::string f = file.string();
  if (f.compare(0, b.size(), b) != 0) return "";
  return f;
}

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options) {
  CLI::App* cmd = app.add_subcommand(
      "serve", "Open a scene (the rigged default scene when none is named) in the browser");
  cmd->add_option("SCENE", options.scene, "A scene file to open");
  cmd->add_option("--port", options.port, "The port on 127.0.0.1 (default: a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--web-root", options.webRoot,
                  "The built front end (default: share/sarkel/web beside an installed stage, "
                  "else " SARKEL_WEB_ROOT ")");
  cmd->add_option("--arm-vertices", options.armVertices,
                  "Vertices of the default scene's arm, for speed measurements")
      ->check(CLI::Range(100, 2000000))
      ->capture_default_str();
  return cmd;
}

int RunServe(const ServeOptions& options) {
  std::string token = MakeSessionToken();
  if (token.empty()) {
    std::fprintf(stderr, "stage serve: cannot read /dev/urandom for the session token\n");
    return 1;
  }
  std::string webRoot = options.webRoot.empty() ? DefaultWebRoot(SARKEL_WEB_ROOT) : options.webRoot;
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(webRoot) / "index.html", ec)) {
    std::fprintf(stderr,
                 "stage serve: no front end in %s (build it: cd web && npm ci && npm run build, "
                 "or name one with --web-root)\n",
                 webRoot.c_str());
    return 1;
  }

  UIThread ui;
  ServeSession session(options.armVertices);
  std::string error;
  bool opened =
      options.scene.empty() ? session.OpenDefault(error) : session.Open(options.scene, error);
  if (!opened) {
    std::fprintf(stderr, "stage serve: %s\n", error.c_str());
    return 1;
  }

  // Ctrl+C and SIGTERM may reach any thread (the worker pool's too); the handler only writes
  // to a pipe, and one thread reading it stops the server and the UI loop.
  if (pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Slow clients wait at the gate, never on a worker the page needs.
  GatedServer server(token);
  server.set_address_family(AF_INET);
  // Small answers go out at once; waiting to coalesce them costs a scrubbing browser frames.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(kMaxBody);
  int port = options.port;
  bool bound = port == 0 ? (port = server.bind_to_any_port("127.0.0.1")) > 0
                         : server.bind_to_port("127.0.0.1", port);
  if (!bound) {
    std::fprintf(stderr, "stage serve: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  RequestGuard guard(token, port);

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    std::string origin = req.get_header_value("Origin");
    RequestGuard::Refusal r =
        guard.Check(req.get_header_value("Host"), req.has_header("Origin") ? &origin : nullptr,
                    req.get_param_value("token"), req.get_header_value("X-Sarkel-Token"),
                    req.get_header_value("Cookie"));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    if (r.status != 0) {
      Refuse(res, r.status, r.reason);
      // The body is left unread, so the connection cannot carry another request.
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A chunked body has no length to check before it is read, and the library reads it
    // without a limit: only bodies of a stated length are taken.
    if (req.has_header("Transfer-Encoding")) {
      Refuse(res, 411, "refused: send the body with a Content-Length");
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500, "the stage failed to answer this request");
      });

  RegisterApi(server, ui, session);

  server.Get(R"(/(?!api/).*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string file = ResolveStatic(webRoot, req.path);
    if (file.empty()) {
      Refuse(res, 404, "no such file in the front end");
      return;
    }
    // The build writes NAME.gz beside each file worth compressing; it is sent as it is.
    std::string gz;
    if (AcceptsGzip(req.get_header_value("Accept-Encoding"))) gz = Precompressed(webRoot, file);
    std::ifstream in(gz.empty() ? file : gz, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (req.has_param("token")) {
      // The first page load brings the token in the URL; later requests carry the cookie.
      res.set_header("Set-Cookie",
                     guard.CookieName() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data: blob:; style-src 'self' "
                   "'unsafe-inline'; frame-ancestors 'none'");
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", CacheControl(webRoot, file));
    res.set_header("Vary", "Accept-Encoding");
    if (!gz.empty()) res.set_header("Content-Encoding", "gzip");
    SetPlainBody(res, std::move(body), ContentType(file));
  });

  std::atomic<bool> listening{true};
  std::thread signals([&] {
    char byte = 0;
    while (::read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // A stop before the listener runs finds nothing to stop, and the listener would then wait
    // for connections for ever.
    while (listening && !server.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    ui.Quit();
  });
  std::thread listener([&] {
    server.Listen();
    listening = false;
  });

  std::printf("stage serve: %s on 127.0.0.1:%d (Ctrl+C stops)\n",
              session.Path().empty() ? "the default scene" : session.Path().c_str(), port);
  std::printf("http://127.0.0.1:%d/?token=%s\n", port, token.c_str());
  std::fflush(stdout);

  ui.Run();
  CloseApi();
  listener.join();
  signals.join();
  std::printf("stage serve: stopped\n");
  return 0;
}
