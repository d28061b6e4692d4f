#include "service/command_line.h"

#include <cstring>
#include <ostream>
#include <string>

namespace {

constexpr int help_given = 0;
constexpr int misused = 2;

struct known_option {
  const char* names[2];
  /// What follows the name, for an option that takes a value.
  const char* value;
  const char* meaning;
};

// The defaults are the built-in ones, before ravolink.conf.
constexpr known_option known_options[] = {
    {{"--tcp_port"}, "N", "where SOCKS4 clients connect, on every interface (9009)"},
    {{"--udt_port"}, "N", "the UDP port for peers, and for connecting to them (9009)"},
    {{"--next_proxy_address"}, "A:P", "the one peer for every connection (none: a peer at each target's address)"},
    {{"--log_name"}, "NAME", "the log file is NAME.log (ravolink)"},
    {{"--async_mode", "--sync_mode"}, nullptr, "the asynchronous engine, or the threaded one (threaded)"},
    {{"--nodaemon", "--daemon"}, nullptr, "log to the terminal too and end on a word, or run until killed (daemon)"},
    {{"--enable_blacklist", "--disable_blacklist"}, nullptr, "do not try again a peer that failed or was slow (off)"},
    {{"--enable_udt", "--disable_udt"}, nullptr, "accepted, and without effect"},
    {{"-h", "--help"}, nullptr, "show this and start nothing"},
};

constexpr std::size_t name_column_width = 27;

const known_option* find_option(const char* token) {
  for (const auto& option : known_options) {
    for (const char* name : option.names) {
      if (name && std::strcmp(name, token) == 0) return &option;
    }
  }
  return nullptr;
}

void write_help(std::ostream& out) {
  out << "Usage: ravolink [OPTION]...\n"
         "Runs the relay in the current directory, with the settings of ravolink.conf there and then these options.\n"
         "\n";
  for (const auto& option : known_options) {
    std::string names = option.names[0];
    if (option.names[1]) names.append(", ").append(option.names[1]);
    if (option.value) names.append(" ").append(option.value);
    out << "  " << names;
    if (names.size() > name_column_width) {
      out << '\n' << std::string(2 + name_column_width, ' ');
    } else {
      out << std::string(name_column_width - names.size(), ' ');
    }
    out << "  " << option.meaning << '\n';
  }
  out << "\n"
         "A port is a number from 0 to 65535, and an address is a.b.c.d:port; a host name is not looked up. An option\n"
         "that it does not know or a value that it cannot read, here or in ravolink.conf, and a line of that file\n"
         "that is not key = value or a comment, end it with status 2 before it listens, and one line that names\n"
         "them. A key of ravolink.conf that it does not know is passed over, with a warning in the log.\n"
         "SIGTERM, SIGINT (Ctrl-C) and SIGHUP stop it as a typed word does: the log is written whole and the status\n"
         "is 0. A second one during the stop ends it at once. One that it was started to ignore, as nohup does\n"
         "with SIGHUP, passes it by.\n";
}

int refuse(std::ostream& errors, const std::string& complaint) {
  errors << "ravolink: " << complaint << "; see ravolink --help" << std::endl;
  return misused;
}

}  // namespace

std::optional<int> exit_status_before_start(int count, const char* const* arguments, std::ostream& out,
                                            std::ostream& errors) {
  const known_option* const help = find_option("--help");
  for (int i = 0; i < count; ++i) {
    const known_option* const option = find_option(arguments[i]);
    if (!option) return refuse(errors, "unknown option '" + std::string(arguments[i]) + "'");
    if (option == help) {
      write_help(out);
      return help_given;
    }
    // The settings take the token after the name, whatever it is, so it is not looked at here either.
    if (option->value && ++i == count) return refuse(errors, std::string(arguments[i - 1]) + " needs a value");
  }
  return std::nullopt;
}
