#include "rxdecoder/calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "common/little_endian.h"
#include "common/log.h"
#include "common/shared_field.h"
#include "common/text.h"
#include "protocol/rc_functions.h"

std::array<uint8_t, kCalibrationFileSize> calibration_file_bytes(const CalibrationTable& table) {
  std::array<uint8_t, kCalibrationFileSize> bytes{};
  for (size_t i = 0; i < table.size(); ++i) {
    put_le16(&bytes[6 * i], table[i].min);
    put_le16(&bytes[6 * i + 2], table[i].max);
    put_le16(&bytes[6 * i + 4], table[i].centre);
  }
  return bytes;
}

CalibrationTable calibration_from_file_bytes(std::span<const uint8_t> bytes) {
  std::array<uint8_t, kCalibrationFileSize> image{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  CalibrationTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = {get_le16(&image[6 * i]), get_le16(&image[6 * i + 2]), get_le16(&image[6 * i + 4])};
  }
  return table;
}

namespace {

// A search finds a stick by a jump of more than this between two frames.
constexpr int kSearchJump = 50;
// Calibration: PAN and TILT each moved over more than this, and both back
// within kRestBand of their low end.
constexpr int kCalibrationTravel = 100;
constexpr int kRestBand = 49;
constexpr int32_t kCentreWaitMs = 3000;
// Positions start this far from the centre, so a resting stick reads 0.
constexpr double kDeadBand = 30;
// Smoothing of each function's delta from frame to frame.
constexpr double kKeep = 0.7;
constexpr double kTake = 0.3;
constexpr int kSwitchThreshold = 50;
constexpr int kDirectionThreshold = 100;
constexpr int kActivityThreshold = 25;

constexpr uint8_t kLastFunction = kRcFunctions - 1;

// The lowest channel driving function, or kNoRcFunction when none does.
uint8_t channel_of(const StatusBlock& status, uint8_t function) {
  for (size_t i = 0; i < kRcChannels; ++i) {
    if (load_field(status.channel_functions[i]) == function) return static_cast<uint8_t>(i);
  }
  return kNoRcFunction;
}

bool mapped(const StatusBlock& status, uint8_t function) { return channel_of(status, function) != kNoRcFunction; }

bool shaped(uint8_t function) {
  return function == kRcPan || function == kRcTilt || function == kRcDutch || function == kRcFocusPan ||
         function == kRcFocusTilt;
}

// How far past the dead band the stick is, as a share of the travel past it on
// that side. A calibration without travel on that side publishes 0.
double stick_position(double filtered, const ChannelCalibration& c) {
  if (filtered > kDeadBand) {
    const double span = static_cast<double>(c.max) - c.centre - kDeadBand;
    return span > 0 ? (filtered - kDeadBand) / span : 0;
  }
  if (filtered < -kDeadBand) {
    const double span = static_cast<double>(c.centre) - c.min - kDeadBand;
    return span > 0 ? (filtered + kDeadBand) / span : 0;
  }
  return 0;
}

double proportion(uint16_t value, const ChannelCalibration& c) {
  const double span = static_cast<double>(c.max) - c.min;
  return span > 0 ? (static_cast<double>(value) - c.min) / span : 0;
}

template <class T, size_t N>
void zero_fields(T (&fields)[N]) {
  for (T& field : fields) store_field(field, 0);
}

}  // namespace

void zero_rc_areas(StatusBlock& status) {
  zero_fields(status.rc_status);
  zero_fields(status.function_raw_values);
  zero_fields(status.function_positions);
  zero_fields(status.function_proportions);
  store_field(status.rc_switch, 0);
  zero_fields(status.mailbox);
  zero_fields(status.channel_values);
}

CalibrationMachine::CalibrationMachine(StatusBlock& status, BootPartition& boot, std::string calibration_path,
                                       bool exponential)
    : status_(status), boot_(boot), calibration_path_(std::move(calibration_path)), exponential_(exponential) {}

bool CalibrationMachine::load_calibration(uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_err("Loading calibration data...\n");
  // Only the whole table is a calibration: a short read (a truncated file, a
  // directory) would leave channels at 0 and never calibrate again.
  std::array<uint8_t, kCalibrationFileSize> image{};
  size_t length = 0;
  if (std::FILE* file = std::fopen(calibration_path_.c_str(), "rb")) {
    length = std::fread(image.data(), 1, image.size(), file);
    std::fclose(file);
  }
  calibrated_ = length == image.size();
  table_ = calibrated_ ? calibration_from_file_bytes(image) : CalibrationTable{};
  log_err(calibrated_ ? "Calibration data loaded\n" : "Calibration data loading error\n");
  enter(kRcNoSignal, now);
  return calibrated_;
}

void CalibrationMachine::on_frame(uint8_t source, const uint16_t* values, size_t count, uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t first = source == 0 ? 0 : kRcChannels / 2;
  const size_t last = first + std::min(count, kRcChannels / 2);
  std::copy(values, values + (last - first), values_.begin() + first);
  if (!rc_found_) {
    log_err("RC found\n");
    rc_found_ = true;
  }
  for (size_t i = 0; i < kRcChannels; ++i) store_field(status_.channel_values[i], values_[i]);
  if (calibrating_travel()) widen_travel(first, last);
  std::copy(values_.begin() + first, values_.begin() + last, previous_.begin() + first);

  switch (state_) {
    case kRcNoSignal:
      enter(kRcActive, now);
      break;
    case kRcActive:
      if (!calibrated_) {
        enter(kRcCalibrating, now);
      } else if (!mapped(status_, kRcPan)) {
        start_pan_search(kRcActive, now);
      } else if (!mapped(status_, kRcTilt)) {
        start_tilt_search(kRcActive, now);
      } else {
        active_step(now);
      }
      break;
    case kRcCalibrating:
      calibrating(now);
      break;
    case kRcSearchingPan:
      searching_pan(now);
      break;
    case kRcSearchingTilt:
      searching_tilt(now);
      break;
    case kRcWaitingCentre:
      waiting_centre(now);
      break;
    case kRcSaving:
      saving(now);
      break;
  }
}

void CalibrationMachine::on_lost(uint8_t, uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_err("RC lost\n");
  rc_found_ = false;
  // A mapping found by a search is undone until the active step confirms it.
  clear_provisional(pan_provisional_, kRcPan, "PAN");
  clear_provisional(tilt_provisional_, kRcTilt, "TILT");

  values_.fill(0);
  previous_.fill(0);
  zero_fields(status_.function_raw_values);
  zero_fields(status_.function_positions);
  zero_fields(status_.function_proportions);
  zero_fields(status_.mailbox);
  zero_fields(status_.channel_values);
  store_field(status_.rc_switch, 0);
  set_status("RC lost");
  enter(kRcNoSignal, now);
}

RcInputState CalibrationMachine::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

bool CalibrationMachine::calibrated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calibrated_;
}

CalibrationTable CalibrationMachine::table() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_;
}

void CalibrationMachine::enter(RcInputState state, uint32_t now) {
  state_ = state;
  state_time_ = now;
  store_field(status_.rc_input_state, state);
}

void CalibrationMachine::start_pan_search(RcInputState return_state, uint32_t now) {
  log_err("Start searching PAN channel\n");
  pan_provisional_ = false;
  baselines_.fill(0);
  return_state_ = return_state;
  enter(kRcSearchingPan, now);
}

void CalibrationMachine::start_tilt_search(RcInputState return_state, uint32_t now) {
  log_err("Start searching TILT channel\n");
  tilt_provisional_ = false;
  baselines_.fill(0);
  return_state_ = return_state;
  enter(kRcSearchingTilt, now);
}

bool CalibrationMachine::calibrating_travel() const {
  return state_ == kRcCalibrating ||
         ((state_ == kRcSearchingPan || state_ == kRcSearchingTilt) && return_state_ == kRcCalibrating);
}

// A value counts as reached once two frames in a row reach it, so a frame
// garbled on the way cannot set a minimum or maximum that the stick never
// reaches again.
void CalibrationMachine::widen_travel(size_t first, size_t last) {
  for (size_t i = first; i < last; ++i) {
    const uint16_t v = values_[i];
    const uint16_t before = previous_[i];
    if (v == 0 || before == 0) continue;
    ChannelCalibration& c = table_[i];
    const uint16_t low = std::max(v, before);
    const uint16_t high = std::min(v, before);
    if (c.min == 0 || low < c.min) c.min = low;
    if (high > c.max) c.max = high;
  }
}

void CalibrationMachine::calibrating(uint32_t now) {
  if (!mapped(status_, kRcPan)) return start_pan_search(kRcCalibrating, now);
  if (!mapped(status_, kRcTilt)) return start_tilt_search(kRcCalibrating, now);

  // Both sticks moved over more than the travel, whichever way and whenever
  // since the calibration began (the searches included), and both now rest
  // at their low end. The centres are taken later, after the wait.
  const uint8_t p = channel_of(status_, kRcPan);
  const uint8_t t = channel_of(status_, kRcTilt);
  const ChannelCalibration& pan = table_[p];
  const ChannelCalibration& tilt = table_[t];
  if (pan.min != 0 && tilt.min != 0 && pan.max - pan.min > kCalibrationTravel &&
      tilt.max - tilt.min > kCalibrationTravel && values_[p] <= pan.min + kRestBand &&
      values_[t] <= tilt.min + kRestBand) {
    enter(kRcWaitingCentre, now);
    log_err("Min and Max calibration done\n");
  }
  set_status("RC calibrating");
  store_field(status_.channel_display, 1);
}

void CalibrationMachine::searching_pan(uint32_t now) {
  if (mapped(status_, kRcPan)) return enter(return_state_, now);
  set_status("RC searching PAN");
  log_err("Searching PAN channel\n");
  for (size_t i = 0; i < kRcChannels; ++i) {
    const uint16_t v = values_[i];
    if (v == 0) continue;
    if (baselines_[i] != 0 && std::abs(baselines_[i] - v) > kSearchJump) {
      store_field(status_.channel_functions[i], kRcPan);
      pan_provisional_ = true;
      return enter(return_state_, now);
    }
    baselines_[i] = v;
  }
}

// Only channels without a function can become TILT.
void CalibrationMachine::searching_tilt(uint32_t now) {
  if (mapped(status_, kRcTilt)) return enter(return_state_, now);
  set_status("RC searching TILT");
  log_err("Searching TILT channel\n");
  for (size_t i = 0; i < kRcChannels; ++i) {
    const uint16_t v = values_[i];
    if (v == 0) continue;
    if (baselines_[i] == 0) baselines_[i] = v;
    if (load_field(status_.channel_functions[i]) == kNoRcFunction && std::abs(baselines_[i] - v) > kSearchJump) {
      store_field(status_.channel_functions[i], kRcTilt);
      tilt_provisional_ = true;
      return enter(return_state_, now);
    }
    baselines_[i] = v;
  }
}

void CalibrationMachine::waiting_centre(uint32_t now) {
  const auto elapsed = static_cast<int32_t>(now - state_time_);
  const int32_t countdown = 3 - elapsed / 1000;
  log_err("Waiting center positions %d...\n", countdown);
  char text[sizeof status_.rc_status];
  std::snprintf(text, sizeof text, "RC waiting center %d", countdown);
  set_status(text);
  if (elapsed >= kCentreWaitMs) enter(kRcSaving, now);
}

void CalibrationMachine::saving(uint32_t now) {
  set_status("RC calibrating done");
  log_err("Calibration done!\n");
  for (size_t i = 0; i < kRcChannels; ++i) table_[i].centre = values_[i];
  // A file that cannot be written leaves the old one (or none): the new
  // calibration holds for this run only. /boot goes back to read-only either way.
  const auto bytes = calibration_file_bytes(table_);
  const BootPartition::Written written =
      boot_.write_file(calibration_path_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       {}, BootPartition::WhenNotOpened::kReturnToReadOnly);
  if (written != BootPartition::Written::kDone) log_err("Calibration data saving error\n");
  calibrated_ = true;
  enter(kRcActive, now);
  set_status("RC active");
  store_field(status_.channel_display, 0);
}

void CalibrationMachine::active_step(uint32_t now) {
  enter(kRcActive, now);
  pan_provisional_ = false;
  tilt_provisional_ = false;
  set_status("RC active");

  // In channel order: a function driven by several channels ends with the
  // last one's results.
  uint32_t driven = 0;
  for (size_t i = 0; i < kRcChannels; ++i) {
    const uint16_t v = values_[i];
    const uint8_t f = load_field(status_.channel_functions[i]);
    if (f > kLastFunction) continue;
    // A channel without value (a loose PWM lead) drives nothing: its function
    // reads 0, so camhub stops acting on it, unless another channel drives it.
    if (v == 0) {
      if ((driven & (1u << f)) == 0) release(f);
      continue;
    }
    driven |= 1u << f;
    const ChannelCalibration& c = table_[i];
    const auto delta = static_cast<int16_t>(v - c.centre);

    filtered_[f] = kKeep * filtered_[f] + kTake * delta;
    double position = stick_position(filtered_[f], c);
    // e^|x| / e keeps +-1 and shrinks small movements.
    if (exponential_ && shaped(f)) position = position * std::exp(std::fabs(position)) / std::numbers::e;
    position = std::clamp(position, -1.0, 1.0);

    store_field(status_.function_positions[f], position);
    store_field(status_.function_proportions[f], proportion(v, c));
    store_field(status_.function_raw_values[f], v);

    // The menu function's channel is the RC switch.
    if (f == kRcMenu) store_field(status_.rc_switch, delta > kSwitchThreshold ? 1 : 0);
    // While the switch is on, PAN and TILT also publish which side they are on:
    // 01 above, 10 below, 00 near the centre.
    if ((f == kRcPan || f == kRcTilt) && load_field(status_.rc_switch) == 1) {
      const int shift = 2 * f;
      const int side = delta > kDirectionThreshold ? 1 : delta < -kDirectionThreshold ? 2 : 0;
      directions_ = static_cast<uint8_t>((directions_ & ~(3 << shift)) | (side << shift));
      store_field(status_.rc_directions, directions_);
    }
    // Moving the focus function's channel counts as RC activity.
    if (f == kRcFocus) {
      if (focus_delta_ == 0) {
        focus_delta_ = delta;
      } else if (std::abs(delta - focus_delta_) > kActivityThreshold) {
        focus_delta_ = delta;
        store_field(status_.rc_activity_time, now);
      }
    }
  }
}

void CalibrationMachine::release(uint8_t function) {
  filtered_[function] = 0;
  store_field(status_.function_positions[function], 0.0);
  store_field(status_.function_proportions[function], 0.0);
  store_field(status_.function_raw_values[function], 0);
}

void CalibrationMachine::clear_provisional(bool provisional, uint8_t function, const char* name) {
  if (!provisional) return;
  const uint8_t channel = channel_of(status_, function);
  log_err("Clear %s mapping on channel %d\n", name, channel);
  if (channel != kNoRcFunction) store_field(status_.channel_functions[channel], kNoRcFunction);
}

void CalibrationMachine::set_status(const char* text) { copy_text(status_.rc_status, text); }
