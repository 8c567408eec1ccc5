// The camera as the USB host of the box, on the emulated gadgetfs: it waits
// for a device, enumerates it as the camera does (connect at high speed, the
// device descriptor, the configuration descriptor short then whole, the
// strings, SET_CONFIGURATION 2), checking every answer against the descriptor
// set it expects, and then streams on the OUT endpoint: its telemetry as data
// packets and a synthetic video (units of numbered filler bytes, not a
// picture, or the pictures of a clip) as unit start and video packets. What the device writes to the IN
// endpoint goes to the simulated camera: heartbeats are counted, every other
// transfer is applied as a command packet and logged on standard output as
// in UDP mode ("camera: ...").
//
// The stream of the device being served stops, as a camera's does when it is
// switched off, once its time is up (stream_seconds) or when the stop counter
// moves (camsim counts SIGUSR1 there); the next device streams again.
#pragma once

#include <csignal>
#include <cstdint>
#include <span>

#include "tools/gadgetfs_emulator.h"
#include "tools/simulated_camera.h"
#include "tools/video_clip.h"

struct UsbCameraOptions {
  bool video = true;
  uint32_t stream_seconds = 0;  // streaming ends this long after each configuration; 0: never
  uint32_t run_seconds = 0;     // the whole run; 0: until stopped
  const VideoClip* clip = nullptr;  // H.264 pictures to send; the synthetic units when none
  bool log_heartbeats = false;  // one line per heartbeat, with its time, instead of the first only
  const volatile std::sig_atomic_t* stream_stops = nullptr;  // each change stops the running stream
  uint32_t enumerate_after_ms = 0;  // a camera slow to start: enumerates this long after the descriptors
};

class UsbCameraHost {
 public:
  UsbCameraHost(GadgetfsEmulator& gadget, UsbCameraOptions options);

  // Serves one device after another until stop is set or the run time is over.
  void run(const volatile std::sig_atomic_t& stop);

 private:
  bool enumerate();
  bool expect_answer(const char* what, const SetupRequest& setup, std::span<const uint8_t> expected);
  void stream(uint64_t device, const volatile std::sig_atomic_t& stop);
  void send_video_unit(uint32_t number);
  void take_commands(uint32_t now);
  bool over(uint32_t now) const;

  GadgetfsEmulator& gadget_;
  UsbCameraOptions options_;
  uint32_t start_ms_;
  SimulatedCamera camera_;
  uint32_t heartbeats_ = 0;
  uint32_t stream_start_ms_ = 0;
};
