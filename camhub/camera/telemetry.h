// The telemetry decoder: finds the camera's report packets in the datagrams
// that usblink forwards to the data port, checks them, stores their values in
// the status block for the on-screen display and tells the viewer
// applications. It also re-engages subject tracking that the camera lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/status_block.h"

class CameraCommands;
class MessageSink;

// Whether tracking that the camera lost is started again. A user's stop ends
// that until the user starts tracking again; otherwise the restore would undo
// the stop two seconds later. Set on the mailbox thread, read on the data
// source's thread.
class TrackingRestore {
 public:
  void user_started() { enabled_.store(true, std::memory_order_relaxed); }
  void user_stopped() { enabled_.store(false, std::memory_order_relaxed); }
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> enabled_{true};
};

class TelemetryDecoder {
 public:
  TelemetryDecoder(StatusBlock& status, MessageSink& sink, CameraCommands& commands);

  // Finds every 0x55-framed packet in one datagram, in place, and decodes
  // those whose CRC-16 is good. now is the now_ms of the datagram's arrival.
  void scan_datagram(const uint8_t* buffer, size_t length, uint32_t now);

  // Decodes one checked packet; packet[1] bytes must be readable. Reports are
  // told apart by their length (byte 1) and, for some, their command set
  // (byte 9); any other packet is ignored.
  void decode_packet(const uint8_t* packet, uint32_t now);

  // The camera dispatcher tells it of the user's tracking commands.
  TrackingRestore& tracking_restore() { return tracking_restore_; }

 private:
  void decode_17_byte_report(const uint8_t* packet);
  void decode_30_byte_report(const uint8_t* packet);
  void decode_tracking(const uint8_t* packet, uint32_t now);
  void decode_attitude(const uint8_t* packet);
  void decode_recording(const uint8_t* packet, uint32_t now);
  void decode_58_byte_report(const uint8_t* packet);
  void decode_mode(const uint8_t* packet);
  void decode_histogram(const uint8_t* packet, uint32_t now);
  void decode_settings(const uint8_t* packet);

  StatusBlock& status_;
  MessageSink& sink_;
  CameraCommands& commands_;

  // Tracking restore memory: set by the first active tracking report and
  // cleared only by a user's stop, so a restore is tried on every inactive
  // report until tracking is active again.
  TrackingRestore tracking_restore_;
  bool tracking_was_active_ = false;
  uint32_t last_active_tracking_time_ = 0;
  // Where the target was when last tracked; the restore re-centres there.
  double last_tracking_x_ = 0;
  double last_tracking_y_ = 0;
};

