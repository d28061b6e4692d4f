/*
 * Ties the concrete classes of the log module to the library framework. The module's record lists
 * each class under a string name, while the two factories build a service or a configurator
 * directly and hand it out as its interface.
 */
#include "log/log_library.h"

#include "log/asio_log_transmitter.h"
#include "log/console_log_appender.h"
#include "log/file_log_appender.h"
#include "log/log_service_impl.h"
#include "log/properties_log_configurator.h"

namespace gim {

using log_library_class = class_record<log_library_impl>;
using log_service_class = class_record<log_service_impl>;
using properties_log_configurator_class = class_record<properties_log_configurator>;
using console_log_appender_class = class_record<console_log_appender>;
using asio_log_transmitter_class = class_record<asio_log_transmitter>;
using file_log_appender_class = class_record<file_log_appender>;

// No reference is taken here, so the caller's first `ref_ptr` becomes the owner.
log_service* log_library_impl::create_log_service() { return new log_service_impl; }

log_configurator* log_library_impl::create_log_configurator() { return new properties_log_configurator; }

log_library_info::log_library_info() : library_record("gim.log") {
  // This name lacks the "gim.log." prefix that the other five share.
  add_class(new log_library_class("gim.log_library"));
  add_class(new log_service_class("gim.log.log_service"));
  add_class(new properties_log_configurator_class("gim.log.properties_log_configurator"));
  add_class(new console_log_appender_class("gim.log.console_log_appender"));
  add_class(new asio_log_transmitter_class("gim.log.asio_log_transmitter"));
  add_class(new file_log_appender_class("gim.log.file_log_appender"));
}

}  // namespace gim
