#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/plain_sockets.h"

namespace support {

/// A program with pipes to its standard input and output. It shares our standard error, unless told otherwise, and no
/// other descriptor. It is killed if it still runs when this object goes.
class child_process {
 public:
  enum class errors { shared, into_output };

  /// `command` is looked up in PATH. An empty `directory` leaves the child in ours.
  explicit child_process(const std::vector<std::string>& command, const std::string& directory = "",
                         errors standard_error = errors::shared);
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  ~child_process() { kill(); }

  pid_t id() const { return id_; }
  void write(const std::string& text) { input_.send(text); }
  void close_input() { input_.close(); }
  /// Without its line end; what is left when the output ends.
  std::string read_line();
  std::string read_all() { return output_.receive_all(); }
  /// The exit status, or 128 plus the signal that ended it. Throws when it does not end.
  int wait();
  void kill();

 private:
  pid_t id_ = 0;
  tcp_stream input_;
  tcp_stream output_;
};

struct program_result {
  int status;
  std::string output;
};

/// Runs a program to its end, with no input.
program_result run_program(const std::vector<std::string>& command, const std::string& directory = "");

/// Runs curl, quietly and whatever proxies the environment names.
program_result curl(std::vector<std::string> arguments);

}  // namespace support
