#pragma once

/// Runs one instance from "ravolink.conf" in the working directory and the command line: for ever as a daemon,
/// otherwise until a word or the end arrives on standard input. Returns 0, or 1 when the instance cannot start. Answers
/// --help and -h with 0, and an option that it does not know with 2, before it starts anything.
int standalone_main(int argc, char** argv);
