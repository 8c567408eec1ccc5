// camhub's messages as the page reads them: each decoded message (decoded by
// wire/client_wire, as the terminal viewer decodes it) becomes one small JSON
// object whose "t" names its kind, with the same names and texts the terminal
// dashboard shows ("1080p", "1/100", "auto").
#pragma once

#include <optional>
#include <string>

#include "wire/client_wire.h"

struct StateText {
  std::string key;   // the latest message of each key is replayed to a browser that joins
  std::string json;
  bool replay;
};

// Nothing for video (it travels as it is) and for messages the dashboard has
// no place for (attitude in hundredths repeats the angles; types 13, 16, 20).
std::optional<StateText> state_json(const ClientMessage& message);
