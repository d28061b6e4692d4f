// What a threaded session does once a second, on the event loop.

#include "asio/udp_socket.h"
#include "proxy/sync_ravolink_session.h"

namespace {

constexpr int ticks_between_flow_lines = 10;

}  // namespace

void sync_ravolink_session::on_timer(int tick) {
  const flows now = roll_flows();
  if (close_if_slow(now)) return;
  if (tick % ticks_between_flow_lines == 1) log_flows(now);

  const std::lock_guard lock(state_mutex_);
  gim::libudt_socket::loss_sample loss;
  if (udt_statistics_socket_) {
    udt_statistics_socket_->watch_peer();
    loss = udt_statistics_socket_->sample_loss();
  }
  update_statistics(now.proxy_receive, loss);
  write_statistics();
}

sync_ravolink_session::flows sync_ravolink_session::roll_flows() {
  const auto roll = [](std::mutex& mutex, flow_counter& inbound, flow_counter& outbound) {
    const std::lock_guard lock(mutex);
    inbound.roll();
    outbound.roll();
    return std::pair(inbound, outbound);
  };
  const auto [proxy_receive, client_send] = roll(proxy_read_mutex_, proxy_receive_flow_, client_send_flow_);
  const auto [client_receive, proxy_send] = roll(client_read_mutex_, client_receive_flow_, proxy_send_flow_);
  return {proxy_receive, proxy_send, client_receive, client_send};
}

bool sync_ravolink_session::close_if_slow(const flows& now) {
  const flow_counter& in = now.proxy_receive;
  const flow_counter& out = now.proxy_send;
  const bool due = connected_ && want_udt_ && udt_age_ms() > config_->udt_flow_check_time;
  if (!due || in.total_bytes() + out.total_bytes() >= config_->lowest_udt_flow) return false;

  GIM_LOG(logger_, error) << "slow udt connection, switch to tcp: "
                          << gim::values(in.get_rate(), in.total_bytes(), out.get_rate(), out.total_bytes());
  if (config_->enable_blacklist) blacklist_->add(proxy_target_address_.host_ip());
  close();
  return true;
}

std::int64_t sync_ravolink_session::udt_age_ms() {
  if (!connected_) return 0;
  if (!udt_age_.is_started()) udt_age_.sample(connected_ms_);
  return udt_age_.sample();
}

void sync_ravolink_session::log_flows(const flows& now) const {
  const auto log = [this](const char* name, const flow_counter& flow) {
    GIM_LOG(logger_, info) << name << gim::values(flow.get_rate(), flow.total_bytes());
  };
  log("proxy_receive_flow: ", now.proxy_receive);
  log("proxy_send_flow: ", now.proxy_send);
  log("client_receive_flow: ", now.client_receive);
  log("client_send_flow: ", now.client_send);
}

void sync_ravolink_session::update_statistics(const flow_counter& download,
                                              const gim::libudt_socket::loss_sample& loss) {
  // The figures follow the target's bytes, which arrive by UDT at the near end of a hop and leave by it at the far end.
  const auto& lost = want_udt_ ? loss.receiving : loss.sending;
  statistics_.utime = monotonic_now_ms() - created_ms_;
  statistics_.sz = download.total_bytes();
  statistics_.speed = download.get_rate();
  statistics_.drop_r = lost.percent;
  statistics_.drop_n = lost.total;
  statistics_.drop_avgr = statistics_.utime > 0 ? static_cast<std::int32_t>(lost.total * 1000 / statistics_.utime) : 0;
}

void sync_ravolink_session::write_statistics() {
  if (monotonic_now_ms() - last_statistics_ms_ < config_->watchdog_interval) return;
  if (gim::is_port_number(config_->watchdog_port)) {
    const std::string line = statistics_.to_datagram(statistics_local_address_, statistics_remote_address_);
    const auto monitor = gim::inet_socket_address::loopback(config_->watchdog_port);
    listener_->get_udp_socket()->send_to(line.data(), line.size(), monitor);
  }
  last_statistics_ms_ = monotonic_now_ms();
}
