#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "foundation/library.h"
#include "foundation/string_map.h"
#include "net/uri.h"

namespace gim {
namespace detail {

/// The directory and the file name of a path. The directory ends with a slash only when it is the root.
std::pair<std::string, std::string> split_last_slash(const std::string& path);

}  // namespace detail

inline constexpr int default_http_port = 80;

struct uri_default_port {
  std::string_view scheme;
  int port;
};

inline constexpr uri_default_port uri_default_ports[] = {
    {"ftp", 21},  {"ssh", 22},   {"telnet", 23}, {"smtp", 25},  {"dns", 53},    {"http", default_http_port},
    {"pop", 110}, {"nntp", 119}, {"imap", 143},  {"snmp", 161}, {"https", 443}, {"rtsp", 554},
};

/// The port that a URL of `scheme` names when it names none; 0 for a scheme that has no default.
int default_port_of(std::string_view scheme);

class simple_uri final : public object_impl<uri> {
 public:
  const char* get_text() const override { return pieces_.text.c_str(); }
  const char* get_scheme() const override { return pieces_.scheme.c_str(); }
  const char* get_host() const override { return pieces_.host.c_str(); }
  int get_port() const override { return pieces_.port; }
  const char* get_user() const override { return ""; }
  const char* get_password() const override { return ""; }
  const char* get_path_and_query() const override { return pieces_.path_and_query.c_str(); }
  const char* get_path() const override { return pieces_.path.c_str(); }
  const char* get_file_name() const override { return pieces_.file_name.c_str(); }
  const char* get_query() const override { return pieces_.query.c_str(); }
  const char* get_fragment() const override { return pieces_.fragment.c_str(); }
  string_table* get_parameters() override { return parameters_.get(); }
  const char* get_parameter(const char* name) const override { return parameters_->get(name, ""); }
  bool has_parameter(const char* name) const override { return parameters_->contains(name); }

  void clear() override;
  bool parse(const char* text) override;
  uri* clone() const override;
  void print(output_stream& out) const override;

 private:
  struct pieces {
    std::string text;
    std::string scheme;
    std::string host;
    int port = 0;
    std::string path_and_query;
    std::string path;
    std::string file_name;
    std::string query;
    std::string fragment;
  };

  bool parse_authority(const std::string& authority);
  /// A `start` of npos means that there is no path.
  void parse_path_part(const std::string& text, std::size_t start);
  /// Returns where the text before the fragment ends.
  std::size_t parse_fragment(const std::string& text, std::size_t start);
  void parse_query(const std::string& query);

  pieces pieces_;
  ref_ptr<string_table> parameters_ = new string_map<string_iless>;
};

using simple_uri_class = class_record<simple_uri>;

}  // namespace gim
