#include "net/http_message_decoder.h"

#include "net/http_message_parser.h"
#include "net/http_request.h"
#include "net/http_response.h"

namespace gim {
namespace {

constexpr std::string_view block_end = "\r\n\r\n";
constexpr int first_interim_status = 100;
constexpr int last_interim_status = 199;

ref_ptr<url_message> parse_with(http_message_parser&& parser, std::string_view block) {
  return parser.parse_header_block(block.data(), static_cast<int>(block.size())) ? parser.get_message() : nullptr;
}

}  // namespace

void http_message_decoder::reset() {
  buffered_message_decoder::reset();
  header_phase_ = true;
}

int http_message_decoder::decode_step(const std::uint8_t* data, int size) {
  if (header_phase_) return decode_header_block(std::string_view(reinterpret_cast<const char*>(data), size));
  listener()->on_message(this, {nullptr, data, size});
  return size;
}

// Each head is bounded by its own length, and not by what is held between blocks: a head that came whole in one block
// would pass where the same bytes in pieces fail, and a reader in front that cuts them otherwise would take another
// request from them than we do.
int http_message_decoder::decode_header_block(std::string_view bytes) {
  const auto limit = static_cast<std::size_t>(max_held_bytes());
  const std::size_t end = bytes.substr(0, limit).find(block_end);
  if (end == std::string_view::npos) {
    // With as many bytes as the limit and no end among them, the head can end only past it.
    return bytes.size() < limit ? 0 : -1;
  }
  const std::string_view block = bytes.substr(0, end + block_end.size());

  const ref_ptr<url_message> message = parse(block);
  if (!message) {
    fail(bad_header_block);
    return -1;
  }
  if (is_interim(*message)) return static_cast<int>(block.size());
  header_phase_ = false;  // before the event, or it would undo a reset by the listener
  listener()->on_message(this, {message.get(), nullptr, 0});
  return static_cast<int>(block.size());
}

ref_ptr<url_message> http_request_decoder::parse(std::string_view block) const {
  return parse_with(http_request_parser(new http_request), block);
}

ref_ptr<url_message> http_response_decoder::parse(std::string_view block) const {
  return parse_with(http_response_parser(new http_response), block);
}

bool http_response_decoder::is_interim(const url_message& message) const {
  const int status = static_cast<const url_response&>(message).get_status();
  return status >= first_interim_status && status <= last_interim_status;
}

}  // namespace gim
