#include "asio/asio_library.h"

#include "asio/asio_service.h"

namespace gim {

using asio_library_class = class_record<asio_library_impl>;
using asio_service_class = class_record<asio_service>;

io_service* asio_library_impl::create_io_service() { return new asio_service; }

asio_library_info::asio_library_info() : library_record("gim.asio") {
  add_class(new asio_library_class("gim.asio_library"));
  add_class(new asio_service_class("gim.asio.asio_service"));
}

}  // namespace gim
