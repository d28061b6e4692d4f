#include "asio/asio_tcp_socket.h"

#include <utility>

#include "asio/endpoint.h"
#include "asio/tcp_state.h"

namespace gim {

using boost::asio::ip::tcp;

static_assert(boost::asio::error::eof == end_of_stream);

void asio_tcp_socket::connection::close(closing how) {
  if (!stream.is_open()) return;
  error_code ignored;
  const int descriptor = stream.native_handle();
  if (how == closing::cut || (how == closing::as_armed && gim::resets_on_close(descriptor))) {
    // A shutdown would send the end of stream first; without one, the close itself sends the reset.
    gim::set_reset_on_close(descriptor, true);
  } else {
    gim::set_reset_on_close(descriptor, false);
    stream.shutdown(stream_socket::shutdown_both, ignored);
  }
  stream.close(ignored);
  closed = true;
}

int asio_tcp_socket::connection::complete(const error_code& error) {
  connected = !error;
  // A close that falls between two steps of a long transfer shows as a bad descriptor, yet it is a cancellation.
  return closed && error == boost::asio::error::bad_descriptor ? ECANCELED : error.value();
}

bool asio_tcp_socket::connection::was_reset() {
  // The loop writes before it reads, so a write that was waiting may have taken the news of a reset, and the read then
  // finds a plain end.
  return established && stream.is_open() && gim::was_reset(stream.native_handle(), end_went_out);
}

void asio_tcp_socket::connection::rearm(stream_socket::wait_type direction) {
  // After a transfer of no bytes, Asio holds the next one back until the descriptor's state changes, and a broken
  // connection's never does. A wait makes it look at the state as it is.
  if (stream.is_open()) stream.async_wait(direction, [](const error_code& /*error*/) {});
}

asio_tcp_socket::asio_tcp_socket(std::shared_ptr<boost::asio::io_context> loop)
    : loop_(std::move(loop)), connection_(std::make_shared<connection>(*loop_)) {}

asio_tcp_socket::asio_tcp_socket(std::shared_ptr<boost::asio::io_context> loop, int handle)
    : asio_tcp_socket(std::move(loop)) {
  connection_->stream.assign(tcp::v4(), handle);
  connection_->established = true;
}

asio_tcp_socket::asio_tcp_socket(std::shared_ptr<boost::asio::io_context> loop, stream_socket accepted)
    : asio_tcp_socket(std::move(loop)) {
  connection_->stream = std::move(accepted);
  connection_->connected = connection_->established = true;
}

bool asio_tcp_socket::bind(const socket_address& address) {
  const auto local = inet_socket_address::from(address);
  if (!local) return false;
  error_code error;
  connection_->stream.bind(detail::to_endpoint<tcp>(*local), error);
  return !error;
}

void asio_tcp_socket::close() {
  connection_->close(closing::in_good_order);
  connection_ = std::make_shared<connection>(*loop_);
}

void asio_tcp_socket::connection::shutdown_send_when_written() {
  if (!send_shut || end_sent || !send_queue.empty() || !stream.is_open()) return;
  end_sent = true;
  end_went_out = gim::end_sending(stream.native_handle());
}

bool asio_tcp_socket::shutdown_send() {
  connection_->send_shut = true;
  if (!connection_->connecting) connection_->shutdown_send_when_written();
  return !connection_->end_sent || connection_->end_went_out;
}

void asio_tcp_socket::abort() {
  connection_->close(closing::cut);
  connection_ = std::make_shared<connection>(*loop_);
}

void asio_tcp_socket::start_read(const std::shared_ptr<connection>& from, read_request request) {
  from->receiving = true;
  if (from->connecting) {
    from->read_after_connect = request;
    return;
  }

  if (receive_pool_.empty()) receive_pool_.push_back(std::make_shared<byte_buffer>());
  const buffer_ptr buffer = std::move(receive_pool_.front());
  receive_pool_.pop_front();
  buffer->resize(0);  // so that growing copies nothing
  buffer->resize(request.size);
  read_into(from, buffer, request.exact, 0);
}

void asio_tcp_socket::read_into(const std::shared_ptr<connection>& from, const buffer_ptr& buffer, bool exact,
                                std::size_t done) {
  from->stream.async_read_some(
      boost::asio::buffer(buffer->data() + done, buffer->size() - done),
      [self = shared_from_this(), from, buffer, exact, done](const error_code& error, std::size_t count) {
        self->on_read(from, buffer, exact, error, done + count);
      });
}

void asio_tcp_socket::on_read(const std::shared_ptr<connection>& from, const buffer_ptr& buffer, bool exact,
                              error_code error, std::size_t size) {
  if (!error && exact && size < buffer->size()) {
    if (!from->closed) return read_into(from, buffer, exact, size);
    error = boost::asio::error::operation_aborted;
  }
  from->receiving = false;
  if (const int failure = from->complete(error)) {
    from->rearm(stream_socket::wait_read);
    listener()->on_socket_error(this, failure == end_of_stream && from->was_reset() ? ECONNRESET : failure);
  } else {
    listener()->on_socket_receive(this, buffer->data(), size);
  }
  // Only now: a receive started by the listener must not overwrite the bytes that it is looking at.
  receive_pool_.push_back(buffer);
}

bool asio_tcp_socket::send(const void* data, std::size_t size) {
  auto& queue = connection_->send_queue;
  if (connection_->send_shut) return false;
  if (max_send_queue_ > 0 && send_queue_size() >= max_send_queue_) return false;
  queue.push_back(std::make_shared<byte_buffer>(data, size));
  if (queue.size() == 1 && !connection_->connecting) start_write(connection_);
  return true;
}

void asio_tcp_socket::start_write(const std::shared_ptr<connection>& to) {
  if (!to->stream.is_open()) to->send_queue.clear();
  if (to->send_queue.empty()) {
    to->shutdown_send_when_written();
    return;
  }
  write_front(to, 0);
}

void asio_tcp_socket::write_front(const std::shared_ptr<connection>& to, std::size_t done) {
  const byte_buffer& front = *to->send_queue.front();
  to->stream.async_write_some(boost::asio::buffer(front.data() + done, front.size() - done),
                              [self = shared_from_this(), to, done](const error_code& error, std::size_t count) {
                                self->on_written(to, error, done + count);
                              });
}

void asio_tcp_socket::on_written(const std::shared_ptr<connection>& to, error_code error, std::size_t size) {
  if (!error && size < to->send_queue.front()->size()) {
    if (!to->closed) return write_front(to, size);
    error = boost::asio::error::operation_aborted;
  }
  if (const int failure = to->complete(error)) {
    to->send_queue.clear();
    to->rearm(stream_socket::wait_write);
    listener()->on_socket_send_failed(this, failure);
    return;
  }
  to->send_queue.pop_front();
  start_write(to);
  listener()->on_socket_sent(this, size);
}

bool asio_tcp_socket::connect(const socket_address& address) {
  const auto peer = inet_socket_address::from(address);
  if (!peer) return false;
  close();
  connection_->connecting = true;
  connection_->stream.async_connect(detail::to_endpoint<tcp>(*peer),
                                    [self = shared_from_this(), attempt = connection_](const error_code& error) {
                                      self->on_connect(attempt, error);
                                    });
  return true;
}

void asio_tcp_socket::on_connect(const std::shared_ptr<connection>& attempt, const error_code& error) {
  attempt->send_queue.clear();
  attempt->connecting = false;
  const auto waiting_read = std::exchange(attempt->read_after_connect, std::nullopt);
  if (waiting_read && !attempt->closed) start_read(attempt, *waiting_read);
  if (const int failure = attempt->complete(error)) {
    listener()->on_socket_connect_failed(this, failure);
  } else {
    attempt->established = true;
    attempt->shutdown_send_when_written();
    listener()->on_socket_connect(this);
  }
  // The close that ended this attempt cancelled the read too. Started now, its failure could come after the outcome
  // of the next connection.
  if (waiting_read && attempt->closed) {
    attempt->receiving = false;
    listener()->on_socket_error(this, ECANCELED);
  }
}

void asio_tcp_socket::set_max_send_queue(int count) {
  if (count != 0) max_send_queue_ = count;
}

inet_socket_address asio_tcp_socket::local_address() const { return detail::local_address_of(connection_->stream); }

inet_socket_address asio_tcp_socket::remote_address() const {
  error_code ignored;
  return detail::from_endpoint(connection_->stream.remote_endpoint(ignored));
}

}  // namespace gim
