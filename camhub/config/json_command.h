// One JSON command text from the mailbox, parsed once and read by every
// handler: the configuration commands first, then the camera dispatcher.
// Member names are matched without regard to case, their values exactly.
#pragma once

#include <memory>
#include <string_view>

struct cJSON;

class JsonCommand {
 public:
  // Keeps text (which must outlive the view) for the handlers' log lines.
  explicit JsonCommand(const char* text);
  ~JsonCommand();
  JsonCommand(const JsonCommand&) = delete;
  JsonCommand& operator=(const JsonCommand&) = delete;

  // False when the text is not JSON; every member is then missing.
  bool parsed() const { return root_ != nullptr; }
  const char* text() const { return text_; }

  // A member's text, or nullptr when it is missing or not a string.
  const char* member(const char* name) const;
  // The same, with "" for a missing member.
  std::string_view member_or_empty(const char* name) const;

  std::string_view cmd() const { return member_or_empty("cmd"); }
  std::string_view param() const { return member_or_empty("param"); }

 private:
  struct Deleter {
    void operator()(cJSON* json) const;
  };
  const char* text_;
  std::unique_ptr<cJSON, Deleter> root_;
};
