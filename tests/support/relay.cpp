#include "support/relay.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include "dezizor.h"

namespace support {

const char dezizor_path[] = DEZIZOR_PATH;
const char ravolink_path[] = RAVOLINK_PATH;

const char* name_of(engine kind) { return kind == engine::threaded ? "threaded" : "asynchronous"; }

std::string next_proxy(std::uint16_t udt_port) {
  return "next_proxy_address=127.0.0.1:" + std::to_string(udt_port) + '\n';
}

relay_library::relay_library() : handle_(dlopen(dezizor_path, RTLD_NOW)) {
  if (!handle_) throw std::runtime_error(dlerror());
}

void* relay_library::symbol(const char* name) const {
  void* address = dlsym(handle_, name);
  if (!address) throw std::runtime_error(dlerror());
  return address;
}

int relay_library::start(const std::string& settings, const std::string& options) {
  const std::string config_path = directory_ / "settings";
  write_file(config_path, "base_directory=" + directory_.path() + '\n' + settings);
  // Each start closes the log file of the one before, and would overwrite it under the same name.
  const std::string closed_log = directory_ / (std::to_string(starts_) + ".log");
  const std::string all_options = "--log_name " + std::to_string(++starts_) + ' ' + options;
  const int id = function<decltype(ziru_zider_urivave)>("ziru_zider_urivave")(config_path.c_str(), all_options.c_str());
  log_ += read_file(closed_log);
  std::filesystem::remove(closed_log);
  return id;
}

void relay_library::stop(int id) { function<decltype(zova_rera_ravadid)>("zova_rera_ravadid")(id); }

const std::string& relay_library::log() {
  start("async_mode=on\ntcp_port=-9\n");  // a start that fails is the one way for a host to have the log flushed
  return log_;
}

std::string relay_library::take_log() {
  log();
  return std::exchange(log_, {});
}

std::string relay_ports::settings_for(engine kind) const {
  return std::string("async_mode=") + (kind == engine::threaded ? "off" : "on") +
         "\ntcp_port=" + std::to_string(tcp_port()) + "\nudt_port=" + std::to_string(udt_port()) + '\n';
}

relay_instance::relay_instance(relay_library& library, engine kind, const std::string& settings) : library_(library) {
  start_on_free_ports([&] {
    id_ = library.start(settings_for(kind) + settings);
    return id_ >= 0;
  });
}

void relay_instance::stop() {
  if (id_ >= 0) library_.stop(std::exchange(id_, -1));
}

relay_process::relay_process(engine kind, const std::string& settings, std::vector<std::string> launcher) {
  launcher.push_back(ravolink_path);
  start_on_free_ports([&] {
    write_file(directory_ / "ravolink.conf", settings_for(kind) + settings);
    process_ = std::make_unique<child_process>(launcher, directory_.path());
    return comes_up();
  });
}

void relay_process::signal(int number) const { ::kill(id(), number); }

std::string relay_process::log() const { return read_file(directory_ / "ravolink.log"); }

bool relay_process::comes_up() {
  const auto has_ended = [&] {
    siginfo_t status{};
    return waitid(P_PID, id(), &status, WEXITED | WNOHANG | WNOWAIT) != 0 || status.si_pid != 0;
  };
  // It hangs up on a client that says nothing, once both of its ports are open; one that fails resets it.
  const auto serves = [&] {
    try {
      tcp_stream probe = tcp_stream::connect(tcp_port());
      shutdown(probe.handle(), SHUT_WR);
      return probe.receive_all().empty() && !probe.was_reset();
    } catch (const std::system_error&) {
      return false;
    }
  };
  return eventually([&] { return has_ended() || serves(); }) && !has_ended();
}

}  // namespace support
