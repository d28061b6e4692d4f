#include "net/message_decoder_adapter.h"

namespace gim {

message_decoder_listener* detail::dummy_message_decoder_listener::instance() {
  static dummy_message_decoder_listener listener;
  return &listener;
}

message_decoder* dummy_message_decoder::instance() {
  // Never released: sessions may still be made while the process exits.
  static const auto& decoder = *new ref_ptr<message_decoder>(new dummy_message_decoder);
  return decoder.get();
}

}  // namespace gim
