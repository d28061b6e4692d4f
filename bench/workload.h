#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

// What is measured. The same code runs at both ends of a relayed connection and of a bare UDT one. Every received byte
// is compared with what was sent, and a wrong or missing one throws.

namespace bench {

using clock = std::chrono::steady_clock;

/// One end of a connection, with blocking calls.
class stream {
 public:
  virtual ~stream() = default;
  /// False when the connection ended first.
  virtual bool send(std::string_view bytes) = 0;
  /// What one read gives; 0 at the end of the stream.
  virtual std::size_t receive(char* buffer, std::size_t size) = 0;
};

enum class workload : char {
  /// Asks for an endless stream. Gives bytes per second, counted from the request, so a slow start is part of it.
  download = 'd',
  /// Sends one byte and reads a reply of 20 kB, again and again. Gives the median time in seconds.
  requests = 'r',
};

/// The server's side, until the client goes. It sends in blocks of 64 KiB, and nothing before it was asked: the UDT
/// library counts what is sent straight after the accept as lost, and slows down for good.
void serve(stream& client);

/// The client's side, for about `length`. It reads in blocks of up to 64 KiB.
double measure(workload kind, stream& server, std::chrono::milliseconds length);

double median(std::vector<double> values);
double seconds_since(clock::time_point start);

}  // namespace bench
