#pragma once

#include <string>

#include "net/url_message_impl.h"

namespace gim {

/// The statuses that the toolkit itself acts on.
namespace http_status {
inline constexpr int ok = 200;
inline constexpr int no_content = 204;
inline constexpr int partial_content = 206;
inline constexpr int multiple_choices = 300;
inline constexpr int moved_permanently = 301;
inline constexpr int found = 302;
inline constexpr int see_other = 303;
inline constexpr int not_modified = 304;
inline constexpr int temporary_redirect = 307;
inline constexpr int permanent_redirect = 308;
inline constexpr int bad_request = 400;
inline constexpr int not_found = 404;
}  // namespace http_status

class http_response final : public detail::url_message_impl<url_response> {
 public:
  void reset() override;
  int get_status() const override { return status_; }
  void set_status(int status) override;
  const char* get_reason() const override { return reason_.c_str(); }
  void set_reason(const char* reason) override { reason_ = detail::or_empty(reason); }
  void print(output_stream& out) const override;

  void put_header(const char* name, const char* value) { set_header(name, value); }

 private:
  std::string reason_;
  int status_ = 0;
};

}  // namespace gim
