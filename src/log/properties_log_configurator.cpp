/*
 * Turns a properties file into log levels and a chain of filters. Each line goes into
 * log_properties, which sets the service's own level at once but collects loggers and filters in
 * maps. When reading ends, the logger levels are applied, and then the chain is built in its
 * listed order.
 */
#include "log/properties_log_configurator.h"

#include <map>
#include <string>
#include <vector>

#include "foundation/stdfile.h"
#include "foundation/text.h"
#include "log/asio_log_transmitter.h"
#include "log/console_log_appender.h"
#include "log/file_log_appender.h"
#include "log/log_level.h"

namespace gim {
namespace {

constexpr int max_lines = 2000;
constexpr int max_key_parts = 6;

// Type names must match exactly, case included; null for any other makes build_chain skip the
// entry.
ref_ptr<log_filter> create_filter(const std::string& type) {
  if (type == "console") return new console_log_appender;
  if (type == "asio") return new asio_log_transmitter;
  if (type == "file") return new file_log_appender;
  return nullptr;
}

/// What one file says. Loggers and filters are applied at the end, since later lines may overrule earlier ones.
class log_properties {
 public:
  explicit log_properties(log_service& service) : service_(service) {}

  void read_line(const std::string& line) {
    const auto [key, value] = split_pair(trim(line, line_space), '=');
    std::vector<std::string> words;
    split_by_char(words, key, '.', max_key_parts);
    if (words.empty()) return;
    for (std::string& word : words) word = trim(word, white_space);

    const bool named = words.size() >= 2 && !words[1].empty();
    if (words[0] == "filters" && words.size() == 1) {
      list_filters(value);
    } else if (words[0] == "filter" && named) {
      // An entry appears on first mention, so "filter.out.dir=logs" may stand before or after the
      // line that lists "out": it stores "logs" under "dir" of "out".
      if (words.size() == 2) filters_[words[1]].type = value;
      if (words.size() == 3 && !words[2].empty()) filters_[words[1]].properties[words[2]] = value;
    } else if (words[0] == "logger" && named) {
      logger_levels_[words[1]] = value;
    } else if (words[0] == "service" && words.size() == 2 && words[1] == "level") {
      if (int level = 0; level_from_name(value, &level)) service_.set_level(level);
    }
  }

  void apply_levels() const {
    for (const auto& [name, level_name] : logger_levels_) {
      logger* named = service_.get_logger(name.c_str());
      // An unknown level name leaves the logger's level as it was.
      if (int level = 0; level_from_name(level_name, &level)) named->set_level(level);
    }
  }

  // An entry that the chain does not name gets no filter. Properties are set before the filter
  // joins the chain, in the order of their keys, not of the file.
  void build_chain() const {
    for (const std::string& name : chain_) {
      // Cannot throw, since list_filters makes an entry for each name in the chain.
      const filter_entry& entry = filters_.at(name);
      const auto filter = create_filter(entry.type);
      if (!filter) continue;
      for (const auto& [key, value] : entry.properties) filter->set_property(key.c_str(), value.c_str());
      service_.add_filter(filter.get());
    }
  }

 private:
  struct filter_entry {
    std::string type;
    std::map<std::string, std::string> properties;
  };

  void list_filters(const std::string& names) {
    split_by_char(chain_, names, ',');
    for (std::string& name : chain_) {
      name = trim(name, white_space);
      // A later "filter.out=file" replaces the type "out" that this gives.
      filters_[name].type = name;
    }
  }

  log_service& service_;
  std::vector<std::string> chain_;
  std::map<std::string, filter_entry> filters_;
  std::map<std::string, std::string> logger_levels_;
};

}  // namespace

bool properties_log_configurator::configure(log_service* service, const char* path) {
  stdfile_reader file;
  if (!path || !file.open(path, "r")) return false;

  log_properties properties(*service);
  std::string line;
  for (int count = 0; count < max_lines && file.read_line(line); ++count) properties.read_line(line);
  properties.apply_levels();
  properties.build_chain();
  return true;
}

}  // namespace gim
