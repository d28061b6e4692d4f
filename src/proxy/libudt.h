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

/// Begins a connect of the library's on `handle`, in the mode that the socket is in, and returns the library's result.
/// Safe from any thread: the connects of the process begin one at a time, each in a microsecond of its own.
int begin_connect(int handle, const gim::socket_address& peer);

/// A new UDP descriptor bound to `local`, or -1. Safe from any thread.
int bind_udp(const gim::socket_address& local);

/// Readies a UDP descriptor for the library to own, and returns its new number. Safe from any thread.
/// The library closes its descriptor before it stops the thread that reads from it. That thread then takes the bytes of
/// whichever socket gets the number next, or blocks on it for good and the whole library with it. The system gives out
/// the lowest free number, so the library gets one far above those that a process normally uses.
int move_out_of_the_way(int descriptor);

}  // namespace libudt
