#include "fuzz/http_splits.h"

void fuzz::run(const std::string& input) {
  static constexpr int max_header_size = 1024;  // the least that can be set, so that inputs reach it
  check_splits([] { return new gim::http_response_decoder(max_header_size); }, input, max_header_size);
}
