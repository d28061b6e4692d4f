#pragma once

#include <string>

#include "foundation/associative_string_array.h"
#include "net/c_text.h"
#include "net/url_message.h"

namespace gim::detail {

inline constexpr char default_protocol[] = "HTTP";
inline constexpr char default_version[] = "1.0";

/// Calls `visit(name, value)` for each header, in the table's order.
template <class Visit>
void for_each_header(const string_table& headers, Visit visit) {
  for (const ref_ptr<iterator<const string_table_entry>> at = headers.const_iterate(); at->has_next(); at->next()) {
    visit(at->current()->key(), at->current()->value());
  }
}

/// Writes the start line, a line for each header, and the empty line.
void print_head(output_stream& out, const std::string& start_line, const string_table& headers);

/// Whether a field holds a CR or an LF, with which the receiver would see lines that nobody meant to send.
bool has_stray_line_break(const url_message& message);

/// What requests and responses have in common.
template <class T>
class url_message_impl : public object_impl<T> {
 public:
  void reset() override {
    headers_->clear();
    protocol_ = default_protocol;
    version_ = default_version;
  }

  const char* get_protocol() const override { return protocol_.c_str(); }
  void set_protocol(const char* protocol) override { protocol_ = or_empty(protocol); }
  const char* get_version() const override { return version_.c_str(); }
  void set_version(const char* version) override { version_ = or_empty(version); }
  string_table* get_headers() override { return headers_.get(); }
  const string_table* get_const_headers() const override { return headers_.get(); }
  void set_headers(const string_table* headers) override {
    if (headers) headers_ = headers->clone();
  }
  const char* get_header(const char* name) const override { return get_header_or(name, ""); }
  void set_header(const char* name, const char* value) override { headers_->set(name, or_empty(value)); }

  virtual const char* get_header_or(const char* name, const char* default_value) const {
    return headers_->get(name, default_value);
  }

 protected:
  std::string protocol_token() const { return protocol_ + '/' + version_; }

 private:
  ref_ptr<string_table> headers_ = new associative_string_array<string_iequal_to>;
  std::string protocol_ = default_protocol;
  std::string version_ = default_version;
};

}  // namespace gim::detail
