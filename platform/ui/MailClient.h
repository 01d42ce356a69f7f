// The desktop's mail program: a message with one attached file handed to it
// (xdg-email, by arguments, no shell), which shows the message for the user
// to send. User-interface thread.
#pragma once

#include <string>

namespace platform {

enum class MailResult {
  kHandedOver,    // the mail program took the message (or still shows it)
  kNoMailSystem,  // no mail program to be had
  kFailed,        // the mail program refused or failed
};

// Starts the mail program and waits up to waitMs for its answer; one still
// running then (showing its compose window) has the message and is left
// running, never killed. The attachment must stay until the mail program
// has read it.
MailResult SendWithMailClient(const std::string& subject, const std::string& attachment, int waitMs = 60000);

}  // namespace platform
