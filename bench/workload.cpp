#include "workload.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/payload.h"

namespace bench {
namespace {

constexpr std::size_t block_size = 65536;
constexpr std::size_t reply_size = 20'000;
/// A prime, so that no run of lost blocks or packets goes unnoticed by being a whole number of periods.
constexpr std::size_t period = 1'000'003;

/// An endless sequence of bytes that both ends know.
class known_bytes {
 public:
  known_bytes() { bytes_ += bytes_.substr(0, block_size); }

  /// At most a block.
  std::string_view next(std::size_t size) {
    const std::string_view piece(&bytes_[position_], size);
    position_ = (position_ + size) % period;
    return piece;
  }

 private:
  std::string bytes_ = support::payload(period);
  std::size_t position_ = 0;
};

class client {
 public:
  explicit client(stream& server) : server_(server) {}

  double download(clock::duration length) {
    const clock::time_point start = clock::now();
    ask(workload::download);
    std::size_t total = 0;
    do total += receive_checked(block_size);
    while (clock::now() - start < length);
    return static_cast<double>(total) / seconds_since(start);
  }

  double requests(clock::duration length) {
    const clock::time_point end = clock::now() + length;
    std::vector<double> times;
    do {
      const clock::time_point start = clock::now();
      ask(workload::requests);
      for (std::size_t missing = reply_size; missing > 0;) missing -= receive_checked(missing);
      times.push_back(seconds_since(start));
    } while (clock::now() < end);
    return median(times);
  }

 private:
  void ask(workload kind) { server_.send(std::string(1, static_cast<char>(kind))); }

  std::size_t receive_checked(std::size_t most) {
    const std::size_t size = server_.receive(buffer_.data(), most);
    if (size == 0) throw std::runtime_error("the stream ended early");
    if (std::string_view(buffer_.data(), size) != expected_.next(size)) throw std::runtime_error("wrong bytes arrived");
    return size;
  }

  stream& server_;
  known_bytes expected_;
  std::vector<char> buffer_ = std::vector<char>(block_size);
};

}  // namespace

void serve(stream& client) {
  known_bytes bytes;
  for (char request = 0; client.receive(&request, 1) == 1;) {
    if (static_cast<workload>(request) == workload::requests) {
      client.send(bytes.next(reply_size));
      continue;
    }
    while (client.send(bytes.next(block_size))) {
    }
  }
}

double measure(workload kind, stream& server, std::chrono::milliseconds length) {
  return kind == workload::download ? client(server).download(length) : client(server).requests(length);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return (values.at(values.size() / 2) + values.at((values.size() - 1) / 2)) / 2;
}

double seconds_since(clock::time_point start) { return std::chrono::duration<double>(clock::now() - start).count(); }

}  // namespace bench
