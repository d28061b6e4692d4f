#pragma once

#include <string>

#include "net/http_connection.h"
#include "net/url_message_impl.h"

namespace gim {

class http_connection_options_impl final : public object_impl<http_connection_options> {
 public:
  void reset() override { values_ = {}; }
  bool get_keep_alive() const override { return values_.keep_alive; }
  void set_keep_alive(bool keep_alive) override { values_.keep_alive = keep_alive; }
  int get_int_option() const override { return values_.int_option; }
  void set_int_option(int value) override { values_.int_option = value; }
  const char* get_protocol() const override { return values_.protocol.c_str(); }
  void set_protocol(const char* protocol) override { values_.protocol = text_or(protocol, detail::default_protocol); }
  const char* get_version() const override { return values_.version.c_str(); }
  void set_version(const char* version) override { values_.version = text_or(version, detail::default_version); }

 private:
  struct settings {
    bool keep_alive = true;
    std::string protocol = detail::default_protocol;
    std::string version = detail::default_version;
    int int_option = 10;
  };

  static const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

  settings values_;
};

}  // namespace gim
