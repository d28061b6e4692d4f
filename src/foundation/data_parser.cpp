#include "foundation/data_parser.h"

#include <arpa/inet.h>

#include "foundation/text.h"

namespace gim {
namespace {

/// More digits than this cannot be a port, and would not fit the conversion.
constexpr std::size_t max_port_digits = 5;

/// Digits alone, as a port number; -1 for anything else.
long port_number(const std::string& text) {
  if (text.size() > max_port_digits || !is_decimal_digits(text)) return -1;
  const long number = std::stol(text);
  return is_port_number(number) ? number : -1;
}

}  // namespace

void data_parser::add_item(const std::string& key, data_item_parser* parser) {
  items_[key] = std::shared_ptr<data_item_parser>(parser);
}

bool data_parser::parse_line(const std::string& line, char separator) const {
  const auto [key, value] = split_pair(line, separator);
  return parse_item(key, value);
}

bool data_parser::parse_item(const std::string& key, const std::string& value) const {
  const auto found = items_.find(trim(key, white_space));
  if (found == items_.end()) return false;
  const auto parser = found->second;
  return parser->parse(trim(value, white_space));
}

data_parser::data_item_parser* data_parser::find(const std::string& key) const {
  const auto found = items_.find(key);
  return found == items_.end() ? nullptr : found->second.get();
}

const data_parser::unit_table& data_parser::size_units() {
  // Never destroyed: a host may start an instance from one of its exit handlers.
  static const unit_table& units = *[] {
    auto* table = new unit_table;
    int exponent = 0;
    for (const char* letter : {"K", "M", "G", "T", "P"}) add_size_unit(*table, letter, ++exponent);
    return table;
  }();
  return units;
}

void data_parser::add_size_unit(unit_table& units, const std::string& letter, int exponent) {
  const std::uint64_t multiplier = std::uint64_t{1} << (10 * exponent);
  for (const std::string& form : {letter, to_lower(letter)}) units[form] = units[form + 'B'] = multiplier;
}

bool data_parser::string_item_parser::parse(const std::string& text) {
  *target_ = trim(text, line_space);
  return true;
}

bool data_parser::switch_parser::parse(const std::string& text) {
  const std::string word = to_lower(trim(text, line_space));
  if (word != "on" && word != "off") return bool_parser(target_).parse(word);
  *target_ = word == "on";
  return true;
}

bool data_parser::bool_parser::parse(const std::string& text) {
  const std::string word = to_lower(trim(text, line_space));
  const bool yes = word == "true" || word == "yes";
  if (!yes && word != "false" && word != "no") return false;
  *target_ = yes;
  return true;
}

bool data_parser::port_item_parser::parse(const std::string& text) {
  const long number = port_number(text);
  if (number < 0) return false;
  *target_ = static_cast<int>(number);
  return true;
}

bool data_parser::address_item_parser::parse(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  in_addr host{};
  const long port = port_number(text.substr(colon + 1));
  if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &host) != 1 || port < 0) return false;
  const inet_socket_address address(host.s_addr, static_cast<std::uint16_t>(port));
  if (!address.is_valid()) return false;
  *target_ = address;
  return true;
}

}  // namespace gim
