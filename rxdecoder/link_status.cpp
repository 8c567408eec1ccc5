#include "rxdecoder/link_status.h"

#include "common/shared_field.h"

namespace {

void store_values(StatusBlock& status, const RcLinkStatistics& link) {
  store_field(status.rc_uplink_rssi_1, link.uplink_rssi_1);
  store_field(status.rc_uplink_rssi_2, link.uplink_rssi_2);
  store_field(status.rc_uplink_link_quality, link.uplink_link_quality);
  store_field(status.rc_uplink_snr, link.uplink_snr);
  store_field(status.rc_active_antenna, link.active_antenna);
  store_field(status.rc_rf_mode, link.rf_mode);
  store_field(status.rc_tx_power, link.tx_power);
  store_field(status.rc_downlink_rssi, link.downlink_rssi);
  store_field(status.rc_downlink_link_quality, link.downlink_link_quality);
  store_field(status.rc_downlink_snr, link.downlink_snr);
}

}  // namespace

// The time goes last when publishing and first when clearing: a reader that
// sees it set finds the values of a report, not zeros.
void publish_link(StatusBlock& status, const RcLinkStatistics& link, uint32_t now) {
  store_values(status, link);
  // 0 means "no report"; a report at the wrap of the clock is a millisecond late.
  store_field(status.rc_link_time, now == 0 ? 1 : now);
}

void clear_link(StatusBlock& status) {
  store_field(status.rc_link_time, 0);
  store_values(status, RcLinkStatistics{});
}
