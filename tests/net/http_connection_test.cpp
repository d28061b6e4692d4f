/*
 * Runs `http_connection_impl` over loopback sockets, usually with the test thread as the server
 * and the connection on the thread of `loop`. The fixture is also the listener: its callbacks
 * become short texts in a queue, from which the test thread takes them in order. A typical test
 * makes a request, reads its head from `peer`, sends raw bytes as the answer and compares the
 * events. Calls on the connection go through `loop.run`, which hands back their result.
 */
#include <gmock/gmock.h>

#include <limits>

#include "event_recorder.h"
#include "log/log_service_impl.h"
#include "net/http_connection_impl.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/payload.h"
#include "support/recording_filter.h"
#include "support/running_loop.h"

namespace gim {
namespace {

using support::tcp_stream;
using testing::HasSubstr;
using namespace std::string_literals;

// `headers` must be whole lines ending in CR LF, because they are pasted between the status line
// and the length. The length counts `body` alone, so text that a test appends to the result is
// surplus.
std::string ok(const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers as HTTP/1.0 without keep-alive, so the request that follows a redirect comes over a new
// connection and can be awaited with `accept_request`. The four bytes of body show up as `data 4`
// when a redirect is handed to the listener instead of followed.
std::string redirect(int status, const std::string& location) {
  return "HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 4\r\n\r\nbody";
}

std::string url_of(const support::tcp_listener& listener, const std::string& path) {
  return "http://" + listener.address().to_string() + path;
}

/// Matches names exactly, unlike the table of a message.
ref_ptr<string_table> table_of(std::initializer_list<std::pair<const char*, const char*>> entries) {
  ref_ptr<string_table> table = new associative_string_array<>;
  for (const auto& [name, value] : entries) table->set(name, value);
  return table;
}

/// The test plays the server. Data is recorded as the size of the body so far.
class http_connection_test : public testing::Test, public http_connection_listener, public event_recorder {
 protected:
  void SetUp() override {
    const ref_ptr<log_service> logging = new log_service_impl;
    logging->add_filter(log.get());
    logging->set_level(log_level::error);
    global_log_service().store(logging);
    make_connection();
  }

  void TearDown() override {
    loop.run([&] { connection.reset(); });
    global_log_service().store(nullptr);
  }

  void make_connection() {
    loop.run([&] {
      connection = new http_connection_impl(loop.get());
      connection->set_listener(this);
    });
  }

  // The body is cleared here and not when a request is made, so after an exchange that fails
  // before its response `body` still holds the text of an earlier one.
  void on_response(http_connection*, url_response* response, const char* url) override {
    body.clear();
    record("response " + std::to_string(response->get_status()));
    final_url = url;  // after the listener has acted, to see that the text lasts
  }
  // The block is added before the event is recorded, so an action run by `record` already sees it.
  // Blocks of 4 and 6 bytes give `data 4` and `data 10`.
  void on_data(http_connection*, const std::uint8_t* data, int size) override {
    largest_block = std::max(largest_block, size);
    body += as_text(data, size);
    record("data " + std::to_string(body.size()));
  }
  void on_complete(http_connection*, std::int64_t received) override { record("complete " + std::to_string(received)); }
  void on_error(http_connection*, int code) override { record("error " + std::to_string(code)); }

  std::string url(const std::string& path = "/") const { return url_of(server, path); }

  bool request(const std::string& what, const char* method = "GET", const ref_ptr<string_table>& headers = nullptr) {
    return loop.run([&] { return connection->request(what.c_str(), method, headers.get()); });
  }

  /// Takes the next connection as `peer`, and returns the head of its request.
  std::string accept_request() {
    peer = server.accept();
    return receive_head(peer);
  }

  /// Has a new connection make a request, and answers it.
  void exchange(const std::string& response, const char* method = "GET") {
    make_connection();
    request(url(), method);
    accept_request();
    peer.send(response);
  }

  /// Makes another request and returns whether it came over the connection of the last.
  bool next_request_reuses() {
    request(url("/next"));
    // When the connection has given up its socket, this read ends with an empty text and the new
    // request is waiting at the listener. The read would block on an old socket that stayed open
    // unused. The answer is HTTP/1.1 with a length, which leaves the socket fit for one more
    // request.
    const bool reused = !receive_head(peer).empty();
    if (!reused) accept_request();
    peer.send(ok("next"));
    EXPECT_EQ(until("complete 4"), (texts{"response 200", "data 4", "complete 4"}));
    return reused;
  }

  texts settled_events() {
    // Settling first gives an unwanted extra event the time to arrive; `rest` alone would show
    // just what is queued at this moment.
    loop.settle();
    return rest();
  }

  bool is_busy() {
    return loop.run([&] { return connection->is_busy(); });
  }

  ref_ptr<support::recording_filter> log = new support::recording_filter;
  support::tcp_listener server;
  tcp_stream peer;
  ref_ptr<http_connection> connection;
  std::string final_url;
  std::string body;
  int largest_block = 0;
  // Declared last, so it is destroyed first, while the members that the callbacks write to still
  // exist.
  support::running_loop loop;
};

TEST_F(http_connection_test, fetches_from_pythons_server) {
  const support::temp_directory site;
  const std::string file = support::payload(1'000'000);
  support::write_file(site / "file", file);
  std::filesystem::create_directory(site / "folder");
  support::write_file(site / "folder/index.html", "index");
  // Its own HTTPServer would look up the name of its address.
  support::child_process python({"python3", "-uc",
                                 "import http.server, socketserver\n"
                                 "handler = http.server.SimpleHTTPRequestHandler\n"
                                 "handler.log_message = lambda *arguments: None\n"
                                 "server = socketserver.TCPServer(('127.0.0.1', 0), handler)\n"
                                 "print(server.server_address[1])\n"
                                 "server.serve_forever()"},
                                site.path());
  // Port 0 lets the system choose, and the script prints the choice. Python's `-u` keeps that line
  // from sitting in a buffer while this read waits for it.
  const std::string origin = "http://localhost:" + python.read_line();

  // It answers every range with the whole file, and closes after each answer. Each download starts from the last
  // one's `on_complete`, as a user's would.
  const struct {
    // A length without an offset asks for the last bytes, an offset without a length for the rest
    // of the file. A length past the end is cut: offset 10 with 2,000,000 ends as `complete
    // 999990`.
    std::int64_t offset;
    std::int64_t length;
    std::string part;
  } downloads[] = {{-1, -1, file},
                   {1000, 100, file.substr(1000, 100)},
                   {999'000, -1, file.substr(999'000)},
                   {-1, 300, file.substr(file.size() - 300)},
                   {10, 2'000'000, file.substr(10)}};
  const auto download = [&](std::size_t i) {
    EXPECT_TRUE(connection->download((origin + "/file").c_str(), downloads[i].offset, downloads[i].length, nullptr));
  };
  // The text is also the key under which the next download is registered, so the parts need
  // different sizes. Two equal ones would overwrite each other's action.
  const auto completion = [&](std::size_t i) { return "complete " + std::to_string(downloads[i].part.size()); };
  // Registering the actions and starting the first download in one run on the loop keeps events
  // from coming before their actions are in place. `i` is copied because the action outlives the
  // iteration.
  loop.run([&] {
    for (std::size_t i = 1; i < std::size(downloads); ++i) {
      inside(completion(i - 1), [&, i] {
        EXPECT_EQ(support::difference(body, downloads[i - 1].part), "") << i - 1;
        download(i);
      });
    }
    download(0);
  });
  for (std::size_t i = 0; i < std::size(downloads); ++i) EXPECT_EQ(until(completion(i)).front(), "response 200");
  EXPECT_EQ(support::difference(body, downloads[std::size(downloads) - 1].part), "");

  // Python answers a folder without its final slash with a redirect. It is followed silently: the
  // first event is the 200 of the second request, whose URL has the slash and the query.
  request(origin + "/folder?a=1");
  EXPECT_EQ(until("complete 5").front(), "response 200");
  EXPECT_EQ(body, "index");
  EXPECT_EQ(final_url, origin + "/folder/?a=1");

  request(origin + "/file", "HEAD");
  EXPECT_EQ(until("complete 0"), (texts{"response 200", "complete 0"}));
  request(origin + "/absent");
  EXPECT_EQ(next(), "response 404");
}

TEST_F(http_connection_test, sends_a_request_with_its_headers_and_then_takes_a_body) {
  loop.run([&] {
    // The URL has a fragment and no path, and the server should see `/?q`. The caller's `host`
    // keeps its place and spelling, but its value is replaced by the real address.
    EXPECT_TRUE(connection->request(url("?q#f").c_str(), "POST", table_of({{"host", "x"}, {"Accept", "*"}}).get()));
    EXPECT_FALSE(connection->is_busy() || connection->send("early", 5));
  });
  EXPECT_EQ(accept_request(), "POST /?q HTTP/1.0\r\nhost: " + server.address().to_string() + "\r\nAccept: *\r\n\r\n");
  loop.run([&] {
    EXPECT_TRUE(connection->is_busy());
    EXPECT_FALSE(connection->send("body", -1));
    EXPECT_TRUE(connection->send("body", 4));
  });
  EXPECT_EQ(peer.receive(4), "body");
  loop.run([&] {
    connection->close();
    EXPECT_FALSE(connection->is_busy() || connection->send("late", 4));
  });
  EXPECT_EQ(peer.receive_all(), "");
  EXPECT_EQ(settled_events(), texts{});
}

TEST_F(http_connection_test, downloads_ranges_with_only_some_of_the_callers_headers) {
  constexpr auto most = std::numeric_limits<std::int64_t>::max();
  const struct {
    // The last byte is offset + length - 1, so 0 and 100 give `0-99`. From offset 1 the largest
    // length still has an end that fits 64 bits; from offset 2 it would overflow, and the range is
    // left open as `2-`. A negative offset with a length asks for a suffix, and two negative
    // values send no Range at all.
    std::int64_t offset;
    std::int64_t length;
    std::string range;
  } cases[] = {{0, 100, "0-99"},  {500, -1, "500-"}, {-1, 10, "-10"},
               {-500, 10, "-10"}, {-1, -1, ""},      {1, most, "1-" + std::to_string(most)},
               {2, most, "2-"}};
  const auto headers = table_of({{"User-Agent", "u"}, {"Accept", "*"}, {"cookie", "c"}, {"Range", "r"}});
  // The version option does not reach downloads: their request line below still says HTTP/1.0.
  loop.run([&] { connection->get_options()->set_version("1.1"); });
  for (const auto& c : cases) {
    EXPECT_TRUE(loop.run([&] { return connection->download(url("").c_str(), c.offset, c.length, headers.get()); }));
    EXPECT_EQ(accept_request(), "GET / HTTP/1.0\r\nUser-Agent: u\r\ncookie: c\r\nHost: " +
                                    server.address().to_string() + "\r\nConnection: keep-alive\r\n" +
                                    (c.range.empty() ? "" : "Range: bytes=" + c.range + "\r\n") + "\r\n");
  }
  peer.send("HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 2-3/4\r\nContent-Length: 2\r\n\r\nab");
  EXPECT_EQ(until("complete 2"), (texts{"response 206", "data 2", "complete 2"}));
}

TEST_F(http_connection_test, refuses_a_bad_request_and_goes_on_with_the_one_under_way) {
  // An empty answer leaves this request waiting. The refused calls must not disturb it, so the
  // response sent at the end still arrives, and as the first events.
  exchange("");
  EXPECT_FALSE(request("http://127.0.0.1:port/"));
  EXPECT_FALSE(request(url("/a\r\nB: c")));
  EXPECT_FALSE(request(url(), "GET\n"));
  EXPECT_FALSE(request(url(), "GET", table_of({{"A", "b\rc"}})));
  loop.run([&] {
    EXPECT_FALSE(connection->request(nullptr, "GET", nullptr));
    EXPECT_FALSE(connection->download(url().c_str(), 0, 0, nullptr));
    EXPECT_FALSE(connection->download(url().c_str(), 0, 1, table_of({{"Cookie", "a\nb"}}).get()));
  });
  peer.send(ok(""));
  EXPECT_EQ(until("complete 0"), (texts{"response 200", "complete 0"}));
}

TEST_F(http_connection_test, reports_one_outcome_when_the_server_closes) {
  // Without a length the server's close completes the body. With one, an early close is error 2;
  // the length may also come from Content-Range, where 10-29 means 20 bytes and 5 arrive. The
  // range up to 9223372036854775807 covers one byte more than a signed 64-bit count can hold, and
  // must not pass as finished. A redirect with no usable location, or with status 308, is
  // delivered like an ordinary response.
  const std::pair<std::string, texts> cases[] = {
      {ok("abcd"), {"response 200", "data 4", "complete 4"}},
      {"HTTP/1.0 200 OK\r\n\r\nabcd", {"response 200", "data 4", "complete 4"}},
      {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nabcd", {"error " + std::to_string(EPROTO)}},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd", {"response 200", "data 4", "error 2"}},
      {"HTTP/1.0 206 Partial\r\nContent-Range: bytes 10-14/40\r\n\r\nabcde", {"response 206", "data 5", "complete 5"}},
      {"HTTP/1.0 206 Partial\r\nContent-Range: bytes 10-29/40\r\n\r\nabcde", {"response 206", "data 5", "error 2"}},
      {"HTTP/1.0 206 Partial\r\nContent-Range: bytes 0-9223372036854775807/*\r\n\r\nabcde",
       {"response 206", "data 5", "error 2"}},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\n\r\nabcde", {"error " + std::to_string(EPROTO)}},
      {"HTTP/1.0 302 Found\r\n\r\n", {"response 302", "complete 0"}},
      {redirect(302, "http://h:port/"), {"response 302", "data 4", "complete 4"}},
      {redirect(308, "/"), {"response 308", "data 4", "complete 4"}},
      {"HTTP/1.0 200", {"error 2"}},
      {"nonsense\r\n\r\n", {"error -1"}},
  };
  for (const auto& [response, events] : cases) {
    SCOPED_TRACE(response);
    exchange(response);
    shutdown(peer.handle(), SHUT_WR);
    EXPECT_EQ(until(events.back()), events);
    // After a complete body, only this shows that the close has been noticed.
    EXPECT_TRUE(support::eventually([&] { return !loop.run([&] { return connection->send("", 0); }); }));
    EXPECT_EQ(settled_events(), texts{});
    EXPECT_FALSE(is_busy());
    EXPECT_FALSE(next_request_reuses());
  }
}

// As a strict reader takes them. Each row: what the server sends before it ends its side, and the listener's events,
// of which the last is the exchange's one outcome.
TEST_F(http_connection_test, ends_each_exchange_once_and_takes_no_framing_that_is_not_one_number_for_a_body) {
  const std::string refused = "error " + std::to_string(EPROTO);
  // Six bytes follow whatever the length says, so a lenient reader that took `3x` as 3 would find
  // enough body and report completion.
  const auto with_length = [](const std::string& length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\nabcdef";
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The NUL in the second row needs the `s` suffix, since a plain literal would end there. Interim
  // heads such as 100 or 103 produce no event, and if the stream ends after one, the outcome is
  // error 2.
  const std::pair<std::string, texts> cases[] = {
      {"HTTP/1.1 200OK\r\n\r\n", {"error -1"}},
      {"HTTP/1.1 200 OK\r\nA: b\0c\r\n\r\n"s, {"error -1"}},
      {"nonsense\r\n\r\nmore", {"error -1"}},
      {with_length("3x"), {refused}},
      {with_length("+3"), {refused}},
      {with_length("-1"), {refused}},
      {with_length("abc"), {refused}},
      {with_length(""), {refused}},
      {with_length("3\v"), {refused}},
      {with_length("\f3"), {refused}},
      {with_length("3, 3"), {refused}},
      {with_length("99999999999999999999"), {refused}},
      {chunked + "5\r\nhello\r\n0\r\n\r\n", {refused}},
      {chunked + "5\r\nhello\r\n", {refused}},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", {refused}},
      {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", {refused}},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabcdef", {refused}},
      {"HTTP/1.1 100 Continue\r\n\r\n" + ok("hello"), {"response 200", "data 5", "complete 5"}},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok("hello"), {"response 200", "data 5", "complete 5"}},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.0 200 OK\r\n\r\nhello",
       {"response 200", "data 5", "complete 5"}},
      {"HTTP/1.1 100 Continue\r\n\r\n", {"error 2"}},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200OK\r\n\r\n", {"error -1"}},
      // A folded line continues the field before it, for a reader that unfolds; one that does not refuses it.
      {"HTTP/1.1 200 OK\r\nA: b\r\n Content-Length: 3\r\n\r\nabcdef", {"error -1"}},
      {"HTTP/1.1 200 OK\r\n\tContent-Length: 3\r\n\r\nabcdef", {"error -1"}},
      {"HTTP/1.1 200 OK\r\nContent-Length\v: 3\r\n\r\nabcdef", {"error -1"}},
      {"HTTP/1.1 200 OK\r\n\fContent-Length: 3\r\n\r\nabcdef", {"error -1"}},
      {"HTTP/1.1 200 OK\r\nContent(Length: 3\r\n\r\nabcdef", {"error -1"}},
      {"HTTP/1.1 200 OK\r\nA: b\nContent-Length: 3\r\n\r\nabcdef", {"error -1"}},
      {"HTTP/1.1 200 OK\r\nA: b\rContent-Length: 3\r\n\r\nabcdef", {"error -1"}},
      // Whether a body follows hangs on the status, which is three digits and nothing else.
      {"HTTP/1.1 204x No Content\r\nContent-Length: 3\r\n\r\nabc", {"error -1"}},
      {"HTTP/1.1 +100 Continue\r\n\r\n" + ok("hello"), {"error -1"}},
      {"HTTP/1.1 \v100 Continue\r\n\r\n" + ok("hello"), {"error -1"}},
      {"HTTP/1.1 0200 OK\r\nContent-Length: 3\r\n\r\nabc", {"error -1"}},
      {"HTTP/1.1 20 OK\r\nContent-Length: 3\r\n\r\nabc", {"error -1"}},
      // Names in any case, leading zeros and blanks before the colon are sound.
      {"HTTP/1.1 200 OK\r\ncontent-LENGTH : 003\r\n\r\nabc", {"response 200", "data 3", "complete 3"}},
  };
  for (const auto& [response, events] : cases) {
    SCOPED_TRACE(response);
    exchange(response);
    shutdown(peer.handle(), SHUT_WR);
    // Stops at whichever outcome comes first, where `until` with the expected text would wait for
    // ever if another one came. Later events are added, so a second outcome shows as a difference.
    texts seen{next()};
    while (seen.back().rfind("complete ", 0) != 0 && seen.back().rfind("error ", 0) != 0) seen.push_back(next());
    for (const std::string& late : settled_events()) seen.push_back(late);
    EXPECT_EQ(seen, events);
    // The stream is read to its end just when the refusal was seen, as the read would block on a
    // connection that was kept.
    if (seen == events && events.back() == refused) {
      EXPECT_EQ(peer.receive_all(), "");  // not kept for the next exchange
    }
  }
}

// A head longer than the limit ends the exchange with one error, and one within it is read with the body that follows
// it, however the client's reads cut them; an interim head is bounded on its own. A receive size of 1 kB cuts the
// head into pieces whatever the system does; a large one takes it in one read where the system keeps the write whole.
// Each row: the response, and the listener's events.
TEST_F(http_connection_test, bounds_each_head_by_its_own_length_in_one_read_or_in_pieces) {
  const std::size_t limit = 9216;  // unless set
  // The 7 bytes are `A: ` and the two line ends, so the head with its closing empty line is
  // exactly `length` long. `final_start` has 36 bytes, which makes the filler 9173 at a length of
  // 9216. A length below `start.size() + 7` would wrap around.
  const auto head_of = [](const std::string& start, std::size_t length) {
    return start + "A: " + std::string(length - start.size() - 7, 'a') + "\r\n\r\n";
  };
  const std::string final_start = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
  const std::string interim_start = "HTTP/1.1 100 Continue\r\n";
  const texts read = {"response 200", "data 5", "complete 5"};
  const texts too_long = {"error 1"};
  // Both sides of the limit are tried, 9216 and 9217. The fourth row sends two heads of 9216
  // bytes, 18432 together, and is read because they are not added up.
  const std::pair<std::string, texts> cases[] = {
      {head_of(final_start, limit) + "hello", read},
      {head_of(final_start, limit + 1) + "hello", too_long},
      {head_of(final_start, 12'000) + "hello", too_long},
      {head_of(interim_start, limit) + head_of(final_start, limit) + "hello", read},
      {head_of(interim_start, limit + 1) + ok("hello"), too_long},
  };
  for (const auto& [response, events] : cases) {
    for (const int receive_size : {65536, 1024}) {
      SCOPED_TRACE(testing::Message() << response.substr(0, response.find('\r')) << ", " << response.size()
                                      << " bytes in reads of " << receive_size);
      make_connection();
      loop.run([&, size = receive_size] { connection->set_receive_size(size); });
      request(url());
      accept_request();
      peer.send(response);
      texts seen{next()};
      while (seen.back().rfind("complete ", 0) != 0 && seen.back().rfind("error ", 0) != 0) seen.push_back(next());
      for (const std::string& late : settled_events()) seen.push_back(late);
      EXPECT_EQ(seen, events);
    }
  }
}

TEST_F(http_connection_test, takes_neither_a_reset_nor_a_refusal_for_the_end_of_a_body) {
  exchange("HTTP/1.0 200 OK\r\n\r\nabcd");
  // This body has no announced length, so an orderly close would complete it. The wait matters
  // too: a reset sent earlier could discard the four bytes before they are read.
  until("data 4");
  peer.abort();
  // On Linux 104 is ECONNRESET, and 111 below is ECONNREFUSED; the numbers tie the test to that
  // system.
  EXPECT_EQ(next(), "error 104");
  EXPECT_EQ(settled_events(), texts{});
  const support::reserved_tcp_port refusing;
  request("http://127.0.0.1:" + std::to_string(refusing.port()));
  EXPECT_EQ(next(), "error 111");
  EXPECT_EQ(settled_events(), texts{});
}

TEST_F(http_connection_test, cuts_an_overlong_body_and_gives_up_its_connection) {
  // The server announces 10 bytes and sends 15. The listener gets the first 10 and a normal
  // completion, but the surplus makes the stream unfit for another response, so the socket is
  // closed.
  exchange(ok("0123456789") + "extra");
  EXPECT_EQ(until("complete 10"), (texts{"response 200", "data 10", "complete 10"}));
  EXPECT_EQ(body, "0123456789");
  EXPECT_THAT(log->lines.pop(), HasSubstr("close connection because of error (10,10,15,10)"));
  EXPECT_EQ(peer.receive_all(), "");

  EXPECT_FALSE(next_request_reuses());
  // The last answer left a kept connection with no exchange on it. Popping the log line waits
  // until the five stray bytes have been noticed; otherwise the next request could go out before
  // them.
  peer.send("stray");
  EXPECT_THAT(log->lines.pop(), HasSubstr("handle_body_data invalid size (4,4,5,0)"));
  EXPECT_FALSE(next_request_reuses());
}

TEST_F(http_connection_test, reuses_a_connection_only_after_a_clean_exchange) {
  const std::string refused = "error " + std::to_string(EPROTO);
  const struct {
    const char* method;
    std::string response;
    const char* last_event;
    // HTTP/1.1 keeps the connection unless a Connection header lists close; HTTP/1.0 keeps it only
    // with Keep-Alive. Answers to HEAD and those with 204 or 304 end at the head, so a
    // Content-Length of 9 there is not waited for. After `data 2` of 9 bytes the old body is still
    // due, so its socket cannot carry another exchange.
    bool reused;
  } cases[] = {
      {"GET", ok("ab"), "complete 2", true},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", "complete 0", true},
      {"GET", "HTTP/1.1 204 No Content\r\n\r\n", "complete 0", true},
      {"GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", "complete 0", true},
      {"GET", ok("ab", "Connection: Close\r\n"), "complete 2", false},
      {"GET", ok("ab", "Connection: TE, close\r\n"), "complete 2", false},
      {"GET", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab", "complete 2", false},
      {"GET", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nab", "complete 2", true},
      {"GET", "HTTP/1.0 204 No Content\r\n\r\n", "complete 0", false},
      {"GET", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nab", "data 2", false},
      {"GET", "nonsense\r\n\r\n", "error -1", false},
      {"GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", refused.c_str(), false},
      {"GET", "HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\nab", refused.c_str(), false},
      {"HEAD", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "complete 0", true},
      {"GET", "HTTP/1.1 100 Continue\r\n\r\n" + ok("ab"), "complete 2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    exchange(c.response, c.method);
    until(c.last_event);
    EXPECT_EQ(next_request_reuses(), c.reused);
  }

  loop.run([&] { connection->get_options()->set_keep_alive(false); });
  EXPECT_FALSE(next_request_reuses());
  loop.run([&] { connection->get_options()->reset(); });
  support::tcp_listener other;
  // The socket to the first server is of no use for another address, so its peer must see it end.
  request(url_of(other, "/"));
  EXPECT_EQ(peer.receive_all(), "");
  other.accept();
}

TEST_F(http_connection_test, delivers_exactly_the_range_asked_for_or_an_error) {
  const std::string entity = "0123456789abcdefghij";
  const auto partial = [](const std::string& range, const std::string& body) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + range +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // With no length in `headers` the body has no known end, as the server does not close either.
  // The range 10-14 can still be cut out and completed after 15 bytes, at the cost of the
  // connection. The last 5 bytes cannot be located, so asking for them gives an error.
  const auto whole = [&](const std::string& headers) { return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + entity; };
  const std::string unwanted = "error " + std::to_string(EPROTO);
  const struct {
    std::int64_t offset;
    std::int64_t length;
    std::string response;
    std::string delivered;  // what the listener gets, or the error
    // A 206 may start before the wanted offset: for 8-14 the first two bytes are dropped. It may
    // not start after it, since byte 11 is missing from 12-16. Offset 30 in 20 bytes yields an
    // empty body, and a suffix of 50 yields all 20. The chunk size `14` is hexadecimal for 20, and
    // the 30 in `insert` is the length of the status line with its line end.
    bool reused;
  } cases[] = {
      {10, 5, partial("10-14/20", "abcde"), "abcde", true},
      {10, 5, partial("8-14/20", "89abcde"), "abcde", true},
      {10, -1, partial("10-19/*", "abcdefghij"), "abcdefghij", true},
      {-1, 5, partial("15-19/20", "fghij"), "fghij", true},
      {10, 5, ok(entity), "abcde", true},
      {10, -1, ok(entity), "abcdefghij", true},
      {-1, 5, ok(entity), "fghij", true},
      {-1, 50, ok(entity), entity, true},
      {30, 5, ok(entity), "", true},
      {10, 5, whole(""), "abcde", false},
      {11, 5, partial("12-16/20", "cdefg"), unwanted, false},
      {10, 5, partial("0-4/20", "01234"), unwanted, false},
      {10, 5, partial("x", "abcde"), unwanted, false},
      {10, 5, "HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n\r\nabcde", unwanted, false},
      {-1, 5, partial("15-19/*", "fghij"), unwanted, false},
      {-1, 5, whole(""), unwanted, false},
      {10, 5, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n14\r\n" + entity + "\r\n0\r\n\r\n", unwanted,
       false},
      {10, 5, partial("10-14/20", "abcde").insert(30, "Transfer-Encoding: gzip\r\n"), unwanted, false},
      {10, 5, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 2\r\n\r\nno", "no", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << ", " << c.length << ": " << c.response);
    make_connection();
    EXPECT_TRUE(loop.run([&] { return connection->download(url().c_str(), c.offset, c.length, nullptr); }));
    accept_request();
    peer.send(c.response);
    if (c.delivered == unwanted) {
      EXPECT_EQ(until(unwanted), texts{unwanted});
      EXPECT_EQ(peer.receive_all(), "");
    } else {
      EXPECT_EQ(until("complete " + std::to_string(c.delivered.size())).front().substr(0, 8), "response");
      // Has to precede `next_request_reuses`, whose own answer replaces `body`.
      EXPECT_EQ(loop.run([&] { return body; }), c.delivered);
      EXPECT_EQ(next_request_reuses(), c.reused);
    }
  }
}

TEST_F(http_connection_test, follows_redirects_and_keeps_credentials_from_other_servers) {
  support::tcp_listener other_port;
  support::tcp_listener other_host("127.0.0.2");
  const auto headers = table_of({{"authorization", "a"}, {"Cookie", "c"}, {"Pragma", "p"}});
  const std::string localhost = "localhost:" + std::to_string(server.port());
  const struct {
    support::tcp_listener& server;
    std::string location;
    std::string host;
  } others[] = {{other_port, url_of(other_port, "/c"), other_port.address().to_string()},
                {other_host, url_of(other_host, "/c"), other_host.address().to_string()},
                {server, "//" + localhost + "/c", localhost}};
  for (const auto& other : others) {
    request(url("/dir/a"), "GET", headers);
    accept_request();
    // A relative location is resolved against the folder of the request, so `b?x` at `/dir/a`
    // becomes `/dir/b?x`. The server is the same, so the credentials are sent again.
    peer.send(redirect(301, "b?x"));
    EXPECT_EQ(accept_request(), "GET /dir/b?x HTTP/1.0\r\nauthorization: a\r\nCookie: c\r\nPragma: p\r\nHost: " +
                                    server.address().to_string() + "\r\n\r\n");
    peer.send(redirect(307, other.location));
    peer = other.server.accept();
    EXPECT_EQ(receive_head(peer), "GET /c HTTP/1.0\r\nPragma: p\r\nHost: " + other.host + "\r\n\r\n");
    peer.send(ok("ab"));
    EXPECT_EQ(until("complete 2"), (texts{"response 200", "data 2", "complete 2"}));
    EXPECT_THAT(final_url, testing::EndsWith(other.location));
  }
}

// The connection keeps no body to send again, and a server that waits for one would wait for ever.
TEST_F(http_connection_test, follows_a_redirected_post_as_a_get_and_gives_up_where_its_body_is_asked_for_again) {
  const struct {
    const char* method;
    int status;
    // POST turns into GET at 301, 302 and 303, PUT at 303. The other rows end with ENOTSUP,
    // without a new connection to the server.
    bool followed;
  } cases[] = {{"POST", 301, true}, {"POST", 302, true},  {"POST", 303, true},  {"PUT", 303, true},
               {"PUT", 301, false}, {"POST", 307, false}, {"POST", 308, false}, {"POST", 300, false}};
  const auto headers = table_of({{"Content-Length", "3"}, {"Content-Type", "text/plain"}, {"Pragma", "p"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.status);
    make_connection();
    request(url("/a"), c.method, headers);
    accept_request();
    EXPECT_TRUE(loop.run([&] { return connection->send("abc", 3); }));
    EXPECT_EQ(peer.receive(3), "abc");
    peer.send(redirect(c.status, "/b"));
    if (c.followed) {
      EXPECT_EQ(accept_request(), "GET /b HTTP/1.0\r\nPragma: p\r\nHost: " + server.address().to_string() + "\r\n\r\n");
      EXPECT_FALSE(loop.run([&] { return connection->send("abc", 3); }));
      peer.send(ok("ab"));
      EXPECT_EQ(until("complete 2"), (texts{"response 200", "data 2", "complete 2"}));
    } else {
      EXPECT_EQ(next(), "error " + std::to_string(ENOTSUP));
      EXPECT_EQ(peer.receive_all(), "");
      EXPECT_FALSE(server.is_readable());
    }
    EXPECT_EQ(settled_events(), texts{});
  }
}

TEST_F(http_connection_test, gives_up_at_the_eleventh_redirect_of_each_request) {
  for (int round = 0; round < 2; ++round) {
    request(url());
    // Ten redirects are followed, and the eleventh answer ends the request. The statuses run
    // through 300 to 303, which are all followed for GET. The second round shows that the count
    // starts anew with a request.
    for (int answer = 0; answer < 11; ++answer) {
      accept_request();
      EXPECT_EQ(rest(), texts{});
      peer.send(redirect(300 + answer % 4, "/"));
    }
    EXPECT_EQ(next(), "error 40");
    EXPECT_EQ(peer.receive_all(), "");
    EXPECT_EQ(settled_events(), texts{});
    EXPECT_FALSE(server.is_readable());
  }
}

TEST_F(http_connection_test, pauses_after_the_block_at_hand_and_loses_nothing) {
  const std::string file = support::payload(20'000);
  loop.run([&] {
    // 1023 and 2097153 are not accepted and leave the 1024 set before them, which `largest_block`
    // confirms at the end.
    for (const int size : {1024, 1023, 2097153}) connection->set_receive_size(size);
    inside("response 200", [&] { connection->pause(); });
  });
  request(url());
  accept_request();
  peer.send(ok(file));
  EXPECT_EQ(next(), "response 200");
  // The first read of 1024 bytes holds the 42 bytes of the head, so 982 bytes of body were already
  // at hand when the pause came, and they are still delivered. The second check shows that nothing
  // follows them.
  EXPECT_EQ(settled_events(), texts{"data " + std::to_string(1024 - (ok(file).size() - file.size()))});
  EXPECT_EQ(settled_events(), texts{});

  loop.run([&] { connection->resume(); });
  until("complete 20000");
  EXPECT_EQ(support::difference(body, file), "");
  EXPECT_EQ(largest_block, 1024);
}

TEST_F(http_connection_test, applies_a_new_header_limit_to_the_next_request_on_the_same_connection) {
  const std::string long_response = ok("", "A: " + std::string(5000, 'a') + "\r\n");
  loop.run([&] {
    connection->set_receive_size(1024);
    // 1023 is too small to be accepted, so the limit in force still lets the head of 5043 bytes
    // through. The 1024 set later is accepted.
    connection->set_max_header_size(1023);
  });
  request(url());
  accept_request();
  peer.send(long_response);
  EXPECT_EQ(until("complete 0"), (texts{"response 200", "complete 0"}));

  loop.run([&] { connection->set_max_header_size(1024); });
  request(url());
  // A head read from the old `peer` proves that the socket was reused; on a new one the test would
  // not show that the limit changes in between.
  ASSERT_NE(receive_head(peer), "");
  peer.send(long_response);
  EXPECT_EQ(next(), "error 1");
  EXPECT_EQ(settled_events(), texts{});
}

TEST_F(http_connection_test, drops_the_old_exchange_when_the_listener_moves_on_from_inside_an_event) {
  const std::string refused = "error " + std::to_string(EPROTO);
  const struct {
    std::string response;
    const char* event;
    // True where the old exchange was over when the event came, so that a new request goes over
    // the same socket. `ok("")` at its response is not there yet, as its completion is still due.
    // In the row with `old`, that unasked-for second response must not be taken for the answer to
    // `/new`.
    bool reusable;
  } cases[] = {
      {ok(""), "response 200", false},
      {ok("ab"), "response 200", false},
      {ok("ab"), "data 2", false},
      {ok("ab") + "extra", "data 2", false},
      {ok("ab"), "complete 2", true},
      {ok("ab") + "extra", "complete 2", false},
      {ok("") + ok("old"), "complete 0", true},
      {"nonsense\r\n\r\n", "error -1", false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", refused.c_str(), false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", refused.c_str(), false},
  };
  for (const auto& c : cases) {
    for (const std::string action : {"close", "detach", "release", "request"}) {
      SCOPED_TRACE(action + " in " + c.event + " of " + c.response);
      loop.run([&] {
        // The action looks up `connection` when it runs, so it acts on the one that `exchange`
        // makes afterwards. With `release`, the fixture's reference goes away inside the
        // connection's own callback, and the connection has to get through that.
        inside(c.event, [&] {
          if (action == "close") connection->close();
          if (action == "detach") connection->detach_and_close();
          if (action == "release") connection.reset();
          if (action == "request") connection->request(url("/new").c_str(), "GET", nullptr);
        });
      });
      exchange(c.response);
      // `record` queues the event before it runs the action, so the action may still be under way
      // here. The reads and accepts below wait for its effect.
      until(c.event);
      if (action == "request") {
        EXPECT_THAT(c.reusable ? receive_head(peer) : accept_request(), HasSubstr("GET /new "));
        peer.send(ok("fresh"));
        EXPECT_EQ(until("complete 5"), (texts{"response 200", "data 5", "complete 5"}));
      } else {
        EXPECT_EQ(peer.receive_all(), "");
      }
      EXPECT_EQ(settled_events(), texts{});
    }
  }
}

TEST(http_connection_options, fall_back_to_their_defaults) {
  http_connection_options_impl options;
  const auto summary = [&] {
    return format_text("%d %d %s %s", options.get_keep_alive(), options.get_int_option(), options.get_protocol(),
                       options.get_version());
  };
  options.set_keep_alive(false);
  options.set_int_option(3);
  options.set_protocol("RTSP");
  options.set_version("2");
  EXPECT_EQ(summary(), "0 3 RTSP 2");
  // An empty or null text brings back the default of that option alone; keep-alive and the integer
  // keep their set values until `reset`.
  options.set_protocol("");
  options.set_version(nullptr);
  EXPECT_EQ(summary(), "0 3 HTTP 1.0");
  options.reset();
  EXPECT_EQ(summary(), "1 10 HTTP 1.0");
}

}  // namespace
}  // namespace gim
