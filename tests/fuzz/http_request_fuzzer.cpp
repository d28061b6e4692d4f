/*
 * Checks that a stream of HTTP requests decodes the same however its bytes are split into blocks.
 */
#include "fuzz/http_splits.h"

void fuzz::run(const std::string& input) {
  check_splits([] { return new gim::http_request_decoder; }, input, gim::http_request_decoder::max_header_size);
}
