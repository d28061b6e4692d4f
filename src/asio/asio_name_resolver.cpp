#include "asio/asio_name_resolver.h"

#include "asio/endpoint.h"

namespace gim {
namespace {

using boost::asio::ip::tcp;
using boost::system::error_code;

constexpr char no_service[] = "";

std::vector<std::uint32_t> ipv4_addresses(const tcp::resolver::results_type& found) {
  std::vector<std::uint32_t> addresses;
  for (const auto& entry : found) {
    if (entry.endpoint().address().is_v4()) addresses.push_back(detail::from_endpoint(entry.endpoint()).network_ip());
  }
  return addresses;
}

}  // namespace

void asio_name_resolver::async_resolve(const std::string& host) {
  resolver_.async_resolve(host, no_service, resolver::address_configured,
                          [self = shared_from_this(), host](const error_code& error, const auto& found) {
                            self->on_resolve(host, error, found);
                          });
}

void asio_name_resolver::on_resolve(const std::string& host, const error_code& error,
                                    const resolver::results_type& found) {
  listener()->on_resolve(this, host, error.value(), ipv4_addresses(found));
}

bool asio_name_resolver::resolve(const std::string& host, std::vector<std::uint32_t>& addresses) {
  error_code error;
  addresses = ipv4_addresses(resolver_.resolve(host, no_service, resolver::address_configured, error));
  return !error;
}

}  // namespace gim
