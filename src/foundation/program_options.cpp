#include "foundation/program_options.h"

#include <algorithm>

namespace gim {

bool simple_program_options::parse(int argc, char** argv) {
  tokens_.assign(argv, argv + std::max(argc, 0));
  return argc >= 0;
}

bool simple_program_options::assign(const std::vector<std::string>& tokens) {
  tokens_ = tokens;
  return !tokens_.empty();
}

std::string simple_program_options::to_string() const {
  std::string text;
  for (const std::string& token : tokens_) {
    const char* quote = token.find_first_of(" \t") == std::string::npos ? "" : "\"";
    text.append(quote).append(token).append(quote).append(" ");
  }
  return text;
}

std::string simple_program_options::get(const std::string& name, const std::string& default_value) const {
  const auto found = std::find(tokens_.begin(), tokens_.end(), name);
  return tokens_.end() - found > 1 ? found[1] : default_value;
}

bool simple_program_options::has(const std::string& name) const {
  return std::find(tokens_.begin(), tokens_.end(), name) != tokens_.end();
}

}  // namespace gim
