// Feeds requests to `stage serve`'s request handling: the guard, every route with its JSON
// body, and input events through the window layer, on the default scene rigged with the
// plug-in compiled in. Every request must be answered with a status the route gives, never
// 500 (an exception a route let out) or a crash, and the stage must stay usable.
//
// An input is a list of requests separated by the byte 0x1E, each "METHOD /path" on its first
// line and the JSON body after it; the harness adds the Host, the token and the length. In a
// body "$W0" to "$W99" stand for the handles of the screen's windows in order (as the screen
// lists them when that request is served). An input that starts with "RAW\n" is sent as it is,
// guard and all. Routes under /api/file are refused here: fuzzed paths must not write the machine's
// files. SERVE_FUZZ_TRACE=1 prints each input's statuses, to check what a seed reaches.
#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/classdesc.h"
#include "host/module_exports.h"
#include "host/module_resources.h"
#include "host/win.h"
#include "host/window/screen.h"
#include "plugin/module.h"
#include "stage/serve/api.h"
#include "stage/serve/server.h"
#include "stage/serve/session.h"
#include "stage/serve/ui_thread.h"

namespace {

constexpr int kPort = 8000;
const std::string kToken(64, 'f');

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// One connection's bytes in memory; the statuses of the answers written to it.
class MemoryStream : public httplib::Stream {
 public:
  explicit MemoryStream(std::string in) : input(std::move(in)) {}
  bool is_readable() const override { return pos < input.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, input.size() - pos);
    if (n == 0) return -1;
    std::memcpy(ptr, input.data() + pos, n);
    pos += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    const std::string_view s(ptr, size);
    if (s.rfind("HTTP/1.1 ", 0) == 0 && size >= 12) statuses.push_back(std::atoi(ptr + 9));
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = kPort;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  bool Done() const { return pos >= input.size(); }

  std::vector<int> statuses;

 private:
  std::string input;
  size_t pos = 0;
};

class FuzzServer : public httplib::Server {
 public:
  // Answers the requests of stream one after the other, as a kept connection would.
  void Serve(MemoryStream& stream) {
    while (!stream.Done()) {
      bool closed = false;
      if (!process_request(stream, false, closed, nullptr) || closed) return;
    }
  }
};

struct Stage {
  UIThread ui;
  std::thread uiThread;
  RequestGuard guard{kToken, kPort};
  // Made afresh for every input, so node ids and window handles start over.
  std::unique_ptr<ServeSession> session;
  std::unique_ptr<FuzzServer> server;

  Stage() {
    uiThread = std::thread([this] { ui.Run(); });
    Reset();
  }

  // Every input starts from the same place: no dialog or menu open, the stage's windows gone,
  // a new session on the default scene and a server for it.
  void Reset() {
    for (int round = 0; round < 20; ++round) {
      const bool busy = *ui.Call([] {
        const ScreenSnapshot s = DescribeScreen();
        if (s.popupMenu) {
          InputEvent e;
          e.kind = InputKind::kKey;
          e.window = s.popupMenu->owner;
          e.key = VK_ESCAPE;
          ApplyInput(e);
          return true;
        }
        if (s.modal != 0) {
          EndDialog(reinterpret_cast<HWND>(static_cast<uintptr_t>(s.modal)), IDCANCEL);
          return true;
        }
        return false;
      });
      if (!busy) break;
    }
    ui.Call([this] {
      CloseApi();
      server.reset();
      session.reset();
      session = std::make_unique<ServeSession>(100);
      std::string error;
      if (!session->OpenDefault(error)) Fault("the default scene does not open", error);
      return 0;
    });
    server = std::make_unique<FuzzServer>();
    server->set_payload_max_length(64 * 1024);
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      std::string origin = req.get_header_value("Origin");
      RequestGuard::Refusal r =
          guard.Check(req.get_header_value("Host"), req.has_header("Origin") ? &origin : nullptr,
                      req.get_param_value("token"), req.get_header_value("X-Sarkel-Token"),
                      req.get_header_value("Cookie"));
      if (r.status == 0 && req.path.rfind("/api/file", 0) == 0) r = {403, "not while fuzzing"};
      if (r.status == 0) return httplib::Server::HandlerResponse::Unhandled;
      res.status = r.status;
      res.set_content("{}", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    });
    server->set_exception_handler(
        [](const httplib::Request& req, httplib::Response&, std::exception_ptr) {
          Fault("a route let an exception out", req.method + " " + req.path + " " + req.body);
        });
    RegisterApi(*server, ui, *session);
  }

  // Answers wire and checks the statuses.
  void Serve(const std::string& wire) {
    static const bool trace = std::getenv("SERVE_FUZZ_TRACE") != nullptr;
    MemoryStream stream(wire);
    server->Serve(stream);
    for (int status : stream.statuses) {
      if (trace) std::fprintf(stderr, "%d ", status);
      if (status >= 500 && status != 503) Fault("an answer of status", std::to_string(status));
    }
  }

  // "$W0".."$W99" in body: the handles of the screen's windows, in the screen's order.
  std::string WithHandles(std::string body) {
    if (body.find("$W") == std::string::npos) return body;
    const std::vector<uint64_t> handles = *ui.Call([] {
      std::vector<uint64_t> h;
      for (const WindowInfo& w : DescribeScreen().windows) h.push_back(w.handle);
      return h;
    });
    for (size_t at; (at = body.find("$W")) != std::string::npos;) {
      size_t end = at + 2, k = 0;
      while (end < body.size() && end < at + 4 && body[end] >= '0' && body[end] <= '9') {
        k = k * 10 + static_cast<size_t>(body[end++] - '0');
      }
      const std::string h = handles.empty() ? "0" : std::to_string(handles[k % handles.size()]);
      body.replace(at, end - at, h);
    }
    return body;
  }

  std::string Request(const std::string& record) {
    const size_t eol = record.find('\n');
    std::string line = record.substr(0, eol);
    std::string body = eol == std::string::npos ? "" : WithHandles(record.substr(eol + 1));
    const size_t space = line.find(' ');
    std::string method = space == std::string::npos ? "GET" : line.substr(0, space);
    std::string path = space == std::string::npos ? line : line.substr(space + 1);
    if (path.empty() || path[0] != '/') path = "/" + path;
    for (char c : method + path) {
      if (c == '\r' || c == '\n' || c == ' ') return "";
    }
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(kPort) +
           "\r\nX-Sarkel-Token: " + kToken +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
};

Stage* stage = nullptr;

}  // namespace

// The plug-in is linked in, so it is set up as loading its module would.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr);
  for (int i = 0; i < LibNumberClasses(); ++i) {
    ClassDesc* d = LibClassDesc(i);
    if (d == nullptr || !RegisterClassDesc(d)) Fault("a plug-in class does not register", "");
  }
  stage = new Stage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.rfind("RAW\n", 0) == 0) {
    stage->Serve(input.substr(4));
  } else {
    // One request at a time, so that window handles are those of the screen it meets.
    for (size_t begin = 0; begin <= input.size();) {
      size_t end = input.find('\x1e', begin);
      if (end == std::string::npos) end = input.size();
      stage->Serve(stage->Request(input.substr(begin, end - begin)));
      begin = end + 1;
    }
  }
  // Still usable: the scene answers.
  MemoryStream check(stage->Request("GET /api/scene"));
  stage->server->Serve(check);
  if (check.statuses != std::vector<int>{200}) Fault("the scene route no longer answers", "");
  if (std::getenv("SERVE_FUZZ_TRACE") != nullptr) std::fprintf(stderr, "\n");
  stage->Reset();
  return 0;
}
