#include "support/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

namespace support {
namespace {

// A pair of sockets rather than a pipe, so that writing to a child that has gone raises no signal.
descriptor connect_to_child(tcp_stream& ours) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "socketpair");
  }
  ours = tcp_stream(ends[0]);
  return descriptor(ends[1]);
}

}  // namespace

child_process::child_process(const std::vector<std::string>& command, const std::string& directory,
                             errors standard_error) {
  const descriptor its_input = connect_to_child(input_);
  const descriptor its_output = connect_to_child(output_);
  std::vector<char*> arguments;
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, its_input.handle(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, its_output.handle(), STDOUT_FILENO);
  if (standard_error == errors::into_output) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // The program ends on these, unless it was started to ignore them; so it starts as from a terminal, whatever
  // started the tests (nohup, or a shell that runs them in the background).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&ending, signal);
  posix_spawnattr_setsigdefault(&attributes, &ending);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int error = posix_spawnp(&id_, arguments[0], &actions, &attributes, arguments.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), command[0]);
}

std::string child_process::read_line() {
  std::string line;
  for (std::string next; !(next = output_.receive(1)).empty() && next != "\n";) line += next;
  return line;
}

int child_process::wait() {
  int status = 0;
  if (id_ == 0 || !eventually([&] { return waitpid(id_, &status, WNOHANG) == id_; })) {
    throw std::runtime_error("the child process did not end");
  }
  id_ = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void child_process::kill() {
  if (id_ == 0) return;
  ::kill(id_, SIGKILL);
  waitpid(std::exchange(id_, 0), nullptr, 0);
}

program_result run_program(const std::vector<std::string>& command, const std::string& directory) {
  child_process child(command, directory);
  child.close_input();
  std::string output = child.read_all();
  return {child.wait(), std::move(output)};
}

program_result curl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(),
                   {"curl", "--disable", "--silent", "--show-error", "--noproxy", "", "--proxy", ""});
  return run_program(arguments);
}

}  // namespace support
