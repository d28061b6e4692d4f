#include "foundation/data_parser.h"

#include "foundation/text.h"

namespace gim {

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

}  // namespace gim
