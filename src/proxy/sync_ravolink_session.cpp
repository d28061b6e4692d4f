#include "proxy/sync_ravolink_session.h"

#include "proxy/bsd_socket.h"
#include "proxy/tcp_leg.h"

namespace {

/// For the request up to its user id's NUL.
constexpr int max_request_size = 127;
/// And the room for a SOCKS4a host name after it, with its NUL.
constexpr int host_name_room = gim::socks4_request::max_host_name_size + 1;

/// The text with its control characters as \xNN, so that a client cannot forge log lines.
std::string escaped(const std::string& text) {
  std::string safe;
  for (const unsigned char ch : text) {
    safe += ch < ' ' || ch == '\x7f' ? gim::format_text("\\x%02x", ch) : std::string(1, static_cast<char>(ch));
  }
  return safe;
}

void count_transfer(flow_counter& meter, std::mutex& mutex, int bytes) {
  const std::lock_guard lock(mutex);
  meter.add(bytes);
}

}  // namespace

sync_ravolink_session::sync_ravolink_session(gim::socket* client) : client_socket_(client) {
  logger_ = gim::get_logger("sync_ravolink_session");
}

void sync_ravolink_session::on_init() {
  if (client_came_by_udt_) {
    udt_statistics_socket_ = boost::dynamic_pointer_cast<gim::libudt_socket>(client_socket_);
  } else {
    arm_tcp_leg(client_socket_->native_handle());
  }
}

void sync_ravolink_session::start() {
  GIM_LOG(logger_, info) << "start client reading thread";
  start_thread(client_thread_, &sync_ravolink_session::run_read_client_thread);
}

bool sync_ravolink_session::start_thread(std::thread& thread, void (sync_ravolink_session::*body)()) {
  const auto leave = [this] {
    {
      const std::lock_guard lock(state_mutex_);
      --running_threads_;
    }
    thread_left_.notify_all();
  };
  {
    const std::lock_guard lock(state_mutex_);
    ++running_threads_;
  }
  try {
    thread = std::thread([this, self = shared_from_this(), body, leave] {
      try {
        (this->*body)();
      } catch (const std::exception&) {
        handle_error(out_of_resources);
      }
      leave();
    });
    return true;
  } catch (const std::exception&) {
    leave();
    handle_error(out_of_resources);
    return false;
  }
}

void sync_ravolink_session::await_twin() {
  std::unique_lock lock(state_mutex_);
  thread_left_.wait(lock, [this] { return running_threads_ == 1; });
}

void sync_ravolink_session::handle_error(int code) {
  close();
  try {
    if (listener_) listener_->on_session_finished(this, code);
  } catch (const std::exception&) {
    // Not even the memory to report: the closed session stays in the map until the stop.
  }
}

void sync_ravolink_session::close() {
  const std::lock_guard lock(state_mutex_);
  const int target_handle = target_socket_ ? target_socket_->native_handle() : -1;
  GIM_LOG(logger_, info) << "close " << gim::values(client_socket_->native_handle(), target_handle);
  closed_ = true;
  connected_ = false;
  // Whatever ends a session early cuts its transfers short, and the peers must not take that for a finish.
  client_socket_->abort();
  if (target_socket_) target_socket_->abort();
  udt_statistics_socket_.reset();
}

bool sync_ravolink_session::is_finishing() const {
  const std::lock_guard lock(state_mutex_);
  return ending_ == ending::finishing;
}

bool sync_ravolink_session::is_closed() const {
  const std::lock_guard lock(state_mutex_);
  return closed_;
}

void sync_ravolink_session::cleanup() {
  // In this order: it is the client thread that starts the other.
  if (client_thread_.joinable()) client_thread_.join();
  if (proxy_thread_.joinable()) proxy_thread_.join();
  GIM_LOG(logger_, info) << "cleanup";
}

void sync_ravolink_session::run_read_client_thread() {
  GIM_LOG(logger_, info) << "start run_read_client_thread " << gim::values(client_socket_.get(), client_address_);
  client_read_buffer_.resize(config_->usable_read_buffer_size());
  if (!handle_handshake_request()) {
    GIM_LOG(logger_, info) << "handle_handshake_request failed";
    return;
  }
  if (!connect_to_proxy_target()) {
    GIM_LOG(logger_, info) << "connect_to_proxy_target failed";
    return;
  }
  // A host name may have left more of them than a small buffer holds.
  client_read_buffer_.resize(std::max(client_read_buffer_.size(), early_bytes_.size()));
  std::copy(early_bytes_.begin(), early_bytes_.end(), client_read_buffer_.data());
  run_pipe_read_write({*client_socket_, *target_socket_, client_read_buffer_, client_receive_flow_, proxy_send_flow_,
                       client_read_mutex_},
                      static_cast<int>(early_bytes_.size()));
}

bool sync_ravolink_session::handle_handshake_request() {
  GIM_LOG(logger_, info) << "handle_handshake_request";
  std::uint8_t input[max_request_size + host_name_room];
  int size = 0;
  request_reading reading;
  while (reading.is_incomplete()) {
    const int limit = reading.stage == request_stage::user_id ? max_request_size : static_cast<int>(sizeof input);
    if (size >= limit) break;
    const int count = client_socket_->receive(input + size, limit - size);
    if (count == 0) {
      client_socket_->close();  // its own end, which is answered in kind
      break;
    }
    if (count < 0) {
      const int error = client_socket_->last_error();
      GIM_LOG(logger_, info) << "handle_handshake_request recv failed " << gim::values(count, error);
      handle_error(error);
      return false;
    }
    size += count;
    reading = parse_request(input, size);
  }

  GIM_LOG(logger_, info) << "handle_handshake_request " << gim::values(size, 0);
  if (reading.stage != request_stage::whole) {
    GIM_LOG(logger_, info) << "handle_handshake_request recv failed: insufficient header " << gim::values(size, 0);
    handle_error(protocol_error);
    return false;
  }
  early_bytes_.assign(input + reading.payload_start, input + size);
  GIM_LOG(logger_, info) << "handle_handshake_request ok "
                         << gim::values(+request_.version, +request_.command, target_address_,
                                        escaped(request_.user_id));
  return true;
}

bool sync_ravolink_session::connect() {
  GIM_LOG(logger_, event) << "connect to " << proxy_target_address_;
  if (!open_target()) return abandon_target();

  const std::int64_t start_ms = monotonic_now_ms();
  const bool established = target_socket_->connect(proxy_target_address_);
  if (is_closed()) return abandon_target();  // our own doing, which says nothing about the peer

  // A standstill of this process says nothing of the peer either, so it neither makes a connect slow nor puts the
  // peer on the blacklist.
  const auto* udt = want_udt_ ? static_cast<const gim::libudt_socket*>(target_socket_.get()) : nullptr;
  const std::int64_t elapsed_ms = udt ? udt->connect_run_ms() : monotonic_now_ms() - start_ms;
  if (!established) {
    log_failed_connect();
    if (!want_udt_) return abandon_target();
  } else if (!is_slow_udt_connect(elapsed_ms)) {
    return may_connect_to_proxy_target() && begin_relay();
  }
  const bool peer_at_fault = !udt->stood_still_while_connecting();
  target_socket_->close();
  return fall_back_to_tcp(config_->enable_blacklist && peer_at_fault);
}

bool sync_ravolink_session::open_target() {
  // Under the lock, so that a close comes either before the socket exists or in time to close it.
  const std::lock_guard lock(state_mutex_);
  if (closed_) return false;
  target_socket_ = want_udt_ ? static_cast<gim::socket*>(new gim::libudt_socket) : new gim::bsd_socket;
  const int local_port = want_udt_ ? config_->udt_port : 0;
  if (!target_socket_->open(AF_INET, SOCK_STREAM, 0) ||
      !target_socket_->bind(gim::inet_socket_address::any(local_port))) {
    GIM_LOG(logger_, info) << "failed to bind target";
    return false;
  }
  if (!want_udt_) arm_tcp_leg(target_socket_->native_handle());
  return true;
}

bool sync_ravolink_session::abandon_target() {
  const int error = client_socket_->last_error();
  {
    const std::lock_guard lock(state_mutex_);
    target_socket_.reset();
  }
  handle_error(error);
  return false;
}

bool sync_ravolink_session::begin_relay() {
  if (connected_by_udt_) {
    const int size = write_request(client_read_buffer_);
    const int result = target_socket_->send_n(client_read_buffer_.data(), size);
    GIM_LOG(logger_, info) << "connect_to_proxy_target send udt socks4 request " << gim::values(result, 0);
  }
  if (const std::lock_guard lock(state_mutex_); !closed_) {
    if (connected_by_udt_) udt_statistics_socket_ = boost::static_pointer_cast<gim::libudt_socket>(target_socket_);
    const gim::socket& reported = client_came_by_udt_ ? *client_socket_ : *target_socket_;
    reported.local_address(statistics_local_address_);
    reported.remote_address(statistics_remote_address_);
    connected_ms_ = monotonic_now_ms();
    connected_ = true;
  }
  return start_thread(proxy_thread_, &sync_ravolink_session::run_read_proxy_thread);
}

void sync_ravolink_session::run_read_proxy_thread() {
  GIM_LOG(logger_, info) << "run_read_proxy_thread";
  proxy_read_buffer_.resize(config_->usable_read_buffer_size());
  if (connected_by_udt_ && !receive_peer_grant()) {
    // A client that ended before its grant came may have had every byte acknowledged: the thread that drained them
    // closed the UDT leg, and ends the client's connection as it would have without us.
    if (is_finishing()) return;
    return handle_error(protocol_error);
  }

  const int size = write_grant(proxy_read_buffer_);
  client_socket_->send_n(proxy_read_buffer_.data(), size);
  run_pipe_read_write(
      {*target_socket_, *client_socket_, proxy_read_buffer_, proxy_receive_flow_, client_send_flow_, proxy_read_mutex_},
      /*held=*/0);
}

bool sync_ravolink_session::receive_peer_grant() {
  constexpr int size = gim::socks4_response::wire_size;
  if (target_socket_->receive_n(proxy_read_buffer_.data(), size) != size) {
    const int error = target_socket_->last_error();
    GIM_LOG(logger_, info) << "error " << gim::values(error, 0);
    return false;
  }
  gim::memory_data_input_stream in(proxy_read_buffer_.data(), size);
  if (gim::socks4_response reply; reply.read(in) && reply.status == gim::socks4_response::granted) return true;
  GIM_LOG(logger_, info) << "run_read_proxy_thread failed to read resp " << gim::values(size, 0);
  return false;
}

void sync_ravolink_session::run_pipe_read_write(const pipe& direction, int held) {
  GIM_LOG(logger_, info) << "run_pipe_read_write "
                         << gim::values(direction.from.native_handle(), direction.to.native_handle());
  int error = 0;
  bool discarding = false;
  int size = held > 0 ? held : receive_block(direction, error);
  for (; size > 0; size = receive_block(direction, error)) {
    count_transfer(direction.inbound, direction.mutex, size);
    if (discarding || send_block(direction, size, error)) continue;
    // A connection that has ended may still hold bytes for the twin, which ends the session when it has passed them
    // on. After any other failure nobody else would notice.
    if (direction.to.is_connected()) return handle_error(error);
    discarding = true;
  }
  // An end of our own doing closes the session, which cuts both at once.
  if (is_closed()) return handle_error(error);
  if (size < 0) return hand_on_cut(direction, error);
  hand_on_end(direction, error);
}

void sync_ravolink_session::hand_on_cut(const pipe& direction, int error) {
  {
    const std::lock_guard lock(state_mutex_);
    // The other thread is closing both connections in good order, and this source is one of them.
    if (ending_ == ending::finishing) return;
    ending_ = ending::cutting;
  }
  cut_when_delivered(direction.to, direction.from, error);
}

void sync_ravolink_session::hand_on_end(const pipe& direction, int error) {
  if (!begin_drain()) {
    if (is_cut_left_to_us()) cut_when_delivered(direction.to, direction.from, error);
    return;
  }
  // Our source's end is answered in good order only once its bytes have arrived, and with a reset when they cannot:
  // UDT has one kind of end, so its peer learns nothing of what becomes of them afterwards. Meanwhile the twin goes
  // on passing the other way.
  const bool delivered = direction.to.drain();
  // What the other leg brought, and its peer takes for delivered, first reaches our source's peer. Still draining
  // meanwhile, so that a cut that the twin meets wins.
  if (delivered) direction.to.await_reader(direction.from);
  switch (settle_after_drain(delivered)) {
    case after_drain::finish:
      // The twin may still be passing on the last of what it read, which a close of its destination would lose. The
      // close of the drained leg ends its source or its destination, so it leaves once it has, however long its peer
      // pauses; then our source's peer gets its end in good order behind all of it.
      direction.to.close();
      await_twin();
      direction.from.close();
      return handle_error(error);
    case after_drain::cut:
      return cut_when_delivered(direction.from, direction.to, error);
    case after_drain::report:
      return handle_error(error);
    case after_drain::leave_to_twin:
      return;
  }
}

sync_ravolink_session::after_drain sync_ravolink_session::settle_after_drain(bool delivered) {
  const std::lock_guard lock(state_mutex_);
  // The twin met a cut meanwhile, hands it on and ends the session.
  if (ending_ == ending::cutting) return after_drain::leave_to_twin;
  // A close of our own, such as the slow-UDT check's, reports nothing, and the twin may have left the end to us.
  if (closed_) return after_drain::report;
  if (delivered) {
    ending_ = ending::finishing;
    return after_drain::finish;
  }
  if (twin_ended_in_order_) {
    ending_ = ending::cutting;
    return after_drain::cut;
  }
  // The twin still passes on what came before the end to our source's peer, which then gets the reset.
  ending_ = ending::cut_left_to_twin;
  return after_drain::leave_to_twin;
}

bool sync_ravolink_session::begin_drain() {
  const std::lock_guard lock(state_mutex_);
  if (ending_ == ending::relaying) {
    ending_ = ending::draining;
    return true;
  }
  // Otherwise the twin decides how both connections end, or has decided.
  if (ending_ == ending::draining) twin_ended_in_order_ = true;
  return false;
}

bool sync_ravolink_session::is_cut_left_to_us() const {
  const std::lock_guard lock(state_mutex_);
  return ending_ == ending::cut_left_to_twin;
}

void sync_ravolink_session::cut_when_delivered(gim::socket& delivering, gim::socket& cut_at_once, int error) {
  cut_at_once.abort();
  delivering.abort_when_delivered();
  handle_error(error);
}

int sync_ravolink_session::receive_block(const pipe& direction, int& error) {
  gim::socket& from = direction.from;
  const int size = from.receive(direction.buffer.data(), static_cast<int>(direction.buffer.size()));
  if (size > 0) return size;
  error = from.last_error();
  if (size < 0) {
    GIM_LOG(logger_, info) << "run_pipe_read_write recv failed " << gim::values(size, from.native_handle(), error);
  } else {
    GIM_LOG(logger_, info) << "run_pipe_read_write recv failed socket is closed " << gim::values(0, error);
  }
  return size;
}

bool sync_ravolink_session::send_block(const pipe& direction, int size, int& error) {
  const int result = direction.to.send_n(direction.buffer.data(), size);
  if (result > 0) {
    count_transfer(direction.outbound, direction.mutex, result);
    return true;
  }
  error = direction.to.last_error();
  if (result < 0) {
    GIM_LOG(logger_, info) << "send failed " << gim::values(result, error);
  } else {
    GIM_LOG(logger_, info) << "send failed socket is closed " << gim::values(size, error);
  }
  return false;
}
