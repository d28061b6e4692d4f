// The engine on a real loop and real UDP, against itself and against the UDT library.

#include <gtest/gtest.h>
#include <udt/udt.h>

#include <algorithm>
#include <memory>
#include <set>

#include "support/lossy_forwarder.h"
#include "support/payload.h"
#include "support/plain_sockets.h"
#include "support/running_loop.h"
#include "udt/udt_acceptor.h"
#include "udt/udt_service_impl.h"
#include "udt/udt_socket.h"

namespace {

using namespace std::chrono_literals;
using gim::inet_socket_address;

constexpr std::size_t block_size = 8192;

/// An engine that sends `message` on each of its connections and collects what comes on each.
class engine final : gim::tcp_socket_listener, gim::tcp_acceptor_listener {
 public:
  explicit engine(std::string message) : message_(std::move(message)) {
    loop_.run([&] {
      service_ = udt_service_impl::create(loop_.get());
      acceptor_ = service_->create_acceptor();
      acceptor_->set_listener(this);
      do port_ = support::free_udp_port();
      while (!acceptor_->open(port_, false));
    });
  }

  ~engine() override {
    loop_.run([&] {
      service_.reset();
      acceptor_.reset();
      connections_.clear();
    });
  }

  std::uint16_t port() const { return port_; }

  /// Opens one more connection from the engine's port. The engine may start it at another number than `first_sequence`.
  void connect(std::uint16_t peer_port, std::optional<std::int32_t> first_sequence = std::nullopt) {
    loop_.run([&] {
      udt_socket* socket = service_->create_socket();
      if (first_sequence) socket->get_state().initial_sequence_number = *first_sequence;
      adopt(socket);
      socket->bind_port(port_);
      socket->connect(inet_socket_address::loopback(peer_port));
    });
  }

  /// What came on a connection, once that is `size` bytes and its message was acknowledged, or a connection is over.
  std::string exchange(std::size_t size, std::size_t index = 0) {
    const auto is_done = [&] {
      const connection& done = connections_.at(index);
      return done.error || (done.received.size() >= size && !done.socket->is_sending());
    };
    EXPECT_TRUE(support::eventually([&] { return loop_.run(is_done); }, 4 * support::patience));
    return loop_.run([&] { return connections_.at(index).received; });
  }

  void close() {
    loop_.run([&] {
      for (const connection& each : connections_) each.socket->close();
    });
  }

  int await_error() {
    const auto error = [&] { return loop_.run([&] { return connections_.at(0).error; }); };
    return support::eventually(error) ? error() : 0;
  }

 private:
  struct connection {
    gim::ref_ptr<gim::tcp_socket> socket;
    std::string received;
    int error = 0;
  };

  /// Null for a socket that the engine has let go of, whose last events may still come.
  connection* find(const gim::tcp_socket* socket) {
    const auto found = std::find_if(connections_.begin(), connections_.end(),
                                    [&](const connection& each) { return each.socket.get() == socket; });
    return found == connections_.end() ? nullptr : &*found;
  }

  void adopt(gim::tcp_socket* socket) {
    connections_.push_back({socket, {}});
    socket->set_listener(this);
  }

  void on_socket_accept(gim::tcp_acceptor*, gim::tcp_socket* socket, const inet_socket_address&) override {
    EXPECT_TRUE(connections_.empty()) << "a second connection";
    adopt(socket);
    on_socket_connect(socket);
  }

  void on_socket_connect(gim::tcp_socket* socket) override {
    socket->receive(block_size);
    EXPECT_TRUE(socket->send(message_.data(), message_.size()));
  }

  void on_socket_receive(gim::tcp_socket* socket, const std::uint8_t* data, std::size_t size) override {
    if (connection* receiving = find(socket)) receiving->received.append(data, data + size);
    socket->receive(block_size);
  }

  void on_socket_connect_failed(gim::tcp_socket* socket, int error) override { on_socket_error(socket, error); }
  void on_socket_error(gim::tcp_socket* socket, int error) override {
    if (connection* ended = find(socket)) ended->error = error;
  }

  const std::string message_;
  std::vector<connection> connections_;
  std::uint16_t port_ = 0;
  support::running_loop loop_;
  gim::ref_ptr<udt_service> service_;
  gim::ref_ptr<udt_acceptor> acceptor_;
};

/// A blocking socket of the UDT library.
class library_socket {
 public:
  explicit library_socket(UDTSOCKET handle = open()) : handle_(handle) {
    const int limit_ms = std::chrono::milliseconds(support::patience).count();
    UDT::setsockopt(handle_, 0, UDT_RCVTIMEO, &limit_ms, sizeof limit_ms);
  }
  library_socket(const library_socket&) = delete;
  ~library_socket() { close(); }

  std::uint16_t listen() {
    auto address = inet_socket_address::loopback(0);
    int length = address.sockaddr_length();
    EXPECT_EQ(UDT::bind(handle_, address.const_sockaddr_ptr(), length), 0);
    EXPECT_EQ(UDT::listen(handle_, backlog), 0);
    UDT::getsockname(handle_, address.sockaddr_ptr(), &length);
    return address.port();
  }

  library_socket accept() { return library_socket(UDT::accept(handle_, nullptr, nullptr)); }

  /// The next connection, or null when it does not come within `patience`.
  std::unique_ptr<library_socket> accept_soon() {
    set_blocking(handle_, false);
    UDTSOCKET accepted = UDT::INVALID_SOCK;
    const bool came = support::eventually([&] {
      accepted = UDT::accept(handle_, nullptr, nullptr);
      return accepted != UDT::INVALID_SOCK;
    });
    set_blocking(handle_, true);
    if (!came) return nullptr;
    set_blocking(accepted, true);
    return std::make_unique<library_socket>(accepted);
  }

  bool connect(std::uint16_t port) {
    const auto address = inet_socket_address::loopback(port);
    return UDT::connect(handle_, address.const_sockaddr_ptr(), address.sockaddr_length()) == 0;
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const int sent = UDT::send(handle_, bytes.data(), static_cast<int>(bytes.size()), 0);
      ASSERT_GT(sent, 0) << UDT::getlasterror_desc();
      bytes.remove_prefix(sent);
    }
  }

  /// `size` bytes, or fewer when the connection ends first.
  std::string receive(std::size_t size) {
    std::string bytes;
    char block[block_size];
    while (bytes.size() < size) {
      const int count = UDT::recv(handle_, block, sizeof block, 0);
      if (count <= 0) break;
      bytes.append(block, count);
    }
    return bytes;
  }

  /// Before the connect, or for a listener before `listen`.
  void set_segment_size(int bytes) { UDT::setsockopt(handle_, 0, UDT_MSS, &bytes, sizeof bytes); }

  bool is_connected() const { return UDT::getsockstate(handle_) == CONNECTED; }
  void close() { UDT::close(handle_); }

 private:
  static constexpr int backlog = 16;

  static UDTSOCKET open() { return UDT::socket(AF_INET, SOCK_STREAM, 0); }

  static void set_blocking(UDTSOCKET handle, bool blocking) {
    UDT::setsockopt(handle, 0, UDT_RCVSYN, &blocking, sizeof blocking);
  }

  UDTSOCKET handle_;
};

struct path {
  const char* name;
  support::link_conditions conditions;
  std::size_t size;
};

path bad_path() {
  support::link_conditions conditions;
  conditions.loss = conditions.duplication = conditions.reordering = 0.03;
  conditions.delay = 5ms;
  return {"bad", conditions, 150'000};
}

class transfer : public testing::TestWithParam<path> {
 protected:
  const std::size_t size = GetParam().size;
  const std::string upload = support::payload(size, 1);
  const std::string download = support::payload(size, 2);
};

TEST_P(transfer, between_two_engines_crosses_the_wrap_in_both_directions) {
  engine server(download);
  engine client(upload);
  const support::lossy_forwarder link(server.port(), GetParam().conditions);
  client.connect(link.port(), INT32_MAX - 50);
  EXPECT_EQ(support::difference(client.exchange(size), download), "");
  EXPECT_EQ(support::difference(server.exchange(size), upload), "");
  client.close();
  EXPECT_EQ(server.await_error(), gim::end_of_stream);
}

/// Starts the UDT library for a suite of tests.
template <class Base>
class with_library : public Base {
 protected:
  static void SetUpTestSuite() { UDT::startup(); }
  static void TearDownTestSuite() { UDT::cleanup(); }
};

using library_transfer = with_library<transfer>;
using library_peer = with_library<testing::Test>;

TEST_P(library_transfer, works_with_the_library_as_the_client_and_ends_with_our_close) {
  engine server(download);
  const support::lossy_forwarder link(server.port(), GetParam().conditions);
  library_socket client;
  ASSERT_TRUE(client.connect(link.port())) << UDT::getlasterror_desc();
  client.send(upload);
  EXPECT_EQ(support::difference(client.receive(size), download), "");
  EXPECT_EQ(support::difference(server.exchange(size), upload), "");
  server.close();
  // Sooner than the library would notice a peer that just fell silent.
  EXPECT_TRUE(support::eventually([&] { return !client.is_connected(); }, 10s));
}

TEST_P(library_transfer, works_with_the_library_as_the_server_across_the_wrap_and_ends_with_its_close) {
  library_socket listener;
  const support::lossy_forwarder link(listener.listen(), GetParam().conditions);
  engine client(upload);
  client.connect(link.port(), INT32_MAX - 50);
  library_socket server = listener.accept();
  server.send(download);
  EXPECT_EQ(support::difference(server.receive(size), upload), "");
  EXPECT_EQ(support::difference(client.exchange(size), download), "");
  if (GetParam().conditions.loss != 0) return client.close();  // the library sends its shutdown only once
  server.close();
  EXPECT_EQ(client.await_error(), gim::end_of_stream);
}

/// Both ways between our engine as the server and a library client that states `segment_size`, every byte checked.
void expect_library_client_carries_both_ways(int segment_size) {
  constexpr std::size_t size = 200'000;
  const std::string upload = support::payload(size, 1);
  const std::string download = support::payload(size, 2);
  engine server(download);
  library_socket client;
  client.set_segment_size(segment_size);
  ASSERT_TRUE(client.connect(server.port())) << UDT::getlasterror_desc();
  client.send(upload);
  EXPECT_EQ(support::difference(client.receive(size), download), "");
  EXPECT_EQ(support::difference(server.exchange(size), upload), "");
}

// The library sends segments as large as the acceptor's reply agrees to, which must then be no larger than ours.
TEST_F(library_peer, carries_a_client_that_asks_for_larger_segments_than_ours) {
  for (const int segment_size : {2000, 9000}) {
    SCOPED_TRACE(segment_size);
    expect_library_client_carries_both_ways(segment_size);
  }
}

// The library cuts each data packet to the payload that the agreed segment size leaves, so a larger one loses bytes.
// The smaller size is near the least that a handshake fits in.
TEST_F(library_peer, keeps_to_smaller_segments_that_the_library_asks_for_as_client_and_as_server) {
  constexpr std::size_t size = 200'000;
  const std::string upload = support::payload(size, 1);
  const std::string download = support::payload(size, 2);
  for (const int segment_size : {1000, 100}) {
    SCOPED_TRACE(segment_size);
    {
      SCOPED_TRACE("the library as the client");
      expect_library_client_carries_both_ways(segment_size);
    }
    {
      SCOPED_TRACE("the library as the server");
      library_socket listener;
      listener.set_segment_size(segment_size);
      const std::uint16_t port = listener.listen();
      engine client(upload);
      client.connect(port, INT32_MAX - 50);
      library_socket server = listener.accept();
      server.send(download);
      EXPECT_EQ(support::difference(server.receive(size), upload), "");
      EXPECT_EQ(support::difference(client.exchange(size), download), "");
    }
  }
}

// The library takes some connections from one port that start at the same number for repetitions of one another, and
// joins their streams into one; among eight, some always do.
TEST_F(library_peer, tells_connections_from_one_port_apart_that_were_made_to_start_at_the_same_number) {
  constexpr std::int32_t first_sequence = 1234;
  constexpr std::size_t count = 8;
  constexpr std::size_t size = 20'000;
  constexpr std::uint64_t answer_seed = 2;
  library_socket listener;
  const std::uint16_t port = listener.listen();
  engine client(support::payload(size, 1));
  for (std::size_t index = 0; index < count; ++index) client.connect(port, first_sequence);
  std::vector<std::unique_ptr<library_socket>> servers;  // open until the end, which would end every wait at once
  std::vector<std::string> answers;
  for (std::size_t index = 0; index < count; ++index) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(servers.emplace_back(listener.accept_soon())) << "a connection never came";
    EXPECT_EQ(support::difference(servers.back()->receive(size), support::payload(size, 1)), "");
    servers.back()->send(answers.emplace_back(support::payload(size, answer_seed + index)));
  }
  std::set<std::ptrdiff_t> answered;
  for (std::size_t index = 0; index < count; ++index) {
    const auto answer = std::find(answers.begin(), answers.end(), client.exchange(size, index));
    if (answer != answers.end()) answered.insert(answer - answers.begin());
  }
  EXPECT_EQ(answered.size(), count) << "each connection gets its own answer";
}

const auto paths = testing::Values(path{"clean", {}, 2'000'000}, bad_path());
const auto path_name = [](const auto& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(paths, transfer, paths, path_name);
INSTANTIATE_TEST_SUITE_P(paths, library_transfer, paths, path_name);

TEST(stopping, frees_the_port_at_once_and_the_loop_although_an_event_is_still_posted) {
  const gim::ref_ptr<gim::io_service> loop = new gim::asio_service;  // never runs
  gim::ref_ptr<udt_service> service = udt_service_impl::create(loop.get());
  const gim::ref_ptr<udt_acceptor> acceptor = service->create_acceptor();
  std::uint16_t port = 0;
  do port = support::free_udp_port();
  while (!acceptor->open(port, false));
  service->create_socket()->connect(inet_socket_address::loopback(port));  // not bound: posts its failure
  udt_socket* connecting = service->create_socket();
  connecting->bind_port(port);
  connecting->connect(inet_socket_address::loopback(port));

  service.reset();
  EXPECT_NO_THROW(support::udp_endpoint(port, "0.0.0.0"));
  EXPECT_EQ(loop->ref_count(), 1);
}

}  // namespace
