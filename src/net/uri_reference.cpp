#include "net/uri_reference.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "net/simple_uri.h"

namespace gim {
namespace {

/// The scheme and the authority, as they were written.
std::string origin_of(const uri& base) {
  const std::string text = base.get_text();
  return text.substr(0, text.find_first_of("/?#", text.find("//") + 2));
}

/// `path` starts with a slash, and so does the result.
std::string without_dot_segments(const std::string& path) {
  std::vector<std::string> segments;
  split_by_any(segments, path.substr(1), "/");
  if (segments.back() == "." || segments.back() == "..") segments.emplace_back();  // it names a directory

  std::vector<std::string> kept;
  for (const std::string& segment : segments) {
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
  }
  return '/' + boost::join(kept, "/");
}

std::string merge_paths(const std::string& base, const std::string& reference) {
  if (reference.empty()) return base;
  if (reference.front() == '/') return without_dot_segments(reference);
  const std::string directory = base.empty() ? "/" : base.substr(0, base.rfind('/') + 1);
  return without_dot_segments(directory + reference);
}

}  // namespace

ref_ptr<uri> parse_uri(const char* text) {
  const ref_ptr<uri> parsed = new simple_uri;
  return parsed->parse(text) ? parsed : nullptr;
}

ref_ptr<uri> resolve_reference(const uri& base, const char* reference) {
  ref_ptr<uri> parsed = parse_uri(reference);
  if (!parsed || *parsed->get_host()) return parsed;
  if (boost::starts_with(reference, "//")) return parse_uri((std::string(base.get_scheme()) + ':' + reference).c_str());

  const std::string query = *parsed->get_path_and_query() ? parsed->get_query() : base.get_query();
  std::string text = origin_of(base) + merge_paths(base.get_path(), parsed->get_path());
  if (!query.empty()) text += '?' + query;
  if (*parsed->get_fragment()) text.append("#").append(parsed->get_fragment());
  return parse_uri(text.c_str());
}

}  // namespace gim
