#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/files.h"
#include "support/plain_sockets.h"

// The built products, used as their users do.

namespace support {

extern const char dezizor_path[];
extern const char ravolink_path[];

enum class engine { threaded, asynchronous };

const char* name_of(engine kind);

/// The line of settings that sends an instance's UDT connections to this port of 127.0.0.1.
std::string next_proxy(std::uint16_t udt_port);

/// dezizor.so, loaded into this process, and its log. For one thread at a time.
class relay_library {
 public:
  relay_library();

  /// Starts an instance from these lines of settings and these options, and returns its id or -1.
  int start(const std::string& settings, const std::string& options = "");
  void stop(int id);
  /// Everything that was logged so far.
  const std::string& log();
  /// The same, and forgets it.
  std::string take_log();

  template <class Function>
  Function* function(const char* name) const {
    return reinterpret_cast<Function*>(symbol(name));
  }

 private:
  void* symbol(const char* name) const;

  void* handle_;
  temp_directory directory_;
  int starts_ = 0;
  std::string log_;
};

/// The two ports of an instance. The TCP port stays reserved for as long as this lives.
class relay_ports {
 public:
  std::uint16_t tcp_port() const { return reserved_.port(); }
  std::uint16_t udt_port() const { return udt_port_; }
  /// The lines of settings that choose `kind` and these ports.
  std::string settings_for(engine kind) const;

 protected:
  /// Calls `start` until it succeeds, each time with another UDP port, since those cannot be reserved.
  template <class Start>
  void start_on_free_ports(Start start) {
    for (int attempts_left = 5; !start(); udt_port_ = free_udp_port()) {
      if (--attempts_left == 0) throw std::runtime_error("the relay does not start");
    }
  }

 private:
  reserved_tcp_port reserved_;
  std::uint16_t udt_port_ = free_udp_port();
};

/// An instance inside this process, on free ports.
class relay_instance : public relay_ports {
 public:
  relay_instance(relay_library& library, engine kind, const std::string& settings = "");
  ~relay_instance() { stop(); }

  void stop();

 private:
  relay_library& library_;
  int id_ = -1;
};

/// The standalone program as a daemon, on free ports. It is killed when this goes.
class relay_process : public relay_ports {
 public:
  /// `launcher`, when given, is the command that runs the program, as `nohup` would: the program's path is its last
  /// word.
  explicit relay_process(engine kind, const std::string& settings = "", std::vector<std::string> launcher = {});

  pid_t id() const { return process_->id(); }
  void kill() { process_->kill(); }
  void signal(int number) const;
  /// The exit status, or 128 plus the signal that ended it.
  int wait() { return process_->wait(); }
  std::string log() const;

 private:
  bool comes_up();

  temp_directory directory_;
  std::unique_ptr<child_process> process_;
};

}  // namespace support
