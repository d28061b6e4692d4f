#include "proxy/socks4.h"

namespace gim {
namespace {

/// Appends the bytes before the next NUL to `text`, and fails the stream once `text` would hold more than `limit`.
void read_text(data_input_stream& in, std::string& text, std::size_t limit) {
  for (std::uint8_t byte = 0; in.read_u8(byte) && byte != 0;) {
    text += static_cast<char>(byte);
    if (text.size() > limit) return in.set_failed();
  }
}

void write_text(data_output_stream& out, const std::string& text) {
  out.write_block(text.data(), static_cast<int>(text.size()));
  out.write_u8(0);
}

}  // namespace

bool socks4_request::read(data_input_stream& in) {
  *this = {};
  if (!in.is_available(min_size)) in.set_failed();
  in.read_u8(version);
  in.read_u8(command);
  in.read_u16(port);
  in.read_u32(address);
  read_text(in, user_id, std::string::npos);
  if (in.good() && announces_host_name()) read_text(in, host_name, max_host_name_size);
  return in.good();
}

void socks4_request::write(data_output_stream& out) const {
  out.write_u8(version);
  out.write_u8(command);
  out.write_u16(port);
  out.write_u32(address);
  write_text(out, user_id);
  if (announces_host_name()) write_text(out, host_name);
}

bool socks4_response::read(data_input_stream& in) {
  std::uint8_t reply_version = 0;
  in.read_u8(reply_version);
  in.read_u8(status);
  in.read_u16(port);
  in.read_u32(address);
  if (reply_version != 0) in.set_failed();
  return in.good();
}

void socks4_response::write(data_output_stream& out) const {
  out.write_u8(0);
  out.write_u8(status);
  out.write_u16(port);
  out.write_u32(address);
}

}  // namespace gim
