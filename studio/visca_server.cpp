/*
 * Turns each UDP datagram from a PTZ controller into calls on the shared PtzControl and sends a
 * camera's replies back through the Send callback. on_datagram parses the framing, records that a
 * controller was heard, answers sequence-reset control messages, drops other non-request types,
 * then dispatches the parsed request with std::visit. ReplyTo carries the peer, framing and
 * sequence number, so every reply is wrapped the way its request came, including a preset recall's
 * later completion.
 */
#include "studio/visca_server.h"

#include <utility>
#include <vector>

#include "studio/visca_codec.h"

namespace {

// Overload set so that one std::visit call can take a separate lambda for each request type.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// Where a reply goes and how it is wrapped.
struct ReplyTo {
  ViscaServer::Send send;
  ViscaPeer peer;
  bool has_header;
  uint32_t sequence;

  // Bare requests get bare replies; framed ones go out as a reply type that echoes the request's
  // sequence number.
  void operator()(const std::vector<uint8_t>& message) const {
    if (!has_header) return send(peer, message);
    send(peer, visca_framed(kViscaReply, sequence, message));
  }
  // A command that ran gets ACK then completion; one that could not run gets only the
  // not-executable error, with no ACK before it.
  void done(bool executed) const {
    if (!executed) return (*this)(visca_not_executable());
    (*this)(visca_ack());
    (*this)(visca_completion());
  }
};

}  // namespace

ViscaServer::ViscaServer(PtzControl& ptz, Send send) : ptz_(ptz), send_(std::move(send)) {}

void ViscaServer::on_datagram(std::span<const uint8_t> datagram, const ViscaPeer& from, uint32_t now) {
  const auto parsed = parse_visca_datagram(datagram);
  if (!parsed) return;
  // Called before any type check, so every datagram that parses counts as hearing a controller,
  // even one later ignored or answered with an error.
  ptz_.heard(now);
  if (parsed->has_header && parsed->type == kViscaControl) {
    // 01: reset the sequence number. This camera does not check sequence
    // numbers, so the reset is only acknowledged.
    const uint8_t reset[] = {0x01};
    if (parsed->message.size() == 1 && parsed->message[0] == reset[0]) {
      send_(from, visca_framed(kViscaControlReply, parsed->sequence, reset));
    }
    return;
  }
  // Framed messages of any other type, such as replies, are dropped without an answer.
  if (parsed->has_header && parsed->type != kViscaCommand && parsed->type != kViscaInquiry) return;

  const ReplyTo reply{send_, from, parsed->has_header, parsed->sequence};
  std::visit(Overloaded{
                 [&](const PanTiltDrive& drive) {
                   const GimbalSpeeds speeds = gimbal_speeds(drive);
                   ptz_.drive(speeds.pan, speeds.tilt, now);
                   reply.done(true);
                 },
                 [&](const PanTiltHome&) {
                   ptz_.home();
                   reply.done(true);
                 },
                 [&](const PresetSet& preset) { reply.done(ptz_.set_preset(preset.number)); },
                 [&](const PresetReset& preset) { reply.done(ptz_.reset_preset(preset.number)); },
                 [&](const PresetRecall& preset) {
                   // The callback captures reply by value because it may run after on_datagram has
                   // returned.
                   const bool started = ptz_.recall_preset(preset.number, now, [reply](RecallOutcome outcome) {
                     switch (outcome) {
                       case RecallOutcome::kReached: return reply(visca_completion());
                       case RecallOutcome::kGaveUp: return reply(visca_not_executable());
                       case RecallOutcome::kCancelled: return reply(visca_cancelled());
                     }
                   });
                   // Only the ACK, or the refusal, is sent here; the completion or error comes
                   // through the callback.
                   reply(started ? visca_ack() : visca_not_executable());
                 },
                 [&](const PanTiltPositionInquiry&) {
                   const auto angles = ptz_.angles();
                   // When PtzControl has no angles, the position inquiry is answered with
                   // not-executable.
                   reply(angles ? visca_position_reply(angles->pan, angles->tilt) : visca_not_executable());
                 },
                 [&](const PowerInquiry&) { reply(visca_power_on_reply()); },
                 [&](const NotSupported& request) {
                   // Unsupported inquiries get a syntax error, while unsupported commands get
                   // not-executable.
                   reply(request.inquiry ? visca_syntax_error() : visca_not_executable());
                 },
                 [&](const Malformed&) { reply(visca_syntax_error()); },
             },
             parse_visca_request(parsed->message));
}
