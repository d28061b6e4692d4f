#include "proxy/session_statistics.h"

#include <sstream>

#include "foundation/clock.h"
#include "proxy/version.h"

std::string session_statistics::to_datagram(const gim::inet_socket_address& src,
                                            const gim::inet_socket_address& dst) const {
  std::ostringstream line;
  line.imbue(std::locale::classic());
  line << "logv=1.0 logt=" << gim::local_time_text() << " prog=ravo pver=" << ravolink_version;
  line << " src=" << src << " dst=" << dst << " nstat=" << nstat << " stat=" << stat;
  line << " sz=" << sz << " utime=" << utime << " speed=" << speed << " speed2=" << speed << " prot=" << prot;
  line << " drop_r=" << drop_r << " drop_avgr=" << drop_avgr << " drop_n=" << drop_n;
  return line.str();
}
