#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

/// How a figure, which is kept in bytes and seconds, is shown.
struct unit {
  const char* name;
  double size;

  std::string show(double figure) const;
};

/// A bound on the ratio of a figure to its reference.
struct target {
  enum { at_least, at_most, under } relation;
  double ratio;

  bool is_met_by(double reached) const;
  std::string text() const;
};

struct reference {
  std::string name;
  double figure;
};

struct result {
  std::string name;
  unit shown_in;
  double figure;
  std::optional<reference> against = {};
  /// Only with a reference.
  std::optional<target> goal = {};

  double ratio() const { return figure / against.value().figure; }
  bool misses_its_target() const { return goal && !goal->is_met_by(ratio()); }
};

/// In Markdown.
std::string results_table(const std::vector<result>& results, bool with_verdicts);

}  // namespace bench
