#include "net/tcp_server_impl.h"

#include <utility>

namespace gim {

io_server_listener* detail::dummy_io_server_listener::instance() {
  static dummy_io_server_listener listener;
  return &listener;
}

// Its position is a key and not a node of the map, because closing a session removes the node.
template <class Session>
class tcp_server_impl::session_iterator final : public object_impl<iterator<Session>> {
 public:
  explicit session_iterator(const tcp_server_impl* server) : server_(server), position_(first_after(nullptr)) {}

  bool has_next() const override { return position_ != nullptr; }
  Session* current() override { return server_->sessions_.count(position_) != 0 ? position_ : nullptr; }
  void next() override {
    if (has_next()) position_ = first_after(position_);
  }

 private:
  tcp_server_session* first_after(tcp_server_session* key) const {
    const auto found = server_->sessions_.upper_bound(key);
    return found == server_->sessions_.end() ? nullptr : found->first;
  }

  const tcp_server_impl* server_;
  tcp_server_session* position_;
};

tcp_server_impl::tcp_server_impl(io_service* service)
    : io_service_(service), acceptor_(service->create_tcp_acceptor()) {
  acceptor_->set_listener(this);
}

tcp_server_impl::~tcp_server_impl() {
  acceptor_->reset_listener();
  stop();
}

void tcp_server_impl::set_listener(io_server_listener* listener) {
  listener_ = listener ? listener : detail::dummy_io_server_listener::instance();
}

bool tcp_server_impl::start(std::uint16_t port) {
  stop();
  return acceptor_->open(port, reuse_address_);
}

void tcp_server_impl::stop() {
  ++stop_count_;
  acceptor_->close();
  // Released last and from a local, since the destructors of their handlers may call back.
  const auto sessions = std::exchange(sessions_, {});
  for (const auto& entry : sessions) entry.second->abandon();
}

iterator<const io_session>* tcp_server_impl::const_iterate() const {
  return new session_iterator<const io_session>(this);
}

iterator<io_session>* tcp_server_impl::iterate() { return new session_iterator<io_session>(this); }

tcp_server_impl::tcp_server_session* tcp_server_impl::create_session(tcp_socket* socket,
                                                                     const inet_socket_address& /*peer*/) {
  return new tcp_server_session(socket, this);
}

void tcp_server_impl::on_socket_accept(tcp_acceptor* /*acceptor*/, tcp_socket* socket,
                                       const inet_socket_address& peer) {
  if (!acceptor_->is_open()) return;  // accepted just before a stop
  const hold self(this);
  const auto has_stopped = [this, before = stop_count_] { return stop_count_ != before || is_released(); };

  const ref_ptr<tcp_server_session> session = create_session(socket, peer);
  if (!listener_->on_session_accepted(this, session.get())) {
    session->forget_server();
    return;
  }
  if (session->is_open() && !has_stopped()) {
    session->disable_nagle();
    session->prepare_open();
    session->handle_open();
  }
  if (has_stopped()) {
    session->abandon();
    return;
  }
  sessions_.emplace(session.get(), session);
  if (!session->is_open()) remove_session(session.get());  // closed before it could leave by itself
}

void tcp_server_impl::remove_session(tcp_server_session* session) {
  const hold self(this);
  const auto removed = sessions_.extract(session);
  if (!removed) return;
  session->forget_server();
  if (!is_released()) listener_->on_session_closed(this, session, session->close_reason());
}

void tcp_server_impl::tcp_server_session::close() {
  const hold self(this);
  tcp_session::close();
  if (server_) server_->remove_session(this);
}

void tcp_server_impl::tcp_server_session::abandon() {
  forget_server();
  close_silently();
}

void tcp_server_impl::tcp_server_session::handle_error(int code) {
  const hold self(this);
  close_reason_ = code;  // first, since the listener may be the one to close
  tcp_session::handle_error(code);
  if (server_) detach_and_close();
}

}  // namespace gim
