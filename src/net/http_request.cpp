#include "net/http_request.h"

#include <memory>

namespace gim {

void http_request::reset() {
  url_message_impl::reset();
  method_.clear();
  target_ = new simple_uri;
}

url_request* http_request::clone() const {
  auto copy = std::make_unique<http_request>();
  copy->set_protocol(get_protocol());
  copy->set_version(get_version());
  copy->set_headers(get_const_headers());
  copy->method_ = method_;
  copy->target_ = target_->clone();
  return copy.release();
}

void http_request::print(output_stream& out) const {
  detail::print_head(out, method_ + ' ' + get_target_text() + ' ' + protocol_token(), *get_const_headers());
}

}  // namespace gim
