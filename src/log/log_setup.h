#pragma once

#include <string>

struct log_setup_options {
  /// The log file is DIR/NAME.log.
  std::string dir = ".";
  std::string name = "log";
  /// When this file can be read it alone decides the chain, and the other fields go unused.
  std::string config_file = "log.conf";
  bool console = false;
  bool file = false;
  int roll_size = 100 * 1024 * 1024;
  int roll_count = 2;
  bool append = false;
};

/// Installs and starts a new process-wide log service in place of the one before. Other threads may go on logging:
/// their lines wait until the new service is set up, and the loggers that they hold go on through it.
/// False, with no service installed, when the class registry cannot make one. Throws when a link of the new chain
/// cannot start, such as a thread hop that cannot make its thread; the chain writes all the same.
bool setup_logging(const log_setup_options& options);
