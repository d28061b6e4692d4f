/*
 * Replaces the process-wide log service while holding its mutex. The old service is stopped, a new
 * one is stored in its place, its chain is filled from the configuration file or else from the
 * options, and it takes over from the old one before it starts.
 */
#include "log/log_setup.h"

#include "foundation/library_repository.h"
#include "log/log.h"
#include "log/log_configurator.h"
#include "log/log_service_impl.h"

namespace {

gim::ref_ptr<gim::log_filter> create_file_appender(const log_setup_options& options) {
  auto appender = gim::create_by_name<gim::log_filter>("gim.log.file_log_appender");
  if (!appender) return nullptr;
  appender->set_property("dir", options.dir.c_str());
  appender->set_property("name", options.name.c_str());
  appender->set_property("roll_size", std::to_string(options.roll_size).c_str());
  appender->set_property("roll_count", std::to_string(options.roll_count).c_str());
  appender->set_property("append", options.append ? "true" : "false");
  return appender;
}

void build_default_chain(gim::log_service& service, const log_setup_options& options) {
  if (options.console) service.add_filter(gim::create_by_name<gim::log_filter>("gim.log.console_log_appender").get());
  if (options.file) {
    service.add_filter(gim::create_by_name<gim::log_filter>("gim.log.asio_log_transmitter").get());
    service.add_filter(create_file_appender(options).get());
  }
}

}  // namespace

bool setup_logging(const log_setup_options& options) {
  // Lines wait here for the new service. The old one's stop is bounded by its thread hop's time limit.
  const std::lock_guard lock(gim::log_service_mutex());
  const auto service = gim::create_by_name<gim::log_service>("gim.log.log_service");
  const auto previous = gim::installed_log_service();
  // Both services may well use the same file, so the old one finishes with it first.
  if (previous) previous->stop();
  // Stored before the null check, so that a failed creation leaves no service installed instead of
  // the stopped one.
  gim::global_log_service().store(service);
  if (!service) return false;

  const auto configurator = gim::create_by_name<gim::log_configurator>("gim.log.properties_log_configurator");
  // Configuring fails only when the file cannot be opened, so a file that opens but lists no
  // filters leaves the chain empty.
  if (!configurator || !configurator->configure(service.get(), options.config_file.c_str())) {
    build_default_chain(*service, options);
  }
  if (auto* const heir = dynamic_cast<gim::log_service_impl*>(service.get())) {
    // The argument is null on the first setup, and when the old service is of another class.
    heir->take_over(dynamic_cast<gim::log_service_impl*>(previous.get()));
  }
  return service->start();
}
