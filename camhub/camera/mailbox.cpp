/*
 * One pass hands any mailbox command first to the configuration handler and then to the camera
 * handler. It also sends a pending RC focus point once the stick has rested 200 ms and, while RC
 * input is enabled, broadcasts the channel values at most once per 500 ms.
 */
#include "camhub/camera/mailbox.h"

#include <utility>

#include "common/clock.h"
#include "camhub/command_mailbox.h"
#include "common/little_endian.h"
#include "common/shared_field.h"

namespace {

// The focus point goes to the camera once the stick has rested this long.
constexpr uint32_t kFocusRestMs = 200;
constexpr uint32_t kRcMessagePeriodMs = 500;

constexpr uint8_t kRcChannelsMessage = 15;

}  // namespace

CommandMailbox::CommandMailbox(StatusBlock& status, const ConfigRecord& config, CameraCommands& commands,
                               MessageSink& sink, PendingFocusPoint& focus_change, CommandHandler config_commands,
                               CommandHandler camera_commands, SleepAction sleep)
    : status_(status),
      config_(config),
      commands_(commands),
      sink_(sink),
      focus_change_(focus_change),
      config_commands_(std::move(config_commands)),
      camera_commands_(std::move(camera_commands)),
      sleep_(std::move(sleep)) {}

void CommandMailbox::pass(uint32_t now) {
  char text[kMailboxSize];
  // Nothing is dispatched when take_mailbox_text finds no command.
  if (take_mailbox_text(status_, text)) {
    const JsonCommand json(text);
    config_commands_(json);
    camera_commands_(json);
  }

  if (focus_change_.take_if_rested(now, kFocusRestMs)) {
    // The point goes out with y flipped (1 - y), as the camera takes it.
    commands_.camera_set_focus_point(static_cast<float>(load_field(status_.focus_x)),
                                     static_cast<float>(1 - load_field(status_.focus_y)));
  }

  // The unsigned subtraction keeps the interval right across a wrap of now; because
  // last_rc_message_time_ starts at 0, the first broadcast comes once now passes 500.
  if (load_field(config_.rc_input_enabled) != 0 && now - last_rc_message_time_ > kRcMessagePeriodMs) {
    last_rc_message_time_ = now;
    send_rc_channels();
  }
}

void CommandMailbox::send_rc_channels() {
  // Layout: message type 15, the RC input state and the channel count, then each channel as a
  // little-endian 16-bit value, for 3 + 2 bytes per channel.
  uint8_t message[3 + 2 * kRcChannels] = {kRcChannelsMessage, load_field(status_.rc_input_state),
                                          static_cast<uint8_t>(kRcChannels)};
  for (size_t i = 0; i < kRcChannels; ++i) put_le16(message + 3 + 2 * i, load_field(status_.channel_values[i]));
  sink_.broadcast(message, sizeof message, kFlagMessage);
}
