#pragma once

#include "foundation/buffer_holder.h"
#include "udt/udt_packets.h"

/// A data packet that waits: for the peer's acknowledgement, or for the reader.
struct udt_data_packet {
  udt_data_packet(udt_data_packet_header header, const void* data, std::size_t size)
      : header(std::move(header)), payload(new gim::simple_buffer_holder(data, size)) {}

  udt_data_packet_header header;
  gim::ref_ptr<gim::buffer_holder> payload;
};
