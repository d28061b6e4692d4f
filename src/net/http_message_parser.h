#pragma once

#include <string>
#include <string_view>

#include "net/url_message.h"

namespace gim {

/// Whether `text` is one token, as a field name must be: letters, digits and a few marks, nothing else.
bool is_token(std::string_view text);

/// Fills a message from one header block. A local object of whoever decodes that block.
class http_message_parser {
 public:
  enum start_line_result : int {
    accepted = 0,
    bad_protocol = -2,
    bad_status_line = -3,
    bad_status_code = -4,
    bad_request_line = -5,
  };

  /// Takes a line without its end, and returns a `start_line_result`.
  virtual int parse_start_line(const std::string& line) = 0;
  virtual url_message* get_message() = 0;

  /// Reads the start line and the headers, up to the empty line. Of repeated headers the last wins, but for
  /// differing Content-Length lines, which are kept as a list for the reader to refuse.
  bool parse_header_block(const char* block, int size);
  /// Reads a token such as "HTTP/1.1", and returns a `start_line_result`.
  int parse_protocol(const std::string& token);

 protected:
  ~http_message_parser() = default;

  /// Whether a field line that readers could take in different ways is kept as sent, for the reader to refuse, rather
  /// than refused here: a name with white space around it or any other byte that is no token's, a line that starts
  /// with white space, and a line without a name or a colon, which is kept as a field without a name. Otherwise only
  /// blanks between the name and the colon are dropped.
  virtual bool keeps_fields_as_sent() const { return false; }

 private:
  bool parse_header_line(const std::string& line);
};

class http_request_parser final : public http_message_parser {
 public:
  explicit http_request_parser(url_request* request) : request_(request) {}

  int parse_start_line(const std::string& line) override;
  url_message* get_message() override { return request_.get(); }

 private:
  /// A server is the reader that must refuse them, with an answer that says so.
  bool keeps_fields_as_sent() const override { return true; }

  ref_ptr<url_request> request_;
};

class http_response_parser final : public http_message_parser {
 public:
  explicit http_response_parser(url_response* response) : response_(response) {}

  int parse_start_line(const std::string& line) override;
  url_message* get_message() override { return response_.get(); }

 private:
  ref_ptr<url_response> response_;
};

}  // namespace gim
