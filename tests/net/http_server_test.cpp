/*
 * Runs a real HTTP server on a local port and checks the exact bytes that clients get from it,
 * along with the order of events that its handlers see. The server, its sessions and the handlers
 * work on the thread of a running loop, while the test thread plays the client through raw
 * sockets, curl or Python. A test installs an answer function with serve, sends requests, and then
 * reads both the stream and the recorded events. Whatever touches the server or a session from the
 * test thread goes through loop.run, and settled_events shows that nothing more was reported.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "event_recorder.h"
#include "net/http_connection_impl.h"
#include "net/http_message_decoder.h"
#include "net/http_server_impl.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/payload.h"
#include "support/running_loop.h"

namespace gim {
namespace {

using support::tcp_stream;

// An HTTP/1.1 request without a Connection field, so the connection stays open by default.
const std::string get = "GET / HTTP/1.1\r\n\r\n";
// Says 1.0 although the requests say 1.1: a response has its own version, which is 1.0 until it is
// set.
const std::string not_found = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
const std::string connection_close = "Connection: close\r\n";
const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Each line in more_headers must bring its own line end; the last one added here is the blank line
// that ends the head.
std::string plain_head(std::size_t length, const std::string& more_headers = "") {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n" + more_headers + "\r\n";
}

/// The head of the answer after which the server closes.
std::string last_head(std::size_t length) { return plain_head(length, connection_close); }

/// `head` with a line added at its end.
std::string with_line(const std::string& head, const std::string& line) {
  // The head must end in its blank line: the two characters cut off are that line, and the one put
  // back after the new line replaces it. The line must bring its own line end.
  return head.substr(0, head.size() - 2) + line + "\r\n";
}

// Leaves the exchange open: the caller calls finish, at once or later. An empty body is not sent
// at all, so such an answer is one write and gives one "sent" event, where a body makes it two.
void send_plain(url_session& session, const std::string& body) {
  session.get_response()->set_status(200);
  session.get_response()->set_header("Content-Length", std::to_string(body.size()).c_str());
  EXPECT_TRUE(session.send_header());
  EXPECT_TRUE(body.empty() || session.send_data(body.data(), body.size()));
}

void start_chunked(url_session& session) {
  session.get_response()->set_status(200);
  // Must come before the head is sent, since the head announces the coding. It also makes the
  // answer say HTTP/1.1, as chunked_head shows, though the response starts at 1.0.
  session.set_chunked(true);
  EXPECT_TRUE(session.send_header());
}

/// The status of each answer in `stream`, with what it says it was asked for. The answers have no bodies.
std::string answers_in(const std::string& stream) {
  std::string answers;
  // Looks for the start of a status line anywhere in the stream, which is why a body that held
  // this text would be counted as an answer.
  for (std::size_t at = stream.find("HTTP/1."); at != std::string::npos; at = stream.find("HTTP/1.", at + 1)) {
    const std::size_t end = stream.find("\r\n\r\n", at);
    const std::string head = stream.substr(at, end == std::string::npos ? end : end - at);
    const std::size_t asked = head.find("\r\nAsked: ");
    // The status stands at offset 9, after "HTTP/1.0 ", and the value 9 characters after the start
    // of "\r\nAsked: ". If Asked is the last field, no line end follows it in head; the length
    // then comes out huge and substr takes the text up to the end. An answer 200 with "Asked:
    // /echo" gives "200 /echo".
    answers +=
        (answers.empty() ? "" : ", ") + head.substr(9, 3) +
        (asked == std::string::npos ? "" : ' ' + head.substr(asked + 9, head.find("\r\n", asked + 2) - asked - 9));
  }
  return answers;
}

/// Records the events of its handlers. `answer` runs for each request, and sees it and its session as members.
class http_server_test : public testing::Test, public http_server_listener, public event_recorder {
 protected:
  struct handler final : url_handler_adapter {
    explicit handler(http_server_test* its_test) : test(its_test) {}

    void handle_request(url_session*, url_request*) override {
      // Runs before the event is recorded, so a test that has seen "request" knows that the answer
      // function has returned.
      test->answer();
      test->record("request");
    }
    void on_body(url_session*, const std::uint8_t* data, std::size_t size) override {
      // The event carries the total so far and not the size of the piece: pieces of 2 and 1 bytes
      // give "body 2" and "body 3". Tests can wait for the last total however the network cuts the
      // body. The total runs on over requests until a test clears it.
      test->body += as_text(data, size);
      test->record("body " + std::to_string(test->body.size()));
    }
    void on_error(url_session*, int code) override { test->record("error " + std::to_string(code)); }
    void on_sent(url_session*, std::size_t) override { test->record("sent"); }
    // A null session tells that the connection was closed along with the exchange.
    void after_sent(url_session* session) override { test->record(session ? "done" : "done and closed"); }

    http_server_test* test;
  };

  void TearDown() override {
    // The server and the session are released on the loop thread, where they were created and
    // used, and while the loop still runs.
    loop.run([&] {
      server.reset();
      session.reset();
    });
  }

  // Keeps the session and request of the latest call, so that answers and tests can reach them as
  // members. With no answer function it returns null, which the server turns into a 404.
  url_handler* create_handler(http_server*, url_session* its_session, url_request* its_request) override {
    session = its_session;
    request = its_request;
    record("create");
    return answer ? new handler(this) : nullptr;
  }

  // Replaces the answer function and the server. It may be called repeatedly in a test: the old
  // server is released before the new one starts, because both use the same port.
  void serve(std::function<void()> how) {
    loop.run([&] {
      answer = std::move(how);
      server.reset();
      server = new http_server_impl(loop.get());
      server->set_listener(this);
      server->set_reuse_address(true);
      EXPECT_TRUE(server->start(port.port()));
    });
  }

  void serve_plain(const std::string& text) {
    // The text is copied into the function, which runs long after this call has returned and its
    // argument may be gone.
    serve([this, text] {
      send_plain(*session, text);
      session->finish();
    });
  }

  tcp_stream client_sending(const std::string& bytes) {
    tcp_stream client = tcp_stream::connect(port.port());
    client.send(bytes);
    return client;
  }

  // The path may hold a range such as /[1-2], which curl expands to several requests in one run,
  // reusing the connection if it can.
  std::string curl(texts arguments, const std::string& path = "/") {
    arguments.push_back("http://127.0.0.1:" + std::to_string(port.port()) + path);
    const auto result = support::curl(arguments);
    EXPECT_EQ(result.status, 0);
    return result.output;
  }

  // Lets the loop finish what is pending before taking the events, so an empty result means that
  // nothing more came and not that it was too early to look.
  texts settled_events() {
    loop.settle();
    return rest();
  }

  int session_count() {
    return loop.run([&] { return server->get_session_count(); });
  }

  support::reserved_tcp_port port;
  // Null means that no handler is created.
  std::function<void()> answer;
  ref_ptr<http_server> server;
  // Replaced at each "create". The reference keeps a session usable for the tests after the server
  // has dropped it.
  ref_ptr<url_session> session;
  ref_ptr<url_request> request;
  std::string body;
  // Declared last and therefore destroyed first, while the members that its callbacks use still
  // exist.
  support::running_loop loop;
};

TEST_F(http_server_test, gives_curl_a_404_without_a_handler_or_a_listener) {
  serve(nullptr);
  EXPECT_EQ(curl({"--include"}), not_found);
  loop.run([&] { server->set_listener(nullptr); });
  EXPECT_EQ(curl({"--include"}), not_found);
  // One event for two requests: the first asked the listener for a handler and got none, the
  // second had no listener to ask.
  EXPECT_EQ(rest(), texts{"create"});
}

TEST_F(http_server_test, keeps_the_connection_after_a_404_unless_the_request_brought_a_body) {
  serve(nullptr);
  tcp_stream client = client_sending(get);
  EXPECT_EQ(receive_head(client), not_found);
  client.send("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab");
  // The unread body is the reason for closing: this 404 says so in its head, and the stream ends
  // after it.
  EXPECT_EQ(client.receive_all(), with_line(not_found, connection_close));
}

TEST_F(http_server_test, gives_curl_a_plain_body) {
  const std::string file = support::payload(3'000'000);
  serve_plain(file);
  EXPECT_EQ(support::difference(curl({}), file), "");
}

TEST_F(http_server_test, gives_curl_a_chunked_body_that_was_finished_on_a_full_queue) {
  std::string accepted;
  serve([&] {
    start_chunked(*session);
    // Chunks grow from 10 bytes, doubling the variable part. The bound allows 27 of them, more
    // than the queue takes, so the loop is left by a refusal. A refused chunk is not added to
    // accepted and must not reach curl either.
    for (std::size_t size = 1; size < 100'000'000; size *= 2) {
      const std::string chunk = support::payload(size + 9, size);
      if (!session->send_data(chunk.data(), chunk.size())) break;
      accepted += chunk;
    }
    EXPECT_EQ(session->get_io_session()->send_queue_size(), 16);
    // The queue is at its limit, yet the zero chunk that ends the body must still go out, or curl
    // would report a body cut short.
    session->finish();
  });
  const std::string received = curl({});
  loop.settle();
  EXPECT_EQ(support::difference(received, accepted), "");
}

TEST_F(http_server_test, takes_a_post_body_from_curl_and_keeps_the_connection) {
  const std::string upload = support::payload(200'000);
  const support::temp_directory folder;
  support::write_file(folder / "upload", upload);
  serve([&] {
    // Without this the second upload would count on from 200000, and the event that the answer
    // waits for would not come.
    body.clear();
    inside("body 200000", [&] {
      session->get_response()->set_header("Connection", "keep-alive");  // or curl would not try
      send_plain(*session, request->get_method() + body);
      session->finish();
    });
  });
  // The empty Expect field stops curl from asking for permission before it sends the body. After
  // each answer curl prints how many connections it opened: 1 for the first request and 0 for the
  // second, which shows that the connection was reused.
  const std::string output = curl(
      {"--data-binary", '@' + folder / "upload", "--header", "Expect:", "--write-out", "%{num_connects}"}, "/[1-2]");
  EXPECT_EQ(support::difference(output, "POST" + upload + "1POST" + upload + '0'), "");
}

TEST_F(http_server_test, serves_curl_a_hundred_requests_on_one_connection_and_then_closes_it) {
  serve([&] {
    // Without a body, so that no response waits for a delayed acknowledgement. curl keeps a 1.1 connection.
    session->get_response()->set_version("1.1");
    session->get_response()->set_header("Asked", request->get_target()->get_file_name());
    send_plain(*session, "");
    session->finish();
  });
  std::string expected;
  // Requests 1 and 101 open a connection and the others reuse one, so the lines run "1 1", "2 0"
  // and so on up to "101 1", "102 0".
  for (int i = 1; i <= 102; ++i) expected += std::to_string(i) + (i == 1 || i == 101 ? " 1\n" : " 0\n");
  EXPECT_EQ(curl({"--write-out", "%header{asked} %{num_connects}\n"}, "/[1-102]"), expected);
  const texts first_connection = until("done and closed");
  EXPECT_EQ(std::count(first_connection.begin(), first_connection.end(), "request"), 100);
}

// The requests after the hundredth are never read; a close with them unread would reset the connection, and the client
// would lose what it had not read yet of the answers.
TEST_F(http_server_test, closes_after_the_hundredth_of_pipelined_requests_without_losing_an_answer) {
  // Hides the fixture's member of the same name inside this test; the function below sends this
  // string.
  const std::string answer = support::payload(20'000);
  serve([&] {
    session->get_response()->set_version("1.1");
    send_plain(*session, answer);
    session->finish();
  });
  std::string requests;
  // A request is 1029 bytes long, so about 30 kB are still unserved after the hundredth.
  for (int i = 1; i <= 130; ++i) requests += "GET / HTTP/1.1\r\nPadding: " + std::string(1000, 'p') + "\r\n\r\n";
  tcp_stream client = client_sending(requests);
  until("done and closed");
  std::string expected;
  for (int i = 1; i <= 100; ++i) {
    // Dropping the first 8 characters removes "HTTP/1.0" from the helper's head, so that the
    // version set by the handler can stand there. The hundredth answer alone says close.
    expected += "HTTP/1.1" + (i < 100 ? plain_head(answer.size()) : last_head(answer.size())).substr(8) + answer;
  }
  EXPECT_EQ(support::difference(client.receive_all(), expected), "");
  EXPECT_FALSE(client.was_reset());
}

TEST_F(http_server_test, frames_chunks_exactly_and_starts_each_request_afresh) {
  serve([&] {
    // This function runs for both requests on the connection, so the checks also show that the
    // status, the chunked flag and the finished state of the first do not carry over.
    EXPECT_EQ(printable_to_string(*session->get_response()), "HTTP/1.0 0 \r\n\r\n");
    EXPECT_FALSE(session->is_chunked() || session->is_finished());
    EXPECT_EQ(session->get_io_session()->get_max_send_queue(), 16);
    start_chunked(*session);
    // Comes too late to matter: the head has promised chunks, and the data below is still framed
    // as chunks.
    session->set_chunked(false);
    // Accepted without a write, for a chunk of length zero would end the body. This is why three
    // "sent" events follow and not four: the head, the data and the end.
    EXPECT_TRUE(session->send_data("", 0));
    EXPECT_TRUE(session->send_data("0123456789", 10));
    session->finish();
    session->finish();
    EXPECT_FALSE(session->send_data("late", 4));
  });
  // The chunk length is hexadecimal, so 10 bytes are announced as "a".
  const std::string response = chunked_head + "a\r\n0123456789\r\n0\r\n\r\n";
  tcp_stream client = client_sending(get);
  EXPECT_EQ(client.receive(response.size()), response);
  EXPECT_EQ(until("done"), (texts{"create", "request", "sent", "sent", "sent", "done"}));

  // Set between two requests, it holds for the next one, whose head then says close.
  loop.run([&] { session->set_keep_alive(false); });
  client.send(get);
  EXPECT_EQ(client.receive_all(), with_line(chunked_head, connection_close) + "a\r\n0123456789\r\n0\r\n\r\n");
  EXPECT_EQ(until("done and closed").size(), 6U);
  EXPECT_EQ(settled_events(), texts{});
  EXPECT_EQ(session_count(), 1);  // until the client has read the answer and closes in turn
  client.close();
  EXPECT_TRUE(support::eventually([&] { return session_count() == 0; }));
  EXPECT_EQ(settled_events(), texts{});
}

TEST_F(http_server_test, ends_an_exchange_that_is_finished_after_its_last_write) {
  // Nothing is finished here: the head goes out, and the exchange stays open until the loop below
  // ends it.
  serve([&] { send_plain(*session, ""); });
  tcp_stream client = tcp_stream::connect(port.port());
  for (const bool keep_alive : {true, false}) {
    client.send(get);
    EXPECT_EQ(receive_head(client), plain_head(0));
    until("sent");
    loop.run([&] {
      // In the second round this comes after the head was written without a Connection field. The
      // server closes all the same, and the second call of finish adds no event.
      session->set_keep_alive(keep_alive);
      session->finish();
      session->finish();
    });
    EXPECT_EQ(settled_events(), texts{keep_alive ? "done" : "done and closed"});
  }
  EXPECT_EQ(client.receive_all(), "");
}

// Answered before their bodies have come: the head says what follows, and the server keeps to it.
TEST_F(http_server_test, takes_the_rest_of_a_body_as_body_and_closes_where_it_cannot_tell_its_end) {
  serve_plain("");
  // A known length lets the server skip the late rest of a body and stay open. In the third row
  // "d" arrives after the answer, and the request behind it is served. The last row closes,
  // because its transfer coding counts and not the length beside it.
  const struct {
    const char* ending;
    std::string rest_of_body;
    bool stays_open;
  } cases[] = {
      {"Content-Length: 3\r\n\r\nabc", "", true},
      {"Content-Length: 0\r\n\r\n", "", true},
      {"Content-Length: 4\r\n\r\nabc", "d", true},
      {"content-length: 18\r\n\r\n", std::string(18, 'x'), true},
      {"Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    tcp_stream client = client_sending(std::string("POST / HTTP/1.1\r\n") + c.ending);
    EXPECT_EQ(receive_head(client), c.stays_open ? plain_head(0) : last_head(0));
    client.send(c.rest_of_body + get);
    EXPECT_EQ(receive_head(client), c.stays_open ? plain_head(0) : "");
  }
}

// However much of a transfer-coded body has come, the rest of it cannot be told from the next request.
TEST_F(http_server_test, closes_after_a_body_of_unknown_end_when_it_answers_after_part_of_it) {
  serve([] {});
  tcp_stream client = client_sending("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  until("request");
  client.send("5\r\nhello\r\n0\r\n\r\n");
  // Compares the start of the event and not the number, which depends on how much of the body came
  // in one piece.
  EXPECT_EQ(next().rfind("body ", 0), 0U);
  loop.run([&] {
    send_plain(*session, "ok");
    session->finish();
  });
  ASSERT_EQ(receive_head(client), last_head(2));
  EXPECT_EQ(client.receive(2), "ok");
  // The last chunk has arrived as well, but the server still does not take these bytes for a new
  // request.
  client.send(get);
  EXPECT_EQ(client.receive_all(), "");
}

// A proxy in front could take another end of the body, and pass what we would read as a request for its own bytes.
TEST_F(http_server_test, refuses_a_head_that_does_not_say_where_its_body_ends_in_one_way) {
  serve_plain("");
  const std::string bad_request = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n" + connection_close + "\r\n";
  // With a length of 5 the body is "hello" and a whole request follows; with a length of 0 the
  // next request would begin at "helloGET". A sound head therefore gets two answers, and the
  // others get one 400 and no handler.
  const std::string smuggled = "helloGET /smuggled HTTP/1.1\r\n\r\n";
  // The large length is 2^64, which would wrap to 0 in 64 bits. Two equal lengths agree on the end
  // and are accepted.
  const std::pair<std::string, bool> cases[] = {
      {"Content-Length: 5\r\nContent-Length: 0\r\n", false},
      {"Content-Length: 0\r\nContent-Length: 5\r\n", false},
      {"Content-Length : 5\r\n", false},
      {"Content-Length\t: 5\r\n", false},
      {"Host: h\r\n Content-Length: 5\r\n", false},
      {"Content-Length: 0, 5\r\n", false},
      {"Content-Length: -1\r\n", false},
      {"Content-Length: 18446744073709551616\r\n", false},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", true},
  };
  for (const auto& [headers, sound] : cases) {
    SCOPED_TRACE(headers);
    // Throws away the events of the row before, so that the check for none looks at this row
    // alone.
    loop.run([&] { rest(); });
    tcp_stream client = client_sending("POST / HTTP/1.1\r\n" + headers + "\r\n" + smuggled);
    if (sound) {
      EXPECT_EQ(receive_head(client), plain_head(0));
      EXPECT_EQ(receive_head(client), plain_head(0));
    } else {
      EXPECT_EQ(client.receive_all(), bad_request);
      EXPECT_EQ(settled_events(), texts{});
    }
  }
}

// A front proxy or a cache that reads the head strictly takes another end of the body than a lenient reader, and
// passes on what the lenient one serves as a request of its own. Each row: a field line of a POST whose body is a
// whole request, and the answers that the client gets before the server closes.
TEST_F(http_server_test, answers_400_and_closes_on_a_field_that_is_no_token_or_a_length_that_is_no_number) {
  serve([&] {
    session->get_response()->set_header("Asked", request->get_target_text());
    send_plain(*session, "");
    session->finish();
  });
  const std::string bad_request = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n" + connection_close + "\r\n";
  const std::string smuggled = "GET /hello HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string length = std::to_string(smuggled.size());
  // The leading control character is written in octal because a hexadecimal escape would also take
  // in the C that follows it.
  const std::string lines[] = {
      "Content-Length\x01: " + length,    "\001Content-Length: " + length,
      "Content-Length\x7f: " + length,    "Content(Length: " + length,
      "Content\xffLength: " + length,     "Content-Length\": " + length,
      "Content-Length " + length,         ": " + length,
      "Content-Length: " + length + "\v", "Content-Length: \v" + length,
      "Content-Length: " + length + "\f", "Content-Length: \f" + length,
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    tcp_stream client = client_sending("POST /echo HTTP/1.1\r\nHost: h\r\n" + line + "\r\n\r\n" + smuggled);
    // Ends the client's side, so that the server closes and receive_all returns even if it has
    // taken the line and kept the connection.
    shutdown(client.handle(), SHUT_WR);
    const std::string stream = client.receive_all();
    EXPECT_EQ(stream, bad_request) << answers_in(stream);
  }
  // Where the same lines are sound, the body is body.
  tcp_stream client = client_sending("POST /echo HTTP/1.1\r\nContent-Length:\t" + length + " \r\n\r\n" + smuggled);
  shutdown(client.handle(), SHUT_WR);
  EXPECT_EQ(answers_in(client.receive_all()), "200 /echo");
}

// A head longer than the limit gets no answer, and one within it is served with the body that follows it, however the
// client's writes cut them: the same bytes are framed in one way. Each row: the length of the head, its blank line
// included, and whether it is served.
TEST_F(http_server_test, bounds_a_head_by_its_own_length_in_one_write_or_in_pieces) {
  serve_plain("");
  const std::size_t limit = http_request_decoder::max_header_size;
  const std::string start = "POST / HTTP/1.1\r\nContent-Length: 5\r\nA: ";
  const std::pair<std::size_t, bool> cases[] = {{limit, true}, {limit + 1, false}, {10'000, false}};
  for (const auto& [length, served] : cases) {
    // Fills the field so that the head has exactly the wanted length: start is 39 characters and
    // the two line ends are 4, so 10000 needs 9957 letters. The five bytes of the body do not
    // count.
    const std::string request = start + std::string(length - start.size() - 4, 'a') + "\r\n\r\nhello";
    for (const bool in_pieces : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << (in_pieces ? " in 1 kB pieces" : " in one write"));
      loop.run([&] { body.clear(); });
      tcp_stream client = tcp_stream::connect(port.port());
      in_pieces ? client.send_in_pieces(request, 1024) : client.send(request);
      shutdown(client.handle(), SHUT_WR);
      EXPECT_EQ(answers_in(client.receive_all()), served ? "200" : "");
      const texts events = settled_events();
      // A head over the limit leaves no event at all, as no handler is created for it.
      EXPECT_EQ(events.empty(), !served);
      EXPECT_EQ(loop.run([&] { return body; }), served ? "hello" : "");
    }
  }
}

TEST_F(http_server_test, refuses_to_send_a_head_that_holds_a_line_break) {
  serve([&] {
    const std::function<void(url_response*)> spoilers[] = {
        [](url_response* response) { response->set_reason("OK\r\nSet-Cookie: a"); },
        [](url_response* response) { response->set_header("A", "b\nc"); },
        [](url_response* response) { response->set_header("A\r", "b"); },
    };
    for (const auto& spoil : spoilers) {
      spoil(session->get_response());
      EXPECT_FALSE(session->send_header());
      // Takes the bad field out again; it would otherwise spoil the next attempt and the good
      // answer at the end. That the client reads that answer first shows that no part of a refused
      // head was sent.
      session->reset();
    }
    send_plain(*session, "");
  });
  tcp_stream client = client_sending(get);
  EXPECT_EQ(receive_head(client), plain_head(0));
}

TEST_F(http_server_test, drops_a_client_that_leaves_or_sends_nonsense_and_tells_its_last_handler) {
  serve_plain("");
  // The second input has no line end and is longer than a head may be, so the server gives up
  // without having seen a whole line.
  for (const std::string& bytes : {std::string("nonsense\r\n\r\nmore"), std::string(20'000, 'a')}) {
    EXPECT_EQ(client_sending(bytes).receive_all(), "");
  }
  EXPECT_EQ(settled_events(), texts{});

  for (const bool leaves : {true, false}) {
    tcp_stream client = client_sending(get);
    receive_head(client);
    until("done");
    // The cast gives both arms of the conditional the type void.
    leaves ? client.close() : void(client.send("nonsense\r\n\r\n"));
    // The exchange is over by now, but its handler is still the one told: 2 when the client
    // leaves, -1 when the next head cannot be parsed.
    EXPECT_EQ(next(), leaves ? "error 2" : "error -1");
    EXPECT_EQ(settled_events(), texts{});
    EXPECT_EQ(session_count(), 0);
  }
}

TEST_F(http_server_test, says_no_more_once_closed_stopped_or_released_from_inside_an_event) {
  const std::function<void()> actions[] = {[&] { session->close(); }, [&] { server->stop(); }, [&] { server.reset(); }};
  // Each event is paired with each action, which makes 18 runs. The action runs inside the
  // callback that reports the event, so the server must cope with being stopped or released while
  // it is still calling out.
  for (const std::string event : {"create", "request", "body 2", "sent", "done", "error 2"}) {
    for (const auto& action : actions) {
      SCOPED_TRACE(testing::Message() << event << ", action " << &action - actions);
      serve_plain("text");
      loop.run([&] {
        body.clear();
        inside(event, action);
      });
      tcp_stream client = client_sending("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab");
      if (event == "error 2") {
        // The last event needs a finished exchange first, after which the client ends its side and
        // the server reports the error.
        until("done");
        shutdown(client.handle(), SHUT_WR);
      }
      until(event);
      client.receive_all();
      EXPECT_EQ(settled_events(), texts{});

      loop.run([&] {  // the session that we kept is harmless
        // After the third action there is no server left to ask.
        EXPECT_TRUE(!server || server->get_session_count() == 0);
        EXPECT_EQ(session->get_io_session(), nullptr);
        session->reset();
        session->set_chunked(true);
        EXPECT_FALSE(session->send_header() || session->send_data("a", 1));
        session->finish();
        session->close();
      });
    }
  }
}

TEST_F(http_server_test, finishes_the_exchange_under_way_after_the_client_stops_sending) {
  const std::string file = support::payload(4 * 1024 * 1024);
  const auto respond = [&] {
    send_plain(*session, file);
    session->finish();
  };
  for (const bool at_once : {true, false}) {
    // Either the handler answers inside the request event, or the test answers later, when the end
    // of the client's stream has already reached the server.
    serve([&, at_once] {
      if (at_once) respond();
    });
    for (const char* version : {"1.0", "1.1"}) {
      SCOPED_TRACE(testing::Message() << (at_once ? "at once, " : "later, ") << version);
      tcp_stream client = client_sending(std::string("GET / HTTP/") + version + "\r\n\r\n");
      shutdown(client.handle(), SHUT_WR);
      until("request");
      if (!at_once) {
        loop.settle();  // time for the end of the stream to arrive
        loop.run(respond);
      }
      // Ending its side does not make a 1.1 client's answer say close; the head depends on the
      // version alone here.
      const std::string head = std::string(version) == "1.0" ? last_head(file.size()) : plain_head(file.size());
      EXPECT_EQ(support::difference(client.receive_all(), head + file), "");
    }
  }
}

TEST_F(http_server_test, answers_http_1_0_without_chunks_and_closes_unless_asked_to_keep_the_connection) {
  const struct {
    const char* request;
    bool chunked;
    std::string response;
    bool stays_open;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", true, "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n0123456789", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true,
       "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n0123456789", false},
      {"GET / HTTP/1.0\r\n\r\n", false, last_head(10) + "0123456789", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", false,
       "HTTP/1.0 200 OK\r\nContent-Length: 10\r\nConnection: keep-alive\r\n\r\n0123456789", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false, last_head(10) + "0123456789", false},
      {"GET / HTTP/1.1\r\n\r\n", true, chunked_head + "a\r\n0123456789\r\n0\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    serve([&] {
      if (c.chunked) {
        start_chunked(*session);
        EXPECT_TRUE(session->send_data("0123456789", 10));
      } else {
        send_plain(*session, "0123456789");
      }
      session->finish();
    });
    tcp_stream client = client_sending(c.request);
    EXPECT_EQ(client.receive(c.response.size()), c.response);
    if (c.stays_open) {
      // The same request again must get the same bytes, which proves that the connection is usable
      // and not just open.
      client.send(c.request);
      EXPECT_EQ(client.receive(c.response.size()), c.response);
    } else {
      EXPECT_EQ(client.receive_all(), "");
    }
  }
}

TEST_F(http_server_test, says_close_in_the_answer_after_which_it_closes_whatever_the_handler_set) {
  const struct {
    bool keep_alive;
    const char* connection;  // set by the handler
    const char* said;
    bool stays_open;
  } cases[] = {
      {true, "", "", true},
      {true, "keep-alive", "keep-alive", true},
      {false, "", "close", false},
      {false, "keep-alive", "close", false},
      {true, "Close", "close", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keep_alive << " " << c.connection);
    serve([&] {
      session->set_keep_alive(c.keep_alive);
      // Set before the length, so the field keeps that place even when the server changes its
      // value to close. A field that the server adds itself comes after the length. This is why
      // two forms of the head are expected below.
      if (*c.connection) session->get_response()->set_header("Connection", c.connection);
      send_plain(*session, "");
      session->finish();
    });
    tcp_stream client = client_sending(get);
    const std::string said = *c.said ? std::string("Connection: ") + c.said + "\r\n" : "";
    const std::string head = "HTTP/1.0 200 OK\r\n" + said + "Content-Length: 0\r\n\r\n";
    EXPECT_EQ(receive_head(client), *c.connection ? head : plain_head(0, said));
    client.send(get);
    // The second answer is empty exactly when the server has closed.
    EXPECT_EQ(receive_head(client).empty(), !c.stays_open);
  }
}

// Python's client sends its next request on a connection that it has not been told will close, and loses it.
TEST_F(http_server_test, lets_pythons_client_see_that_the_connection_ends) {
  serve([&] {
    // Python takes a 1.1 answer without a Connection field as a promise to stay open. A 1.0 answer
    // would make it reconnect anyway and hide the effect under test.
    session->get_response()->set_version("1.1");
    session->set_keep_alive(false);
    send_plain(*session, "ok");
    session->finish();
  });
  const auto result = support::run_program({"python3", "-c",
                                            "import http.client, sys\n"
                                            "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]))\n"
                                            "for i in range(3):\n"
                                            "    c.request('POST', '/', body=b'abc')\n"
                                            "    print(c.getresponse().read().decode())\n",
                                            std::to_string(port.port())});
  EXPECT_EQ(result.output, "ok\nok\nok\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(http_server_test, sends_no_body_for_head_and_keeps_its_length) {
  serve([&] {
    if (request->get_target_text() == std::string("/chunked")) {
      start_chunked(*session);
      // Reports success although nothing is sent, so a handler need not tell HEAD from GET.
      EXPECT_TRUE(session->send_data("0123456789", 10));
    } else {
      send_plain(*session, "0123456789");
    }
    session->finish();
  });
  tcp_stream client = client_sending("HEAD / HTTP/1.1\r\n\r\nHEAD /chunked HTTP/1.1\r\n\r\n" + get);
  // The answers stand back to back, so any byte of a body after the first two heads would shift
  // the rest. The final GET shows that bodies are sent again.
  const std::string expected = plain_head(10) + chunked_head + plain_head(10) + "0123456789";
  EXPECT_EQ(client.receive(expected.size()), expected);
  EXPECT_FALSE(client.is_readable());
}

TEST_F(http_server_test, gives_curl_and_its_own_client_a_whole_body_over_http_1_0) {
  const std::string file = support::payload(100'000);
  serve([&] {
    start_chunked(*session);
    EXPECT_TRUE(session->send_data(file.data(), file.size()));
    session->finish();
  });
  EXPECT_EQ(support::difference(curl({"--http1.0"}), file), "");

  // Both ways to end push to one queue, so the single pop below returns on failure too: a complete
  // body gives its size, an error the negated code.
  struct fetcher final : http_connection_listener {
    void on_response(http_connection*, url_response*, const char*) override {}
    void on_data(http_connection*, const std::uint8_t* data, int size) override { body += as_text(data, size); }
    void on_complete(http_connection*, std::int64_t received) override { outcome.push(received); }
    void on_error(http_connection*, int code) override { outcome.push(-code); }

    std::string body;
    support::event_queue<std::int64_t> outcome;
  } listener;
  // The connection is made on the loop thread and also released there, before the listener that it
  // points to goes out of scope.
  ref_ptr<http_connection> client = loop.run([&] {
    const ref_ptr<http_connection> connection = new http_connection_impl(loop.get());
    connection->set_listener(&listener);
    connection->download(("http://127.0.0.1:" + std::to_string(port.port()) + "/").c_str(), -1, -1, nullptr);
    return connection;
  });
  EXPECT_EQ(listener.outcome.pop(), static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(support::difference(listener.body, file), "");
  loop.run([&] { client.reset(); });
}

TEST_F(http_server_test, serves_what_follows_a_body_as_the_next_request) {
  serve([&] {
    session->get_response()->set_header("Asked", request->get_target_text());
    send_plain(*session, "");
    session->finish();
  });
  const auto answer_to = [](const std::string& target) {
    return "HTTP/1.0 200 OK\r\nAsked: " + target + "\r\nContent-Length: 0\r\n\r\n";
  };
  // Each row adds up to three requests, cut at different places. In the third row the first write
  // ends inside the version of the second request, and the second write ends inside the third
  // request.
  const struct {
    std::vector<std::string> writes;  // before the first answer is read
    std::string rest;                 // of a third request, after the second answer
    std::string body;
  } cases[] = {
      {{"GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"}, "GET /c HTTP/1.1\r\n\r\n", ""},
      {{"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /b HTTP/1.1\r\n\r\n"}, "GET /c HTTP/1.1\r\n\r\n", "abc"},
      {{"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /b HT", "TP/1.1\r\n\r\nGET /c"},
       " HTTP/1.1\r\n\r\n",
       "abc"},
      {{"GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"}, "GET /c HTTP/1.1\r\n\r\n", "abc"},
  };
  for (const auto& [writes, rest, expected_body] : cases) {
    SCOPED_TRACE(writes.front());
    loop.run([&] { body.clear(); });
    tcp_stream client = tcp_stream::connect(port.port());
    for (const std::string& bytes : writes) client.send(bytes);
    EXPECT_EQ(receive_head(client), answer_to("/a"));
    EXPECT_EQ(receive_head(client), answer_to("/b"));
    client.send(rest);
    EXPECT_EQ(receive_head(client), answer_to("/c"));
    EXPECT_EQ(loop.run([&] { return body; }), expected_body);
  }
}

TEST_F(http_server_test, serves_what_follows_a_body_whose_end_finishes_an_answer_already_written) {
  serve([&] {
    send_plain(*session, request->get_method());
    if (std::string_view(request->get_method()) == "GET") session->finish();
  });
  // The POST is answered before its body has come, and the last byte of that body finishes the
  // exchange.
  loop.run([&] { inside("body 3", [&] { session->finish(); }); });
  tcp_stream client = client_sending("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(client.receive(plain_head(4).size() + 4), plain_head(4) + "POST");
  // Waits for the writes of the head and of the body, so that finish finds nothing left to send
  // and ends the exchange within the body event. The GET that arrives with the body must then
  // still be served.
  until("sent");
  until("sent");
  client.send("abcGET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.receive(plain_head(3).size() + 3), plain_head(3) + "GET");
  EXPECT_EQ(loop.run([&] { return body; }), "abc");
}

using slow_http_server_test = http_server_test;

// After its last answer the server reads what the client still sends, so that the close loses none of the answer, but
// not for ever. Measured from the answer to the server's close, which ends the session.
TEST_F(slow_http_server_test, lingers_after_its_last_answer_at_most_5_s_without_input_and_30_s_in_all) {
  using namespace std::chrono;
  serve([&] {
    session->set_keep_alive(false);
    send_plain(*session, "");
    session->finish();
  });
  for (const bool client_keeps_sending : {false, true}) {
    SCOPED_TRACE(client_keeps_sending ? "sending" : "silent");
    tcp_stream client = client_sending(get);
    EXPECT_EQ(receive_head(client), last_head(0));
    const auto answered = steady_clock::now();
    int client_sends = 1;  // one a second
    // The 40 s bound is above both limits, so a server that does not close fails the checks below
    // instead of hanging the test.
    while (session_count() == 1 && steady_clock::now() - answered < 40s) {
      std::this_thread::sleep_for(100ms);
      // The bytes go out just after 1 s, 2 s and so on, often enough to keep the 5 s without input
      // from running out, so that the limit of 30 s ends the session.
      if (client_keeps_sending && steady_clock::now() - answered > client_sends * 1s) {
        client.send("x");
        ++client_sends;
      }
    }
    const double held = duration<double>(steady_clock::now() - answered).count();
    std::cerr << "lingered for " << held << " s\n";
    // The session count is looked at every 100 ms, and the loop may be late by as much again.
    const double limit = client_keeps_sending ? 30 : 5;
    // The server may start counting a little before the client has read the answer, so the time
    // measured can fall slightly short.
    EXPECT_GE(held, limit - 0.1);
    EXPECT_LT(held, limit + 0.5);
  }
}

}  // namespace
}  // namespace gim
