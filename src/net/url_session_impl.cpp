#include "net/url_session_impl.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "net/http_persistence.h"

namespace gim {
namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view last_chunk = "0\r\n\r\n";
constexpr int room_for_last_chunk = 3;

}  // namespace

void url_session_impl::detach() {
  io_session_ = nullptr;
  owner_ = nullptr;
}

void url_session_impl::close() {
  if (io_session_) io_session_->close();
}

void url_session_impl::reset() {
  finished_ = chunked_ = header_sent_ = false;
  response_ = new http_response;
  if (io_session_ && usual_max_send_queue_) io_session_->set_max_send_queue(*usual_max_send_queue_);
  usual_max_send_queue_.reset();
}

void url_session_impl::begin(const url_request& request) {
  reset();
  method_ = request.get_method();
  takes_chunks_ = is_http_1_1_or_later(request);
  awaits_keep_alive_ = !takes_chunks_ && keeps_connection(request);
  keep_alive_ = keep_alive_ && keeps_connection(request);
}

// Without chunks, the body goes as it is, and only the close of the connection can end it.
void url_session_impl::set_chunked(bool chunked) {
  if (!header_sent_) chunked_ = chunked && takes_chunks_;
}

bool url_session_impl::send_header() {
  if (!can_send()) return false;
  if (chunked_) {
    response_->set_version("1.1");
    response_->set_header("Transfer-Encoding", "chunked");
  }
  announce_persistence();
  if (detail::has_stray_line_break(*response_)) return false;
  const std::string head = printable_to_string(*response_);
  if (!io_session_->send(head.data(), head.size())) return false;
  header_sent_ = true;
  return true;
}

// A client that is not told of the close takes it for a failure, and may lose the request that it sent meanwhile.
void url_session_impl::announce_persistence() {
  if (!owner_->would_keep_connection()) {
    response_->set_header("Connection", "close");
  } else if (awaits_keep_alive_ && !response_->get_const_headers()->contains("Connection")) {
    response_->set_header("Connection", "keep-alive");
  }
}

bool url_session_impl::send_data(const void* data, std::size_t size) {
  if (!can_send() || size > INT32_MAX) return false;
  if (!sends_body()) return true;  // the client would read it as the start of the next answer
  if (!chunked_) return io_session_->send(data, size);
  return size == 0 || send_chunk(data, size);  // an empty chunk would end the body
}

// In one buffer, so that a full queue takes all of the chunk or none.
bool url_session_impl::send_chunk(const void* data, std::size_t size) {
  const std::string size_line = format_text("%zx\r\n", size);
  chunk_buffer_.resize(0);  // so that growing copies nothing
  chunk_buffer_.resize(size_line.size() + size + line_end.size());
  unsigned char* at = std::copy(size_line.begin(), size_line.end(), chunk_buffer_.data());
  at = std::copy_n(static_cast<const unsigned char*>(data), size, at);
  std::copy(line_end.begin(), line_end.end(), at);
  return io_session_->send(chunk_buffer_.data(), chunk_buffer_.size());
}

void url_session_impl::finish() {
  if (finished_) return;
  if (chunked_ && can_send() && sends_body()) send_last_chunk();
  finished_ = true;
  if (owner_) owner_->on_finished();
}

// `finish` cannot be refused, so the queue has to take this even when it is full.
void url_session_impl::send_last_chunk() {
  usual_max_send_queue_ = io_session_->get_max_send_queue();
  io_session_->set_max_send_queue(io_session_->send_queue_size() + room_for_last_chunk);
  io_session_->send(last_chunk.data(), last_chunk.size());
}

}  // namespace gim
