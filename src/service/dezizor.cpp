#include "dezizor.h"

#include "proxy/version.h"
#include "service/service_registry.h"
#include "service/start_up.h"

namespace {

const char* or_nothing(const char* text) { return text ? text : ""; }

}  // namespace

int dazo_daz_orazevo() { return ravolink_version_number; }

const char* ruve_dud_uroraru_ruvazu() { return ravolink_version; }

int ziru_zider_urivave(const char* config_path, const char* options) try {
  const auto config = read_config(config_path, split_options(options));
  prepare_process(*config, "ravo");
  GIM_APP_LOG(event) << "ziru_zider_urivave " << ravolink_version << ' '
                     << gim::values(or_nothing(config_path), or_nothing(options));
  if (!log_settings_report(*config)) return service_registry::no_id;
  return service_registry::instance().start_service(config);
} catch (const std::exception& failure) {
  GIM_APP_LOG(error) << "ziru_zider_urivave failed: " << failure.what();
  return service_registry::no_id;
}

void zova_rera_ravadid(int service_id) try {
  service_registry::instance().stop_service(service_id);
} catch (const std::exception& failure) {
  GIM_APP_LOG(error) << "zova_rera_ravadid failed: " << failure.what();
}
