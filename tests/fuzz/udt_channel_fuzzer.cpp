// A script against a channel with an acceptor and a live connection. Each line is one step: a letter, a byte that
// serves as a number, and any further bytes. Whatever else arrives, the reader must get exactly the payloads that the
// peer sent in sequence.

#include <vector>

#include "foundation/text.h"
#include "fuzz/fuzz.h"
#include "udt/simulated_loop.h"
#include "udt/udt_acceptor.h"
#include "udt/udt_service_impl.h"
#include "udt/udt_socket.h"
#include "udt/wire.h"

namespace {

constexpr std::uint16_t port = 9000;
constexpr std::uint32_t peer_id = 0x100;
constexpr std::uint32_t sequence_mask = 0x7FFF'FFFF;
constexpr std::uint32_t first_sequence = sequence_mask - 2;
constexpr std::size_t header_size = 16;
/// What is left of a segment of 1500 bytes after the IPv4, UDP and UDT headers. A larger packet is not taken.
constexpr std::size_t largest_payload = 1500 - 20 - 8 - header_size;
constexpr std::size_t max_line = 1500;
constexpr std::size_t destination = 3;

class scenario final : public gim::tcp_acceptor_listener, public gim::tcp_socket_listener {
 public:
  scenario() {
    acceptor_->set_listener(this);
    acceptor_->open(port, false);
    say(handshake(0, 1, peer_id));
    cookie_ = wire::decode(loop_->sent.at(0).bytes).at(wire::cookie);
    say(handshake(0, wire::minus_1, peer_id));
    live_ = sockets_.at(0).get();
  }

  void step(char letter, std::uint8_t number, const std::string& rest) {
    const std::uint32_t digit = number % 16;  // so that '0' to '9' read as themselves
    gim::tcp_socket& chosen = *sockets_[digit % sockets_.size()];
    const std::uint32_t live_id = live_->native_handle();
    switch (letter) {
      case 'd':  // data: 1 is in sequence, 0 is late, the others are early
        return say(wire::encode({(next_sequence_ + digit - 1) & sequence_mask, 0, 0, live_id}) + rest);
      case 'a':
        return say(wire::encode({wire::ack, 1, 0, live_id, (first_sequence + digit) & sequence_mask}) + rest);
      case 'c':  // any control packet
        return say(wire::encode({wire::handshake | digit << 16, number / 16U, 0, live_id}) + rest);
      case 'h':  // a handshake for the acceptor, from one of several requesters
        return say(handshake(0, digit - 2, peer_id + number / 16));
      case 'H':  // a handshake for the newest socket
        return say(handshake(sockets_.back()->native_handle(), digit - 2, peer_id));
      case 'x':
        return say(rest);
      case 'X':
        return loop_->inject(port, rest, gim::inet_socket_address::loopback(number));
      case 't':
        return loop_->advance(number * std::chrono::milliseconds(200));
      case 'p':
        return loop_->run_tasks();
      case 's':
        live_->send(std::string(number * 20, 's').data(), number * 20);
        return;
      case 'r':
        return live_->receive(number);
      case 'o':
        return connect_outward();
      case 'q':
        closed_ = closed_ || &chosen == live_;
        return chosen.close();
      default:
        return;
    }
  }

  void finish() {
    for (int i = 0; i < 2; ++i) {  // an earlier, smaller receive may still be pending
      live_->receive(expected_.size());
      loop_->run_tasks();
    }
    REQUIRE(delivered_ == (closed_ ? expected_.substr(0, delivered_.size()) : expected_));
  }

 private:
  std::string handshake(std::uint32_t destination, std::uint32_t request_type, std::uint32_t requester) const {
    return wire::encode({wire::handshake, 0, 0, destination, 4, 1, first_sequence, 1500, 8192, request_type, requester,
                         cookie_, 0, 0, 0, 0});
  }

  void say(const std::string& datagram) {
    const wire::words header = wire::decode(datagram.substr(0, header_size));
    if (datagram.size() >= header_size && datagram.size() - header_size <= largest_payload && live_ &&
        live_->is_connected() && header[0] == next_sequence_ &&
        header[3] == static_cast<std::uint32_t>(live_->native_handle())) {
      expected_ += datagram.substr(header_size);
      next_sequence_ = (next_sequence_ + 1) & sequence_mask;
    }
    const std::size_t earlier = loop_->sent.size();
    loop_->inject(port, datagram, peer_);
    learn_cookie(earlier);
    loop_->sent.resize(std::min<std::size_t>(loop_->sent.size(), 1));
  }

  // Like any peer, it sends back the cookie that it was given last, so that its second requests pass the check.
  void learn_cookie(std::size_t first_new) {
    for (std::size_t i = first_new; i < loop_->sent.size(); ++i) {
      const wire::words reply = wire::decode(loop_->sent[i].bytes);
      const bool is_cookie_reply = reply.size() > wire::cookie && reply[wire::kind] == wire::handshake &&
                                   reply[destination] != 0 && reply[wire::request_type] == 1;
      if (is_cookie_reply) cookie_ = reply[wire::cookie];
    }
  }

  void connect_outward() {
    sockets_.emplace_back(service_->create_socket())->set_listener(this);
    sockets_.back()->bind_port(port);
    sockets_.back()->connect(peer_);
  }

  void on_socket_accept(gim::tcp_acceptor*, gim::tcp_socket* socket, const gim::inet_socket_address&) override {
    sockets_.emplace_back(socket)->set_listener(this);
  }
  void on_socket_receive(gim::tcp_socket*, const std::uint8_t* data, std::size_t size) override {
    delivered_.append(data, data + size);
  }
  void on_socket_error(gim::tcp_socket*, int) override { REQUIRE(delivered_ == expected_); }

  const gim::inet_socket_address peer_ = gim::inet_socket_address::loopback(7000);
  gim::ref_ptr<simulated_loop> loop_ = new simulated_loop;
  // Its draws have a key of their own, so that a finding repeats.
  gim::ref_ptr<udt_service> service_ = udt_service_impl::create(
      loop_.get(), [this] { return loop_->now(); }, gim::unpredictable_numbers(gim::siphash_key{1, 2}));
  gim::ref_ptr<udt_acceptor> acceptor_ = service_->create_acceptor();
  std::vector<gim::ref_ptr<gim::tcp_socket>> sockets_;
  gim::tcp_socket* live_ = nullptr;
  bool closed_ = false;
  std::uint32_t cookie_ = 0;
  std::uint32_t next_sequence_ = first_sequence;
  std::string expected_;
  std::string delivered_;
};

}  // namespace

void fuzz::run(const std::string& input) {
  constexpr int max_steps = 200;
  std::vector<std::string> lines;
  gim::split_by_char(lines, input, '\n', max_steps);
  scenario world;
  for (const std::string& line : lines) {
    if (line.size() >= 2) world.step(line[0], line[1], line.substr(2, max_line));
  }
  world.finish();
}
