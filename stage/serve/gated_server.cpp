#include "stage/serve/gated_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until t for poll, never negative.
int MillisUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60000));
}

bool Wait(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int n;
  while ((n = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

// Where a request's headers end in buf, or npos while they have not all come.
size_t HeaderEnd(const std::string& buf) {
  const size_t crlf = buf.find("\r\n\r\n");
  return crlf == std::string::npos ? std::string::npos : crlf + 4;
}

// A short answer for a connection the gate gives up on; the socket is not waited for.
void Answer(int fd, const char* status) {
  const std::string text =
      std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// A connection between requests: the bytes read from it that no request has taken yet.
struct GateConnection {
  int fd = -1;
  std::string buffer;
  Clock::time_point deadline;
  bool tokenSeen = false;
  int served = 0;
  ~GateConnection() {
    if (fd >= 0) ::close(fd);
  }
};

// One request's view of its connection for the library: reads come from the bytes the gate
// read first, then from the socket until the body's deadline; writes wait a bounded time for
// room.
class GateStream : public httplib::Stream {
 public:
  GateStream(GateConnection& c, Clock::time_point readDeadline, std::chrono::milliseconds writeWait)
      : conn(c), deadline(readDeadline), writeMillis(static_cast<int>(writeWait.count())) {}

  bool is_readable() const override {
    return pos < conn.buffer.size() || Wait(conn.fd, POLLIN, MillisUntil(deadline));
  }
  bool is_writable() const override { return Wait(conn.fd, POLLOUT, writeMillis); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos == conn.buffer.size()) {
      conn.buffer.clear();
      pos = 0;
      if (!Wait(conn.fd, POLLIN, MillisUntil(deadline))) return -1;
      char chunk[4096];
      const ssize_t n = ::recv(conn.fd, chunk, sizeof chunk, 0);
      if (n <= 0) return -1;
      conn.buffer.assign(chunk, static_cast<size_t>(n));
    }
    const size_t n = std::min(size, conn.buffer.size() - pos);
    std::memcpy(ptr, conn.buffer.data() + pos, n);
    pos += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!headersSent) {
      // The answer's own "Connection: close" (a refusal that leaves a body unread) ends the
      // connection as the library would.
      sent.append(ptr, std::min(size, size_t{8192}));
      if (sent.find("\r\nConnection: close\r\n") != std::string::npos) closeAsked = true;
      if (sent.find("\r\n\r\n") != std::string::npos || sent.size() > 8192) headersSent = true;
    }
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(conn.fd, ptr + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!Wait(conn.fd, POLLOUT, writeMillis)) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return conn.fd; }

  // What the request left unread goes back to the connection for the next one.
  void KeepLeftover() {
    conn.buffer.erase(0, pos);
    pos = 0;
  }
  bool CloseAsked() const { return closeAsked; }

 private:
  template <class Get>
  void Address(Get get, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (get(conn.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    }
    ip = text;
  }

  GateConnection& conn;
  size_t pos = 0;
  Clock::time_point deadline;
  int writeMillis;
  std::string sent;
  bool headersSent = false;
  bool closeAsked = false;
};

// The gate thread and the two sets of workers.
class RequestGate {
 public:
  RequestGate(GatedServer& s, std::string t, GateLimits l)
      : server(s), token(std::move(t)), limits(l), wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    gateThread = std::thread([this] { GateLoop(); });
    for (int i = 0; i < limits.tokenWorkers; ++i) {
      workers.emplace_back([this] { WorkLoop(tokenQueue); });
    }
    for (int i = 0; i < limits.otherWorkers; ++i) {
      workers.emplace_back([this] { WorkLoop(otherQueue); });
    }
  }
  ~RequestGate() {
    Stop();
    if (wake >= 0) ::close(wake);
  }

  // A new connection from the listener.
  void Admit(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Small answers go out at once; waiting to coalesce them costs a scrubbing browser frames.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<GateConnection>();
    c->fd = fd;
    Hand(std::move(c));
  }

  // Ends every wait: connections not yet served are closed, those being served cut off.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) return;
      stopping = true;
      for (int fd : serving) ::shutdown(fd, SHUT_RDWR);
    }
    Wake();
    tokenQueue.ready.notify_all();
    otherQueue.ready.notify_all();
    if (gateThread.joinable()) gateThread.join();
    for (std::thread& w : workers) w.join();
    workers.clear();
    std::lock_guard<std::mutex> lock(mutex);
    incoming.clear();
    tokenQueue.items.clear();
    otherQueue.items.clear();
  }

 private:
  struct Queue {
    std::deque<std::unique_ptr<GateConnection>> items;
    std::condition_variable ready;
  };

  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  }

  // Gives the gate a connection to wait on for its next request's headers.
  void Hand(std::unique_ptr<GateConnection> c) {
    c->deadline = Clock::now() + limits.headerDeadline;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) return;
      incoming.push_back(std::move(c));
    }
    Wake();
  }

  // Reads what the socket holds, up to the header limit. False when the peer is gone.
  bool Fill(GateConnection& c) {
    char chunk[4096];
    while (c.buffer.size() <= limits.maxHeaderBytes) {
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        c.buffer.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  // A connection whose headers are in goes to a worker; true when it left the gate.
  bool Route(std::unique_ptr<GateConnection>& c) {
    const size_t end = HeaderEnd(c->buffer);
    if (end == std::string::npos) return false;
    // Only a request that knows the token can name it; the guard checks it properly later.
    const bool named = !token.empty() &&
                       std::string_view(c->buffer).substr(0, end).find(token) != std::string::npos;
    c->tokenSeen = c->tokenSeen || named;
    Queue& q = named ? tokenQueue : otherQueue;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!named && q.items.size() >= limits.maxWaiting) {
        c.reset();
        return true;
      }
      q.items.push_back(std::move(c));
    }
    q.ready.notify_one();
    return true;
  }

  void GateLoop() {
    std::list<std::unique_ptr<GateConnection>> waiting;
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return;
        for (auto& c : incoming) waiting.push_back(std::move(c));
        incoming.clear();
      }
      // A connection handed back may hold its next request already.
      for (auto it = waiting.begin(); it != waiting.end();) {
        it = Route(*it) ? waiting.erase(it) : std::next(it);
      }
      while (waiting.size() > limits.maxWaiting) {
        auto victim = std::find_if(waiting.begin(), waiting.end(),
                                   [](const auto& c) { return !c->tokenSeen; });
        waiting.erase(victim != waiting.end() ? victim : waiting.begin());
      }
      fds.assign(1, pollfd{wake, POLLIN, 0});
      Clock::time_point next = Clock::now() + std::chrono::seconds(1);
      for (const auto& c : waiting) {
        fds.push_back(pollfd{c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
      if (::poll(fds.data(), fds.size(), MillisUntil(next)) < 0 && errno != EINTR) return;
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wake, &count, sizeof count);
      const Clock::time_point now = Clock::now();
      size_t k = 1;
      for (auto it = waiting.begin(); it != waiting.end(); ++k) {
        GateConnection& c = **it;
        bool drop = false;
        if (fds[k].revents != 0) {
          drop = !Fill(c);
          if (!drop && HeaderEnd(c.buffer) == std::string::npos &&
              c.buffer.size() > limits.maxHeaderBytes) {
            Answer(c.fd, "431 Request Header Fields Too Large");
            drop = true;
          }
        }
        if (!drop && HeaderEnd(c.buffer) == std::string::npos && now >= c.deadline) {
          // An idle kept connection just closes; one half-way through its headers hears why.
          if (!c.buffer.empty()) Answer(c.fd, "408 Request Timeout");
          drop = true;
        }
        if (drop) {
          it = waiting.erase(it);
        } else {
          it = Route(*it) ? waiting.erase(it) : std::next(it);
        }
      }
    }
  }

  void WorkLoop(Queue& q) {
    for (;;) {
      std::unique_ptr<GateConnection> c;
      {
        std::unique_lock<std::mutex> lock(mutex);
        q.ready.wait(lock, [&] { return stopping || !q.items.empty(); });
        if (stopping) return;
        c = std::move(q.items.front());
        q.items.pop_front();
        serving.insert(c->fd);
      }
      // Without the token a connection gets one answer (a refusal); with it, it is kept.
      const bool last = !c->tokenSeen || c->served + 1 >= limits.maxRequestsPerConnection;
      GateStream stream(*c, Clock::now() + limits.bodyDeadline, limits.bodyDeadline);
      const bool keep = server.ServeOne(stream, last) && !last && !stream.CloseAsked();
      stream.KeepLeftover();
      ++c->served;
      {
        std::lock_guard<std::mutex> lock(mutex);
        serving.erase(c->fd);
      }
      if (keep) Hand(std::move(c));
    }
  }

  GatedServer& server;
  const std::string token;
  const GateLimits limits;
  const int wake;
  std::mutex mutex;
  bool stopping = false;
  std::vector<std::unique_ptr<GateConnection>> incoming;
  std::set<int> serving;
  Queue tokenQueue, otherQueue;
  std::thread gateThread;
  std::vector<std::thread> workers;
};

namespace {

// The listener's task queue: each accepted socket goes straight to the gate, which never
// blocks; stopping the listener stops the gate and its workers.
class GateQueue : public httplib::TaskQueue {
 public:
  explicit GateQueue(RequestGate& g) : gate(g) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { gate.Stop(); }

 private:
  RequestGate& gate;
};

}  // namespace

GatedServer::GatedServer(std::string token, GateLimits limits)
    : gate(std::make_unique<RequestGate>(*this, std::move(token), limits)) {
  new_task_queue = [this] { return new GateQueue(*gate); };
}

GatedServer::~GatedServer() { gate->Stop(); }

bool GatedServer::Listen() {
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
  return listen_after_bind();
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  gate->Admit(sock);
  return true;
}

bool GatedServer::ServeOne(GateStream& stream, bool closeAfter) {
  bool closed = false;
  return process_request(stream, closeAfter, closed, nullptr) && !closed;
}
