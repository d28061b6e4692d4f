#include "results_table.h"

#include "foundation/text.h"

namespace bench {
namespace {

std::string line_of(const result& row, bool with_verdict) {
  const std::string cells[] = {
      row.name,
      row.shown_in.show(row.figure),
      row.against ? row.shown_in.show(row.against->figure) + " (" + row.against->name + ')' : "",
      row.against ? gim::format_text("%.2f", row.ratio()) : "",
      row.goal ? row.goal->text() : "",
      row.goal && with_verdict ? (row.misses_its_target() ? "**no**" : "yes") : "",
  };
  std::string line = "|";
  for (const std::string& cell : cells) line += ' ' + cell + " |";
  return line + '\n';
}

}  // namespace

std::string unit::show(double figure) const {
  const double count = figure / size;
  const int decimals = count >= 100 ? 0 : count >= 10 ? 1 : 2;
  return gim::format_text("%.*f %s", decimals, count, name);
}

bool target::is_met_by(double reached) const {
  if (relation == at_least) return reached >= ratio;
  return relation == at_most ? reached <= ratio : reached < ratio;
}

std::string target::text() const {
  const char* const words[] = {"at least", "at most", "under"};
  return gim::format_text("%s %g", words[relation], ratio);
}

std::string results_table(const std::vector<result>& results, bool with_verdicts) {
  std::string table = "| measurement | figure | reference | ratio | target | holds |\n|---|--:|--:|--:|---|---|\n";
  for (const result& row : results) table += line_of(row, with_verdicts);
  return table;
}

}  // namespace bench
