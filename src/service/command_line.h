#pragma once

#include <iosfwd>
#include <optional>

/// Looks at the program's arguments, those after its name, before anything starts: the settings pass over what they
/// do not understand, so a mistyped option would start a relay that nobody asked for. Writes the help to `out`, or
/// what is wrong to `errors`, and returns the status to exit with; nothing when the arguments ask for a run.
std::optional<int> exit_status_before_start(int count, const char* const* arguments, std::ostream& out,
                                            std::ostream& errors);
