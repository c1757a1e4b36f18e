// A stand-in for the chat service on 127.0.0.1 (a free port): it keeps the body of every POST
// and answers each with a one-token event stream, closing the connection after it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovra::testing {

// One background thread serves connections one after another and appends to bodies_; the test's
// thread reads them under mutex_.
class LoopbackChatService {
 public:
  LoopbackChatService() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    // The address was bound with port 0, so the system picked a free one; getsockname reads it
    // back.
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last: serve() needs the listening socket.
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down wakes the blocked accept4 with an error, which ends serve();
  // without that the join would hang.
  ~LoopbackChatService() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  LoopbackChatService(const LoopbackChatService&) = delete;
  LoopbackChatService& operator=(const LoopbackChatService&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

  // Waits (a hang guard) for the `count`-th request body; empty when it did not come.
  std::string wait_for_body(size_t count, std::chrono::seconds limit) {
    // Counts from 1 over the service's whole life, and bodies stay stored, so a body that came
    // earlier is returned at once.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return bodies_.size() >= count; });
    return bodies_.size() >= count ? bodies_[count - 1] : std::string();
  }

 private:
  void serve() {
    while (true) {
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string body = read_request_body(connection);
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
          "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n";
      (void)!::write(connection, answer.data(), answer.size());
      ::close(connection);
      // Locked only after the socket work, so a slow client never blocks a waiting test.
      std::lock_guard guard(mutex_);
      bodies_.push_back(std::move(body));
      changed_.notify_all();
    }
  }

  // Reads until headers and body are complete: with 120 header bytes and a Content-Length of 300
  // it returns the last 300 once 420 have arrived. Without a length the body is empty.
  static std::string read_request_body(int connection) {
    std::string data;
    char chunk[8192];
    size_t header_end = std::string::npos;
    size_t length = 0;
    while (true) {
      if (header_end == std::string::npos) {
        // Searches all the data again after each read, since the blank line may be split between
        // two.
        header_end = data.find("\r\n\r\n");
        if (header_end != std::string::npos) {
          header_end += 4;
          for (const char* name : {"Content-Length:", "content-length:"}) {
            auto at = data.find(name);
            // A match past the headers is body text, not a length.
            if (at != std::string::npos && at < header_end)
              length = std::stoul(data.substr(at + std::string(name).size()));
          }
        }
      }
      if (header_end != std::string::npos && data.size() >= header_end + length)
        return data.substr(header_end, length);
      ssize_t n = ::read(connection, chunk, sizeof chunk);
      // The client closed early or the read failed: whatever part of the body came is returned.
      if (n <= 0) return header_end == std::string::npos ? std::string() : data.substr(header_end);
      data.append(chunk, static_cast<size_t>(n));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> bodies_;
};

}  // namespace tovra::testing
