// LoopbackServer: a small HTTP/1.1 server on 127.0.0.1 for the engine's tests. Each request
// (headers and Content-Length body) is handed to the responder with the connection's socket, on
// a thread per connection. Thread-safe.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra::engine::test_support {

// A loopback HTTP/1.1 server: each request is handed to `respond` with the connection's socket.
class LoopbackServer {
 public:
  using Responder = std::function<void(int fd, const std::string& request)>;
  explicit LoopbackServer(Responder respond) : respond_(std::move(respond)) {
    // The port is left at 0, so the system picks a free one and getsockname reads it back for
    // url(). Tests running side by side therefore do not compete for a fixed port.
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started in the body, once every member exists: accept_loop uses the mutex and the vectors,
    // which are declared after acceptor_.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // Shutting the listener down wakes the blocked accept, which ends accept_loop. After this join
    // no connection or handler can be added.
    acceptor_.join();
    std::lock_guard lock(mutex_);
    // Makes a blocked recv return, so the handlers can finish. The sockets are closed only after
    // the joins, so no handler can use a number that has been given out again. Handlers never take
    // mutex_, so joining under it cannot deadlock.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    for (auto& thread : handlers_) thread.join();
    for (int fd : connections_) ::close(fd);
  }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Counts connections, while requests() counts complete requests: two requests on one kept-open
  // connection give 1 and 2.
  int accepted() const { return accepted_; }
  int requests() const { return requests_; }

 private:
  void accept_loop() {
    while (true) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      ++accepted_;
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
      handlers_.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string buffer;
    char chunk[4096];
    while (true) {
      const std::size_t header_end = buffer.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        std::size_t body_length = 0;
        if (auto at = buffer.find("Content-Length: "); at != std::string::npos && at < header_end)
          body_length = std::stoul(buffer.substr(at + 16));
        // For "Content-Length: 5" the request ends 4 + 5 bytes after header_end. A shorter buffer
        // goes on to recv.
        if (buffer.size() >= header_end + 4 + body_length) {
          const std::string request = buffer.substr(0, header_end + 4 + body_length);
          buffer.erase(0, request.size());
          ++requests_;
          respond_(fd, request);
          // Bytes of a following request may already be in the buffer, so it is searched again
          // before the next recv, which could otherwise wait for nothing.
          continue;
        }
      }
      const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
      if (count <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(count));
    }
  }

  Responder respond_;
  int listener_;
  std::uint16_t port_;
  std::atomic<int> accepted_{0}, requests_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> handlers_;
};

inline void send_all(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    // send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an error return
    // instead of a SIGPIPE that would end the test process.
    const ssize_t count = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (count <= 0) return;
    at += static_cast<std::size_t>(count);
  }
}

}  // namespace tovra::engine::test_support
