// A recording's channel trace as a USB trace document: the file is written
// through a temporary name and appears under its own name once finished.
// The recording's drain thread.
#pragma once

#include <memory>
#include <string>

#include "device/CRecording.h"

class CAnalyzerDevice;
class CCoreRecOptions;
class CUsbTraceFile;

class RecordingChannelDocument : public RecordingChannelTrace {
 public:
  // Throws platform::FileException when the file cannot be made. A
  // recording started through the automation interface marks its files
  // so (`byAutomation`).
  RecordingChannelDocument(const std::string& path, CCoreRecOptions* options, CAnalyzerDevice* device,
                           bool byAutomation = false);
  ~RecordingChannelDocument() override;
  void BeginRecording(int channel, std::uint32_t channelMask, std::uint32_t recordingId) override;
  void AppendRawData(const std::uint8_t* data, std::size_t length) override;
  bool EndRecording(std::string* error) override;
  std::string GetPath() const override { return path_; }
  // The document (null once handed over).
  std::unique_ptr<CUsbTraceFile> TakeDocument();

 private:
  std::string path_;
  std::unique_ptr<CUsbTraceFile> doc_;
  bool byAutomation_ = false;
};

// The factory a recording uses for its channel traces; `byAutomation` for
// a recording an automation client started.
CRecording::TraceFactory MakeRecordingDocumentFactory(CCoreRecOptions* options, CAnalyzerDevice* device,
                                                      bool byAutomation = false);
