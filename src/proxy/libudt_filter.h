#pragma once

// Socket filters for a UDP descriptor of the UDT library: the system drops datagrams before the library sees them.
// Each replaces the other. Safe from any thread.

namespace libudt {

/// Drops the packets that the library is known to mishandle.
void drop_harmful_packets(int descriptor);
/// Drops everything, also what has arrived already.
void drop_all_packets(int descriptor);

}  // namespace libudt
