#pragma once
// A web server for tests: TLS on 127.0.0.1 (a port of its own) in a thread, with a CA and a leaf made
// for each run (the leaf names the site, "www." + the site and 127.0.0.1), routes scripted by the
// test and a log of the requests. It never touches the network beyond loopback.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/http_client.hpp"

namespace tumbleden::testing {

struct Route {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::size_t filler = 0;                  // this many more bytes of "x" after the body, made as sent
  bool chunked = false;                    // sent in chunks, no length
  std::optional<std::size_t> length;       // the Content-Length announced in place of the true one
  bool stall = false;                      // headers, then nothing until the server stops
  bool drop = false;                       // the connection closes without an answer
  std::string location;                    // with a 3xx status
};

class TestServer {
 public:
  // site: the host the leaf certificate names; tls false makes a plain-http server.
  explicit TestServer(std::string site, bool tls = true);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  const std::string& site() const { return site_; }
  std::string ca_file() const { return ca_file_.string(); }
  // Answers requests of this path (the query not counted).
  void route(const std::string& path, Route r);
  // The request lines received ("GET /api/pets?page=1 HTTP/1.1"), in order.
  std::vector<std::string> requests() const;
  // The body of each request ("" without one) and its Content-Type, in the same order.
  std::vector<std::string> bodies() const;
  std::vector<std::string> content_types() const;
  std::string last_user_agent() const;
  struct Received {
    std::string head;  // request line and header lines
    std::string body;  // as long as its Content-Length said
  };
  std::vector<Received> received() const;
  int connections() const { return connections_.load(); }
  // The client settings that reach this server for the site and "www." + the site, trusting only
  // this run's CA.
  HttpClientConfig client_config() const;

 private:
  void serve();
  void handle(int fd);
  Route find(const std::string& path) const;

  std::string site_;
  bool tls_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::filesystem::path dir_, ca_file_;
  void* ctx_ = nullptr;  // SSL_CTX
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::vector<Received> received_;
  std::string user_agent_;
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

}  // namespace tumbleden::testing
