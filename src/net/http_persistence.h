#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "net/url_message.h"

// When an HTTP connection outlives an exchange, as both of its ends must agree.

namespace gim {

/// Whether the message's protocol version is at least 1.1, which carries persistent connections and chunked bodies.
bool is_http_1_1_or_later(const url_message& message);

/// The length of a request body whose end cannot be told, so that it never counts as having arrived.
inline constexpr std::uint64_t endless_body = std::numeric_limits<std::uint64_t>::max();

/// How long the body of `request` is: 0 without one, `endless_body` when its head does not say in one number.
std::uint64_t declared_body_length(const url_request& request);

/// Whether the head of `request` says where its body ends in one way only: by one length, or by a transfer coding,
/// and with every field name a token, so that no reader can take a field for another or a line for no field.
bool frames_body_soundly(const url_request& request);

/// What a "Content-Length" says, when it is one decimal number and nothing else. Readers that take a sign, a list,
/// other white space or what follows the digits would each find another end of the body.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

/// Whether the response to a request with `method` and of `status` carries a body at all, whatever its headers say.
bool has_body(const char* method, int status);
bool has_body(const url_request& request, const url_response& response);

/// Whether the receiver of `response` can tell where its body ends without the close of the connection.
bool has_framed_body(const url_request& request, const url_response& response, bool chunked);

/// Whether the "Connection" header, a list of options in any letter case, holds `option` (in lower case).
bool has_connection_option(const url_message& message, const char* option);

/// Whether the sender of `message` keeps the connection open after this exchange: from HTTP/1.1 on unless it says
/// "Connection: close", before that only when it says "Connection: keep-alive".
bool keeps_connection(const url_message& message);

}  // namespace gim
