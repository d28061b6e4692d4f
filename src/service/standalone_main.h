#pragma once

/// Runs one instance from "ravolink.conf" in the working directory and the command line: as a daemon until SIGTERM,
/// SIGINT or SIGHUP, otherwise also until a word or the end arrives on standard input. Then it stops the instance,
/// and returns 0 with every line of the log written. Returns 1 when the instance cannot start. Answers --help and -h
/// with 0, and with 2 an option that it does not know or a setting that it cannot read, before it starts anything.
int standalone_main(int argc, char** argv);
