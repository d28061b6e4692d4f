#pragma once

#include <optional>
#include <string>

#include "foundation/basic_buffer.h"
#include "log/log.h"
#include "net/http_persistence.h"
#include "net/http_response.h"
#include "net/url_session.h"

namespace gim {

class url_session_impl final : public object_impl<url_session> {
 public:
  /// Whoever ends the exchange once the response is finished and written.
  class owner {
   public:
    virtual void on_finished() = 0;
    /// Whether the connection would stay open after the response as it now stands.
    virtual bool would_keep_connection() const = 0;

   protected:
    ~owner() = default;
  };

  /// Holds neither of the two: the owner calls `detach` before they go.
  url_session_impl(io_session* connection, owner* its_owner) : io_session_(connection), owner_(its_owner) {}

  void close() override;
  void finish() override;
  void reset() override;
  io_session* get_io_session() override { return io_session_; }
  url_response* get_response() override { return response_.get(); }
  bool send_header() override;
  bool send_data(const void* data, std::size_t size) override;
  bool is_chunked() const override { return chunked_; }
  void set_chunked(bool chunked) override;
  bool is_finished() const override { return finished_; }
  bool is_keep_alive() const override { return keep_alive_; }
  void set_keep_alive(bool keep_alive) override { keep_alive_ = keep_alive; }

  /// Starts the exchange of `request`, which may keep the session from sending chunks and from keeping the connection.
  void begin(const url_request& request);
  bool is_connected() const { return io_session_ && io_session_->is_connected(); }
  void detach();

 private:
  bool can_send() const { return is_connected() && !finished_; }
  /// A HEAD's answer, a 204 and a 304 have none, whatever the handler writes.
  bool sends_body() const { return has_body(method_.c_str(), response_->get_status()); }
  /// Says in "Connection" whether the connection stays after this answer, as the owner will decide.
  void announce_persistence();
  bool send_chunk(const void* data, std::size_t size);
  void send_last_chunk();

  ref_ptr<logger> logger_ = get_logger("url_session_impl");
  io_session* io_session_;
  owner* owner_;
  ref_ptr<url_response> response_ = new http_response;
  bool finished_ = false;
  bool header_sent_ = false;
  bool chunked_ = false;
  /// Whether the client reads chunks, which a client before HTTP/1.1 cannot.
  bool takes_chunks_ = true;
  /// Whether the client, before HTTP/1.1, asked to keep the connection, and so takes it for closed unless told.
  bool awaits_keep_alive_ = false;
  bool keep_alive_ = true;
  /// Of the request under way.
  std::string method_;
  byte_buffer chunk_buffer_;
  /// The limit of the send queue before it was changed for the last chunk.
  std::optional<int> usual_max_send_queue_;
};

}  // namespace gim
