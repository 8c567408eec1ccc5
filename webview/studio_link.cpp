/*
 * Sends each browser's command to studio from a UDP socket of its own and hands the browser at
 * most one JSON reply through on_answer_. send refuses early when too many requests wait, then
 * connects and sends synchronously, and only on success keeps the Request in requests_. It then
 * arms both a receive and a timeout. Both handlers hold the Request's shared_ptr and end in
 * finish, the single exit: it marks the request done, cancels the timer, closes the socket, drops
 * it from the list and calls on_answer_. forget only detaches the browser, so its requests still
 * run to their end but deliver nothing.
 */
#include "webview/studio_link.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <boost/asio/steady_timer.hpp>

#include "common/log.h"

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

// Size of the buffer each Request receives studio's datagram into.
constexpr size_t kLargestAnswer = 4096;

// Builds {"t":"studio","error":why}; the temporary std::string lives until the call returns, so
// cJSON gets a terminated copy of a string_view that need not be terminated. An empty string comes
// back only if printing fails.
std::string error_message(std::string_view why) {
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), &cJSON_Delete);
  cJSON_AddStringToObject(root.get(), "t", "studio");
  cJSON_AddStringToObject(root.get(), "error", std::string(why).c_str());
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(root.get()), &cJSON_free);
  return text ? text.get() : "";
}

// studio's answer, checked to be one JSON object and written again, so the
// page gets JSON of webview's own making whatever arrives on the port.
std::string answer_message(std::string_view answer) {
  // Parses by length because the receive buffer holds no terminating zero; malformed text, and
  // also valid JSON that is an array or a scalar, become an error message.
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> parsed(cJSON_ParseWithLength(answer.data(), answer.size()),
                                                        &cJSON_Delete);
  if (!parsed || !cJSON_IsObject(parsed.get())) return error_message("studio's answer is not JSON");
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), &cJSON_Delete);
  cJSON_AddStringToObject(root.get(), "t", "studio");
  // release hands the parsed tree to root, so root's deleter frees both once; keeping ownership in
  // parsed as well would free it twice.
  cJSON_AddItemToObject(root.get(), "answer", parsed.release());
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(root.get()), &cJSON_free);
  return text ? text.get() : "";
}

}  // namespace

// One command in flight: the list and both pending handlers share it, and the buffer lives here so
// it outlasts async_receive.
struct StudioLink::Request {
  Request(asio::io_context& io, Browser& browser, std::string_view command)
      : browser(&browser), command(command), socket(io), timer(io) {}
  Browser* browser;  // nullptr once the browser has left
  std::string command;
  udp::socket socket;
  asio::steady_timer timer;
  std::array<char, kLargestAnswer> buffer;
  // Set by finish; whichever of receive and timer comes second sees it and returns without a
  // second answer.
  bool done = false;
};

StudioLink::StudioLink(asio::io_context& io, udp::endpoint studio, AnswerHandler on_answer)
    : io_(io), studio_(std::move(studio)), on_answer_(std::move(on_answer)) {}

void StudioLink::send(Browser& browser, std::string_view command) {
  // Counts only this browser's pending requests by pointer; requests already forgotten match no
  // browser but still count towards kMaxPending.
  const auto own = std::count_if(requests_.begin(), requests_.end(),
                                 [&](const std::shared_ptr<Request>& r) { return r->browser == &browser; });
  // Example: a browser with 4 requests waiting gets "busy" on its fifth even when only 10 of 32
  // are pending overall.
  if (requests_.size() >= kMaxPending || static_cast<size_t>(own) >= kMaxPerBrowser) {
    on_answer_(browser, error_message("busy: earlier studio commands still wait for an answer"));
    return;
  }
  auto request = std::make_shared<Request>(io_, browser, command);
  boost::system::error_code error;
  // Connected, so that the loopback's refusal (no studio) ends the receive at once.
  request->socket.connect(studio_, error);
  // A synchronous send; on a loopback datagram socket it does not wait for studio.
  if (!error) request->socket.send(asio::buffer(command.data(), command.size()), 0, error);
  // The request was never listed, so it is destroyed on return and its socket closed with it.
  if (error) {
    log_err("webview: send to studio: %s\n", error.message().c_str());
    on_answer_(browser, error_message("studio is not running on this box (" + error.message() + ")"));
    return;
  }
  // Listed only once the datagram is out, so pending() counts just requests that can still be
  // answered.
  requests_.push_back(request);
  request->socket.async_receive(asio::buffer(request->buffer), [this, request](boost::system::error_code error,
                                                                               size_t length) {
    // After finish has closed the socket this handler still runs, with an aborted error, and must
    // not answer again.
    if (request->done) return;
    // studio is not running: the page says so, and a box without studio is no fault.
    if (error == asio::error::connection_refused) return finish(request, error_message("studio is not running on this box"));
    if (error) {
      log_err("webview: answer from studio: %s\n", error.message().c_str());
      return finish(request, error_message("no answer from studio: " + error.message()));
    }
    // An empty datagram has length 0 and fails to parse, so the page gets "not JSON" rather than
    // an empty answer.
    finish(request, answer_message({request->buffer.data(), length}));
  });
  request->timer.expires_after(kAnswerTimeout);
  request->timer.async_wait([this, request](boost::system::error_code error) {
    // Cancelling the timer in finish delivers operation_aborted here, which ends the handler
    // silently.
    if (error || request->done) return;
    log_err("webview: studio did not answer \"%s\" within %lld s\n", request->command.c_str(),
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kAnswerTimeout).count()));
    finish(request, error_message("studio does not answer"));
  });
}

void StudioLink::finish(const std::shared_ptr<Request>& request, std::string json) {
  // Set first, so that the handler woken by the cancel or the close below finds the request
  // already finished.
  request->done = true;
  request->timer.cancel();
  // The socket's pending receive, if any, ends aborted; nothing is left to tell.
  boost::system::error_code ignored;
  request->socket.close(ignored);
  // Removed before on_answer_ runs, so a send made from inside the handler already finds this slot
  // free.
  requests_.remove(request);
  if (request->browser != nullptr) on_answer_(*request->browser, std::move(json));
}

// Does not cancel anything: each request still ends by answer or timeout, and finish then skips
// the callback because browser is null.
void StudioLink::forget(Browser& browser) {
  for (const auto& request : requests_) {
    if (request->browser == &browser) request->browser = nullptr;
  }
}
