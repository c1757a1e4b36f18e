// Answer chunks per second from a loopback server through the engine (HttpClient, line buffer,
// record parsing, StreamChunk JSON) into a channel that discards them, against a bare socket
// loop reading the same bytes from the same server in the same run. Prints "figure value goal".
//   bench_stream [CHUNKS] [ROUNDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "engine/ask_model.h"

namespace {

using namespace tovra;
using Clock = std::chrono::steady_clock;

// Counts the calling thread alone, so serve() has to call it on its own thread to measure the
// server.
double thread_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Sums the CPU time of all threads in the process, the server's included; callers subtract that
// share.
double process_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE; on an error the rest is dropped without a report.
void send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::send(fd, data, size, MSG_NOSIGNAL);
    if (count <= 0) return;
    data += count, size -= static_cast<std::size_t>(count);
  }
}

// Answers every connection with one chunked SSE answer, each event its own write, as a model
// service streams tokens; then closes. Records the CPU time it spent.
class StreamServer {
 public:
  explicit StreamServer(int chunks) {
    for (int i = 0; i < chunks; ++i) {
      const std::string event =
          "data: {\"id\":\"gen-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
          "\"delta\":{\"content\":\"tok" +
          std::to_string(i % 10) + " \"}}]}\n\n";
      char size_line[16];
      // The chunk size is hexadecimal and covers the event alone, not the CRLF after it. The
      // single digit from i % 10 keeps these events at 107 bytes, so the size line reads 6b.
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", event.size());
      writes_.push_back(size_line + event + "\r\n");
    }
    writes_.push_back("16\r\ndata: [DONE]\n\n\r\n0\r\n\r\n");
    // Chunk framing counts too, since bare_socket compares this sum with raw bytes off the socket.
    for (const auto& write : writes_) bytes_ += write.size();
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    // The port was left at zero, so the system picks a free one; getsockname fetches it for the
    // clients.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last: serve() reads writes_ and listener_, which must be complete by then.
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown makes a blocked accept in serve() fail, which ends its loop and lets the join
  // return. The strings in writes_ must outlive the thread, hence the join here.
  ~StreamServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::size_t body_bytes() const { return bytes_; }
  double cpu_seconds() const { return cpu_.load(); }

 private:
  void serve() {
    while (true) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const double start = thread_cpu_seconds();
      // Without TCP_NODELAY the kernel could hold small events back and merge them, and they would
      // no longer leave one by one.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string request;
      char buffer[65536];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<std::size_t>(count));
      }
      // The body (Content-Length) is read up to its length, then ignored.
      std::size_t need = 0;
      if (auto at = request.find("Content-Length: "); at != std::string::npos)
        need = std::stoul(request.substr(at + 16));
      // Body bytes that came with the head count already: when the bare client's two-byte body
      // arrives in one piece with it, have and need are both 2 and the loop is skipped.
      std::size_t have = request.size() - (request.find("\r\n\r\n") + 4);
      while (have < need) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        have += static_cast<std::size_t>(count);
      }
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
          "Connection: close\r\n\r\n";
      send_all(fd, head.data(), head.size());
      for (const auto& write : writes_) send_all(fd, write.data(), write.size());
      ::shutdown(fd, SHUT_WR);
      // Reads until the client closes its end, so the CPU time below is added only after that;
      // callers therefore pause before reading it.
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(fd);
      // Only this thread writes cpu_, so a separate load and store lose no update.
      cpu_ = cpu_.load() + thread_cpu_seconds() - start;
    }
  }

  std::vector<std::string> writes_;
  std::size_t bytes_ = 0;
  int listener_;
  std::uint16_t port_;
  std::atomic<double> cpu_{0};
  std::thread thread_;
};

struct DiscardChannel : host::Channel {
  std::size_t messages = 0;
  bool send(const Json& message) override {
    messages += !message.is_null();
    return true;
  }
};

struct Run {
  double seconds;
  double client_cpu_seconds;  // this process minus the server thread
};

// Generation state and history are new for each call, so no run starts with an earlier one's
// conversation; the HTTP client is shared between runs.
Run through_engine(StreamServer& server, engine::HttpClient& client, std::size_t expect) {
  engine::GenerationState generation;
  engine::ConversationHistory history;
  const engine::SystemPrompt prompt{"S"};
  const engine::ModelConfig models{"m", {"m"}};
  engine::BackendConfig backend("http://127.0.0.1:" + std::to_string(server.port()) + "/v1",
                                std::string("sk"), engine::BackendKind::OpenAICompatible);
  engine::EngineState state{client, generation, history, prompt, models, backend, {}};
  DiscardChannel channel;
  const double server_cpu = server.cpu_seconds(), cpu = process_cpu_seconds();
  const auto start = Clock::now();
  if (!engine::ask_model({"hi", std::nullopt, std::nullopt, false}, channel, state)) std::abort();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The server thread finishes its accounting once the connection is gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Client and server share one process, so the server's part is taken out: 0.9 s for the process
  // and 0.5 s for the server leave 0.4 s for the engine.
  const double client_cpu = (process_cpu_seconds() - cpu) - (server.cpu_seconds() - server_cpu);
  if (channel.messages != expect) {
    std::fprintf(stderr, "engine delivered %zu messages, expected %zu\n", channel.messages, expect);
    std::exit(1);
  }
  return {seconds, client_cpu};
}

// The baseline: the same answer is received and its bytes counted, but nothing is parsed. The
// timing covers connect and close as well.
Run bare_socket(StreamServer& server) {
  const double server_cpu = server.cpu_seconds(), cpu = process_cpu_seconds();
  const auto start = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.port());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  const std::string request =
      "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Length: 2\r\n\r\n{}";
  send_all(fd, request.data(), request.size());
  char buffer[16384];
  std::size_t total = 0;
  while (true) {
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) break;
    total += static_cast<std::size_t>(count);
  }
  ::close(fd);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double client_cpu = (process_cpu_seconds() - cpu) - (server.cpu_seconds() - server_cpu);
  // The total also holds the response head, so a complete answer exceeds body_bytes(); anything
  // smaller was cut short.
  if (total < server.body_bytes()) std::abort();
  return {seconds, client_cpu};
}

}  // namespace

int main(int argc, char** argv) {
  const int chunks = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  StreamServer server(chunks);
  engine::HttpClient client(engine::ProxySettings{});
  // Expects one message per token event plus one more; through_engine exits the program on any
  // other count.
  through_engine(server, client, chunks + 1);  // warm-up
  bare_socket(server);
  std::vector<double> ratios, engine_rates, bare_rates, cpu_per_chunk;
  for (int round = 0; round < rounds; ++round) {
    // Alternate the order so that neither side always runs on a warmer machine.
    Run engine_run, bare_run;
    if (round % 2 == 0) {
      engine_run = through_engine(server, client, chunks + 1);
      bare_run = bare_socket(server);
    } else {
      bare_run = bare_socket(server);
      engine_run = through_engine(server, client, chunks + 1);
    }
    engine_rates.push_back(chunks / engine_run.seconds);
    bare_rates.push_back(chunks / bare_run.seconds);
    // Equals engine rate over bare rate: 1.0 s bare against 1.25 s through the engine gives 0.80,
    // under the 0.90 goal. Pairing the runs of one round limits the effect of drift between
    // rounds.
    ratios.push_back(bare_run.seconds / engine_run.seconds);
    cpu_per_chunk.push_back(engine_run.client_cpu_seconds * 1e6 / chunks);
  }
  // Takes a copy, so sorting leaves the caller's vector in order. Five rounds give index 2, the
  // middle; an even count gives the upper of the two middle values.
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::printf("chunks_per_second_ratio %.3f >=0.90\n", median(ratios));
  std::printf("engine_chunks_per_second %.0f report\n", median(engine_rates));
  std::printf("bare_socket_chunks_per_second %.0f report\n", median(bare_rates));
  std::printf("engine_cpu_us_per_chunk %.3f report\n", median(cpu_per_chunk));
  return 0;
}
