#include "service/builtin_libraries.h"

#include <gtest/gtest.h>

#include "asio/asio_library.h"
#include "foundation/string_table.h"
#include "log/log.h"
#include "log/log_library.h"
#include "net/uri.h"

namespace gim {
namespace {

template <class Interface>
bool creates(const char* name) {
  const auto first = create_by_name<Interface>(name);
  return first && first->ref_count() == 1 && first != create_by_name<Interface>(name);
}

TEST(builtin_libraries, make_each_class_creatable_by_its_name) {
  init_library_repository();
  const struct {
    const char* name;
    bool (*check)(const char*);
  } classes[] = {
      {"gim.log_library", creates<log_library>},
      {"gim.log.log_service", creates<log_service>},
      {"gim.log.properties_log_configurator", creates<log_configurator>},
      {"gim.log.console_log_appender", creates<log_filter>},
      {"gim.log.asio_log_transmitter", creates<log_filter>},
      {"gim.log.file_log_appender", creates<log_filter>},
      {"gim.asio_library", creates<io_library>},
      {"gim.asio.asio_service", creates<io_service>},
      {"gim.net.uri", creates<uri>},
      {"gim.data.associative_string_array", creates<string_table>},
      {"gim.data.associative_istring_array", creates<string_table>},
      {"gim.data.string_map", creates<string_table>},
      {"gim.data.istring_map", creates<string_table>},
  };
  for (const auto& c : classes) EXPECT_TRUE(c.check(c.name)) << c.name;
  EXPECT_FALSE(create_by_name<log_service>("gim.asio.asio_service"));
}

TEST(builtin_libraries, stay_the_same_objects_over_a_second_start) {
  init_library_repository();
  const auto repository = current_library_repository().load();
  for (const char* name : {"gim.log", "gim.asio", "gim.net", "gim.data"}) {
    SCOPED_TRACE(name);
    const ref_ptr<library> before = repository->get_library(name);
    ASSERT_TRUE(before);
    init_library_repository();
    EXPECT_EQ(current_library_repository().load(), repository);
    EXPECT_EQ(repository->get_library(name), before.get());
    EXPECT_EQ(repository->find_library(name)->get_version(), 1);
  }
}

TEST(builtin_libraries, have_factories_and_managers_that_install_a_log_service) {
  init_library_repository();
  const auto repository = current_library_repository().load();
  auto& logging = dynamic_cast<log_library&>(*repository->get_library("gim.log"));
  EXPECT_TRUE(ref_ptr<log_configurator>(logging.create_log_configurator()));
  EXPECT_TRUE(ref_ptr<io_service>(dynamic_cast<io_library&>(*repository->get_library("gim.asio")).create_io_service()));

  for (const auto& [name, installs] :
       {std::pair{"gim.log", false}, {"gim.asio", true}, {"gim.net", true}, {"gim.data", true}}) {
    const ref_ptr<log_service> service = logging.create_log_service();
    repository->get_library(name)->get_global_service_manager()->set_log_service(service.get());
    EXPECT_EQ(installed_log_service() == service, installs) << name;
  }
}

}  // namespace
}  // namespace gim
