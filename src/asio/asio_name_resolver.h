#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "asio/listenable_mixin.h"
#include "asio/name_resolver.h"

namespace gim {
namespace detail {

struct dummy_name_resolver_listener : name_resolver_listener {
  void on_resolve(name_resolver*, const std::string&, int, const std::vector<std::uint32_t>&) override {}
};

struct checked_name_resolver_listener final : dummy_name_resolver_listener {};

}  // namespace detail

class asio_name_resolver final
    : public closable_listenable_mixin<object_impl<name_resolver>, name_resolver_listener,
                                       detail::dummy_name_resolver_listener, detail::checked_name_resolver_listener>,
      public intrusive_shared_from_this<asio_name_resolver> {
 public:
  explicit asio_name_resolver(std::shared_ptr<boost::asio::io_context> loop)
      : loop_(std::move(loop)), resolver_(*loop_) {}

  void async_resolve(const std::string& host) override;
  bool resolve(const std::string& host, std::vector<std::uint32_t>& addresses) override;
  void close() override { resolver_.cancel(); }

 private:
  using resolver = boost::asio::ip::tcp::resolver;

  void on_resolve(const std::string& host, const boost::system::error_code& error, const resolver::results_type& found);

  std::shared_ptr<boost::asio::io_context> loop_;
  resolver resolver_;
};

}  // namespace gim
