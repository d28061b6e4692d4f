#pragma once

#include <cstdint>

#include "foundation/socket_address.h"

// The UDT library's process-wide state. For the thread that starts and stops instances.

namespace libudt {

/// Starts the library, or adds to its count of users.
void startup();
/// Undoes every `startup`, which ends the library's threads unless the host uses it too. They must not be running
/// when the process destroys the library's statics.
void cleanup();

/// The library keeps a closed server's UDP port for about five seconds. These two let a start wait that out, and only
/// that: `await_port` returns at once when the port is free, or held by anybody else.
/// Should the library not let go at all, the port is made to hear again, for the next server to share.
void note_closed_server(std::uint16_t port, int silenced_descriptor);
void await_port(std::uint16_t port);

/// A new UDP descriptor bound to `local`, or -1. Safe from any thread.
int bind_udp(const gim::socket_address& local);

}  // namespace libudt
