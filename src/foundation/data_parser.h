#pragma once

#include <boost/lexical_cast/try_lexical_convert.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "foundation/socket_address.h"

namespace gim {

/// A table from the names of settings to parsers that store straight into their variables, which must outlive it.
/// Used by one thread at a time.
class data_parser {
 public:
  class data_item_parser {
   public:
    virtual ~data_item_parser() = default;
    /// False when the text is refused.
    virtual bool parse(const std::string& text) = 0;
    /// What it takes, in words that finish "... is not ", for the message about a refused text.
    virtual const char* expected() const = 0;
  };

  template <class T>
  class lexical_item_parser;
  template <class T>
  class numeric_units_item_parser;
  template <class T>
  class general_item_parser;
  class string_item_parser;
  class switch_parser;
  class bool_parser;
  class port_item_parser;
  class milliseconds_item_parser;
  class address_item_parser;

  /// Takes ownership of `parser`, and replaces an earlier one of the same key.
  void add_item(const std::string& key, data_item_parser* parser);
  /// Parses "key <separator> value". False for an unknown key and for a refused value.
  bool parse_line(const std::string& line, char separator) const;
  /// Parses one value, with white space around the key and the value ignored.
  bool parse_item(const std::string& key, const std::string& value) const;
  /// The parser of `key` exactly, or null.
  data_item_parser* find(const std::string& key) const;

  static void destroy(data_parser* table) { delete table; }

  using unit_table = std::map<std::string, std::uint64_t>;
  /// K, M, G, T and P, as powers of 1024.
  static const unit_table& size_units();
  /// Adds a letter in its four spellings, such as K, k, KB and kB.
  static void add_size_unit(unit_table& units, const std::string& letter, int exponent);

 private:
  std::map<std::string, std::shared_ptr<data_item_parser>> items_;
};

/// The whole text as one number.
template <class T>
class data_parser::lexical_item_parser : public data_item_parser {
 public:
  explicit lexical_item_parser(T* target) : target_(target) {}

  bool parse(const std::string& text) override {
    T number{};
    if (!boost::conversion::try_lexical_convert(text, number)) return false;
    *target_ = number;
    return true;
  }
  const char* expected() const override { return "a whole number"; }

 protected:
  T* target_;
};

/// Digits and an optional size unit. An unknown unit is refused but leaves the bare number stored; a product that
/// does not fit is refused and stores nothing.
template <class T>
class data_parser::numeric_units_item_parser final : public lexical_item_parser<T> {
 public:
  using lexical_item_parser<T>::lexical_item_parser;

  bool parse(const std::string& text) override {
    const std::string digits = text.substr(0, text.find_first_not_of("0123456789"));
    const std::string suffix = text.substr(digits.size());
    T number{};
    if (!boost::conversion::try_lexical_convert(digits, number)) return false;

    const auto unit = size_units().find(suffix);
    const bool has_unit = unit != size_units().end();
    const std::uint64_t multiplier = has_unit ? unit->second : 1;
    if (static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max() / multiplier) return false;
    *this->target_ = static_cast<T>(number * multiplier);
    return has_unit || suffix.empty();
  }
  const char* expected() const override { return "a whole number, with no unit or one of K, M, G, T and P"; }
};

/// Whatever the target's own `parse` takes.
template <class T>
class data_parser::general_item_parser final : public data_item_parser {
 public:
  explicit general_item_parser(T* target) : target_(target) {}
  bool parse(const std::string& text) override { return target_->parse(text); }
  const char* expected() const override { return "a value of its kind"; }

 private:
  T* target_;
};

/// Any text, trimmed.
class data_parser::string_item_parser final : public data_item_parser {
 public:
  explicit string_item_parser(std::string* target) : target_(target) {}
  bool parse(const std::string& text) override;
  const char* expected() const override { return "text"; }

 private:
  std::string* target_;
};

/// on, true, yes and off, false, no, in any letter case.
class data_parser::switch_parser final : public data_item_parser {
 public:
  explicit switch_parser(bool* target) : target_(target) {}
  bool parse(const std::string& text) override;
  const char* expected() const override { return "on, true, yes, off, false or no"; }

 private:
  bool* target_;
};

/// true, yes and false, no, in any letter case.
class data_parser::bool_parser final : public data_item_parser {
 public:
  explicit bool_parser(bool* target) : target_(target) {}
  bool parse(const std::string& text) override;
  const char* expected() const override { return "true, yes, false or no"; }

 private:
  bool* target_;
};

/// A port: digits alone, from 0 to 65535.
class data_parser::port_item_parser final : public data_item_parser {
 public:
  explicit port_item_parser(int* target) : target_(target) {}
  bool parse(const std::string& text) override;
  const char* expected() const override { return "a port, a number from 0 to 65535"; }

 private:
  int* target_;
};

/// A time in milliseconds: the whole text as one number. What a negative time means is up to the setting.
class data_parser::milliseconds_item_parser final : public lexical_item_parser<int> {
 public:
  using lexical_item_parser<int>::lexical_item_parser;
  const char* expected() const override { return "a whole number of milliseconds"; }
};

/// One peer: four decimal numbers a.b.c.d, a colon and a port from 1 to 65535; neither 0.0.0.0 nor
/// 255.255.255.255. Host names are not looked up.
class data_parser::address_item_parser final : public data_item_parser {
 public:
  explicit address_item_parser(inet_socket_address* target) : target_(target) {}
  bool parse(const std::string& text) override;
  const char* expected() const override { return "an address a.b.c.d:port"; }

 private:
  inet_socket_address* target_;
};

}  // namespace gim
