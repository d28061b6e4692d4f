/*
 * Measures how many answers a second the HTTP server gives its own client, with both on one event
 * loop in this process. The calling thread sets things up and has the first request sent; from
 * then on each completed response triggers the next request. After `length` the caller raises a
 * flag, and the next completion ends the chain by fulfilling a promise. The caller waits for that
 * before it reads the server's counters and computes the rate.
 */
#include "kept_connection.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

#include "foundation/associative_string_array.h"
#include "net/http_connection_impl.h"
#include "net/http_server_impl.h"
#include "support/plain_sockets.h"
#include "support/running_loop.h"

namespace bench {
namespace {

const std::string body(100, 'b');
constexpr std::int64_t requests_per_connection = 100;

struct answering final : gim::http_server_listener {
  struct handler final : gim::url_handler_adapter {
    explicit handler(answering* its_server) : server(its_server) {}

    void handle_request(gim::url_session* session, gim::url_request* /*request*/) override {
      session->get_response()->set_status(200);
      session->get_response()->set_header("Content-Length", std::to_string(body.size()).c_str());
      if (session->send_header() && session->send_data(body.data(), body.size())) session->finish();
      ++server->answers;
    }

    answering* server;
  };

  gim::url_handler* create_handler(gim::http_server*, gim::url_session* session, gim::url_request*) override {
    const std::string peer = session->get_io_session()->remote_address().to_string();
    // A changed peer address means a new connection, since the client then comes from another
    // port. Requests in a row from the same peer count as one connection.
    connections += peer != last_peer;
    last_peer = peer;
    return new handler(this);
  }

  std::int64_t answers = 0;
  std::string last_peer;
  std::int64_t connections = 0;
};

/// Asks again from each completion, until told to stop.
struct asking final : gim::http_connection_listener {
  void on_response(gim::http_connection*, gim::url_response*, const char*) override {}
  void on_data(gim::http_connection*, const std::uint8_t*, int) override {}
  void on_complete(gim::http_connection* connection, std::int64_t received) override {
    if (received != static_cast<std::int64_t>(body.size())) return failed("a body came short");
    // Neither this branch nor the failure above asks again, which ends the chain: a promise takes
    // only one result.
    if (stopping) return stopped.set_value();
    ask(connection);
  }
  void on_error(gim::http_connection*, int code) override { failed("error " + std::to_string(code)); }

  void ask(gim::http_connection* connection) { connection->request(url.c_str(), "GET", headers.get()); }
  void failed(const std::string& why) { stopped.set_exception(std::make_exception_ptr(std::runtime_error(why))); }

  std::string url;
  gim::ref_ptr<gim::string_table> headers = new gim::associative_string_array<>;
  std::atomic<bool> stopping = false;
  std::promise<void> stopped;
};

}  // namespace

double measure_answers_on_kept_connection(std::chrono::milliseconds length) {
  // Both listeners are handed over as plain pointers. Declared before the loop, the server and the
  // client, they outlive all three even when an exception leaves the function.
  answering server_side;
  asking client_side;
  const support::reserved_tcp_port port;
  support::running_loop loop;
  gim::ref_ptr<gim::http_server> server = loop.run([&] {
    const gim::ref_ptr<gim::http_server> made = new gim::http_server_impl(loop.get());
    made->set_listener(&server_side);
    made->set_reuse_address(true);
    if (!made->start(port.port())) throw std::runtime_error("the server did not start");
    return made;
  });
  // An HTTP/1.0 request, as the client sends, keeps the connection only when it asks to.
  client_side.headers->set("Connection", "keep-alive");
  client_side.url = "http://127.0.0.1:" + std::to_string(port.port()) + "/";
  gim::ref_ptr<gim::http_connection> client = loop.run([&] {
    const gim::ref_ptr<gim::http_connection> made = new gim::http_connection_impl(loop.get());
    made->set_listener(&client_side);
    return made;
  });

  // The first answer also opens the connection: one connect among thousands of answers.
  const auto start = std::chrono::steady_clock::now();
  loop.run([&] { client_side.ask(client.get()); });
  std::this_thread::sleep_for(length);
  client_side.stopping = true;
  // Waits for the request under way, so that its answer and its time both count, and rethrows what
  // `failed` stored.
  client_side.stopped.get_future().get();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  // The counter is not atomic, so it is read on the loop, where the handlers change it.
  const std::int64_t answers = loop.run([&] { return server_side.answers; });

  loop.run([&] {
    client.reset();
    server.reset();
  });
  // The server closes after the hundredth request on a connection.
  if (server_side.connections > answers / requests_per_connection + 1) {
    // For example, 250 answers allow 250 / 100 + 1 = 3 connections, and a fourth means that one
    // closed early.
    throw std::runtime_error("the connection was not kept");
  }
  return static_cast<double>(answers) / spent.count();
}

}  // namespace bench
