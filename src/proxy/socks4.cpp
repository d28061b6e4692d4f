#include "proxy/socks4.h"

namespace gim {

bool socks4_request::read(data_input_stream& in) {
  *this = {};
  if (!in.is_available(min_size)) in.set_failed();
  in.read_u8(version);
  in.read_u8(command);
  in.read_u16(port);
  in.read_u32(address);
  for (std::uint8_t byte = 0; in.read_u8(byte) && byte != 0;) user_id += static_cast<char>(byte);
  return in.good();
}

void socks4_request::write(data_output_stream& out) const {
  out.write_u8(version);
  out.write_u8(command);
  out.write_u16(port);
  out.write_u32(address);
  out.write_block(user_id.data(), static_cast<int>(user_id.size()));
  out.write_u8(0);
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
