// The local HTTP server with a gate in front of its workers. The library reads a request on a
// worker thread with a timeout per read only, so a client that sends its headers a byte at a
// time holds that worker for as long as it likes, and a handful of them stall every other
// client. Here one gate thread waits for every connection's headers instead, with a deadline
// for the whole header; a worker only ever sees a request whose headers are in. Requests that
// carry the session token go to workers of their own, so clients without it, however many and
// however slow, never take a worker from the page.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

class GateStream;
class RequestGate;

struct GateLimits {
  // From a connection's arrival, or the end of its last answer, to the end of its headers.
  std::chrono::milliseconds headerDeadline{5000};
  // From the end of the headers to the end of the body.
  std::chrono::milliseconds bodyDeadline{10000};
  // A connection sending more header bytes than this is answered 431 and closed.
  size_t maxHeaderBytes = 16 * 1024;
  // Connections waiting for their headers; past this the oldest that never showed the token
  // is closed.
  size_t maxWaiting = 512;
  int tokenWorkers = 8;
  int otherWorkers = 2;
  // Requests one connection may make; the library's own default.
  int maxRequestsPerConnection = 100;
};

class GatedServer : public httplib::Server {
 public:
  // token: the session token whose presence in a request's headers earns it a token worker
  // (the request guard checks it in full later).
  explicit GatedServer(std::string token, GateLimits limits = {});
  ~GatedServer() override;

  // listen_after_bind with a backlog the size the system allows: the library's own (5) makes
  // a burst of connections, a browser's or an attacker's, wait a second for each retried SYN.
  bool Listen();

 private:
  friend class RequestGate;
  bool process_and_close_socket(socket_t sock) override;
  // One request off a connection whose headers the gate holds; false when it is to close.
  bool ServeOne(GateStream& stream, bool closeAfter);

  std::unique_ptr<RequestGate> gate;
};
