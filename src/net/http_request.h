#pragma once

#include <string>

#include "net/simple_uri.h"
#include "net/url_message_impl.h"

namespace gim {

class http_request final : public detail::url_message_impl<url_request> {
 public:
  void reset() override;
  url_request* clone() const override;
  const char* get_method() const override { return method_.c_str(); }
  void set_method(const char* method) override { method_ = detail::or_empty(method); }
  uri* get_target() override { return target_.get(); }
  const char* get_target_text() const override { return target_->get_text(); }
  void set_target(const char* target) override { target_->parse(target); }
  void print(output_stream& out) const override;

  void put_header(const char* name, const char* value) { set_header(name, value); }

 private:
  std::string method_;
  ref_ptr<uri> target_ = new simple_uri;
};

}  // namespace gim
