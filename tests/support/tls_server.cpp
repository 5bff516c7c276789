/*
 * Runs a scripted HTTP/1.1 server on the loopback interface, with or without TLS, whose
 * certificates are made afresh for each instance. One thread accepts connections and gives each
 * its own worker, which reads requests, logs them and answers from the route table. mu_ guards the
 * routes, the logs, the list of open sockets and the stopping flag, so tests may change routes and
 * read logs while workers run. Destruction wakes whatever is blocked before joining it.
 */
#include "support/tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

namespace tumbleden::testing {
namespace fs = std::filesystem;

namespace {

EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

// The context names issuer and subject, from which OpenSSL derives the values "hash" and "keyid".
// The subject's public key must be set by then, and the CA needs its key identifier before the
// leaf can refer to it.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("test certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate that the caller must extend, sign and free. A null issuer makes
// it name itself as issuer.
X509* new_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  // Versions are encoded from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago until a day ahead, which leaves room for small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  (void)issuer_key;
  return cert;
}

void write_pem(const fs::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("test CA file");
  PEM_write_X509(f, cert);
  std::fclose(f);
}

bool send_all(SSL* ssl, int fd, std::string_view data) {
  while (!data.empty()) {
    // SSL_write takes an int length, so one call is given at most 1 MiB; the loop sends the rest.
    // Either call may also accept fewer bytes than offered.
    int n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)))
                : static_cast<int>(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TestServer::TestServer(std::string site, bool tls) : site_(std::move(site)), tls_(tls) {
  // A client that hangs up leaves writes to a closed socket; they fail rather than end the tests.
  ::signal(SIGPIPE, SIG_IGN);
  // An odd multiplier maps distinct 32-bit draws to distinct 64-bit values, spread over the 16 hex
  // digits of the name.
  dir_ = fs::temp_directory_path() / fmt::format("tumbleden-tls-{:016x}", std::random_device{}() * 0x9E3779B97F4A7C15ull);
  fs::create_directories(dir_);
  ca_file_ = dir_ / "ca.pem";
  if (tls_) {
    EVP_PKEY* ca_key = new_key();
    X509* ca = new_cert(ca_key, "Tumbleden Test CA", nullptr, nullptr, 1);
    add_ext(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(ca, ca, NID_subject_key_identifier, "hash");
    // The signature covers the extensions, so signing comes after the last add_ext.
    X509_sign(ca, ca_key, EVP_sha256());
    EVP_PKEY* leaf_key = new_key();
    X509* leaf = new_cert(leaf_key, site_.c_str(), ca, ca_key, 2);
    const std::string san = fmt::format("DNS:{},DNS:www.{},IP:127.0.0.1", site_, site_);
    add_ext(leaf, ca, NID_subject_alt_name, san.c_str());
    add_ext(leaf, ca, NID_basic_constraints, "CA:FALSE");
    add_ext(leaf, ca, NID_ext_key_usage, "serverAuth");
    add_ext(leaf, ca, NID_authority_key_identifier, "keyid");
    X509_sign(leaf, ca_key, EVP_sha256());
    write_pem(ca_file_, ca);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, leaf);
    SSL_CTX_use_PrivateKey(ctx, leaf_key);
    ctx_ = ctx;
    // The context holds its own references to the leaf and its key, so the local ones can go.
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(leaf_key);
    EVP_PKEY_free(ca_key);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below; servers can then
  // run side by side.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("test server: bind");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since serve uses the listening socket and the TLS context at once.
  acceptor_ = std::thread([this] { serve(); });
}

// The order matters. Shutting the open sockets down ends blocked reads, the notification frees
// stalled answers, and shutting the listener down ends accept4. The acceptor is joined before the
// workers because it appends to workers_. The lock is released before the joins, as both kinds of
// thread take it on their way out.
TestServer::~TestServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  for (std::thread& t : workers_) t.join();
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void TestServer::route(const std::string& path, Route r) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(r);
}

std::vector<std::string> TestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<std::string> TestServer::bodies() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const Received& r : received_) out.push_back(r.body);
  return out;
}

std::vector<std::string> TestServer::content_types() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const Received& r : received_) {
    // The 16 skipped below is the length of this search text. For the last header no line end is
    // found, and substr stops at the end of the head. A request without the header adds an empty
    // string, which keeps the list in step with requests().
    const std::size_t at = r.head.find("\r\nContent-Type: ");
    out.push_back(at == std::string::npos ? std::string()
                                          : r.head.substr(at + 16, r.head.find("\r\n", at + 16) - (at + 16)));
  }
  return out;
}

std::vector<TestServer::Received> TestServer::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::string TestServer::last_user_agent() const {
  std::lock_guard lock(mu_);
  return user_agent_;
}

HttpClientConfig TestServer::client_config() const {
  HttpClientConfig c = with_app_user_agent({});
  c.ca_file = ca_file();
  // Sends connections for port 443 of the site to this server's port, so tests can use ordinary
  // URLs without a port number.
  c.connect_to = {fmt::format("{}:443:127.0.0.1:{}", site_, port_), fmt::format("www.{}:443:127.0.0.1:{}", site_, port_)};
  return c;
}

// Returns a copy, so the answer is sent without the lock and a route may be replaced meanwhile.
Route TestServer::find(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = routes_.find(path);
  if (it != routes_.end()) return it->second;
  Route missing;
  missing.status = 404;
  missing.body = "not here";
  return missing;
}

void TestServer::serve() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::lock_guard lock(mu_);
      // A failed accept ends the loop only during shutdown; otherwise it is tried again.
      if (stopping_) return;
      continue;
    }
    ++connections_;
    // Answers go out at once, as a real server's do, not after the client's delayed ack.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Held from the check until the socket is listed, so the destructor either finds it in
    // open_fds_ or it is closed here.
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { handle(fd); });
  }
}

// Serves requests on one connection until either side ends it. pending keeps bytes that arrived
// beyond the current request, such as the start of a body or the next request.
void TestServer::handle(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
  }
  bool open = !ssl || SSL_accept(ssl) > 0;  // a refused handshake logs no request
  auto read_some = [&](char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(::recv(fd, buf, n, 0)); };
  std::string pending;
  while (open) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      // Caps a head that never ends at about 64 KiB.
      if (pending.size() > 64 * 1024) {
        send_all(ssl, fd, "HTTP/1.1 431 Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        open = false;
        break;
      }
      char buf[16384];
      int n = read_some(buf, sizeof buf);
      if (n <= 0) {
        open = false;
        break;
      }
      pending.append(buf, static_cast<std::size_t>(n));
    }
    if (!open) break;
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    std::string line = head.substr(0, head.find("\r\n"));
    auto header = [&](std::string_view name) {
      // The leading line break ties the match to the start of a header line. Names are compared
      // with their case.
      const std::string key = fmt::format("\r\n{}: ", name);
      const std::size_t at = head.find(key);
      if (at == std::string::npos) return std::string();
      const std::size_t from = at + key.size();
      return head.substr(from, head.find("\r\n", from) - from);
    };
    const std::string agent = header("User-Agent");
    // A body is read by its announced length (the clients here send no chunked bodies).
    const std::size_t length = std::strtoull(header("Content-Length").c_str(), nullptr, 10);
    // A length above 8 MiB is not waited for; the body is then what has already arrived.
    while (open && pending.size() < length && length <= 8 * 1024 * 1024) {
      char buf[16384];
      int n = read_some(buf, sizeof buf);
      if (n <= 0) open = false;
      else pending.append(buf, static_cast<std::size_t>(n));
    }
    if (!open) break;
    std::string body = pending.substr(0, length);
    pending.erase(0, std::min(length, pending.size()));
    {
      // Logged before the answer goes out, so a client that has its answer can rely on finding the
      // request in the logs.
      std::lock_guard lock(mu_);
      requests_.push_back(line);
      received_.push_back({head, std::move(body)});
      user_agent_ = agent;
    }
    // "GET /a?b=1 HTTP/1.1" gives the target "/a?b=1", and the route is looked up as "/a".
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    Route r = find(target.substr(0, target.find('?')));
    // Hangs up without an answer, though the request is already logged.
    if (r.drop) break;
    std::string out = fmt::format("HTTP/1.1 {} Scripted\r\n", r.status);
    for (auto& [k, v] : r.headers) out += fmt::format("{}: {}\r\n", k, v);
    if (!r.location.empty()) out += fmt::format("Location: {}\r\n", r.location);
    const std::size_t size = r.body.size() + r.filler;
    if (r.chunked)
      out += "Transfer-Encoding: chunked\r\n";
    else
      out += fmt::format("Content-Length: {}\r\n", r.length.value_or(size));
    out += "\r\n";
    if (!send_all(ssl, fd, out)) break;
    // The head has been sent but no body follows; the connection stays open until the server is
    // destroyed.
    if (r.stall) {
      std::unique_lock lock(mu_);
      stop_cv_.wait(lock, [this] { return stopping_; });
      break;
    }
    // Chunk sizes are written in hex, so 65536 bytes are announced as 10000. An empty chunk would
    // end the body, which is why an empty r.body is skipped below.
    auto chunk = [&](std::string_view bytes) {
      if (!r.chunked) return send_all(ssl, fd, bytes);
      return send_all(ssl, fd, fmt::format("{:x}\r\n", bytes.size())) && send_all(ssl, fd, bytes) &&
             send_all(ssl, fd, "\r\n");
    };
    bool ok = r.body.empty() || chunk(r.body);
    const std::string filler(1 << 16, 'x');
    // Filler goes out in pieces of up to 64 KiB, so a large body is never held whole: 150000 bytes
    // become 65536, 65536 and 18928.
    for (std::size_t left = r.filler; ok && left > 0;) {
      std::size_t n = std::min(left, filler.size());
      ok = chunk(std::string_view(filler).substr(0, n));
      left -= n;
    }
    if (ok && r.chunked) ok = send_all(ssl, fd, "0\r\n\r\n");
    // A length that promised more than was sent ends with the connection.
    if (!ok || (r.length && *r.length > size)) break;
  }
  if (ssl) {
    // Needs the socket still open, as it sends the TLS closing notice.
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ::shutdown(fd, SHUT_RDWR);
  // Unlisting and closing happen under one lock, so the destructor cannot shut down a descriptor
  // number that has since been reused.
  std::lock_guard lock(mu_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

}  // namespace tumbleden::testing
