#include "net/http_response.h"

namespace gim {
namespace {

constexpr struct {
  int status;
  const char* reason;
} status_texts[] = {
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {416, "Requested Range Not Satisfiable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};

}  // namespace

void http_response::reset() {
  url_message_impl::reset();
  status_ = 0;
}

void http_response::set_status(int status) {
  status_ = status;
  for (const auto& known : status_texts) {
    if (known.status == status) reason_ = known.reason;
  }
}

void http_response::print(output_stream& out) const {
  detail::print_head(out, protocol_token() + ' ' + std::to_string(status_) + ' ' + reason_, *get_const_headers());
}

}  // namespace gim
