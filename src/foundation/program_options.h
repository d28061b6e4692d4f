#pragma once

#include <string>
#include <vector>

namespace gim {

/// A list of command-line tokens. Names are matched as whole tokens, dashes included.
class program_options {
 public:
  virtual ~program_options() = default;

  /// Takes every element, `argv[0]` too. False for a negative count.
  virtual bool parse(int argc, char** argv) = 0;
  /// False for an empty list.
  virtual bool assign(const std::vector<std::string>& tokens) = 0;
  /// Each token followed by a blank; those that hold a blank or a tab in double quotes.
  virtual std::string to_string() const = 0;
  /// The token after the first `name`, whatever it looks like.
  virtual std::string get(const std::string& name, const std::string& default_value) const = 0;
  virtual bool has(const std::string& name) const = 0;
  /// All of them, in their order.
  virtual const std::vector<std::string>& tokens() const = 0;
};

class simple_program_options final : public program_options {
 public:
  bool parse(int argc, char** argv) override;
  bool assign(const std::vector<std::string>& tokens) override;
  std::string to_string() const override;
  std::string get(const std::string& name, const std::string& default_value) const override;
  bool has(const std::string& name) const override;
  const std::vector<std::string>& tokens() const override { return tokens_; }

 private:
  std::vector<std::string> tokens_;
};

}  // namespace gim
