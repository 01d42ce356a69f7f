// What the main frame reports about recordings to whoever owns automation
// (the analyzer object whose asynchronous recording request runs).
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Document;
}

class CAutomationListener {
 public:
  virtual ~CAutomationListener() = default;
  // The recorded document is ready (null: the recording ended without one).
  virtual void OnRecordingFinished(platform::Document* document) = 0;
  // A document is about to be closed by its path.
  virtual void OnDocumentClosing(const std::string& path) = 0;
  virtual void ReportStatus(std::int16_t subsystem, std::int16_t state, std::int32_t percent) = 0;
  virtual void OnStatusText(const std::string& text) = 0;
};
