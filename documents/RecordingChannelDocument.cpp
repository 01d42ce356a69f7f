/*
 * Lets a recording write one channel straight into a trace document. Construction creates the
 * document, BeginRecording opens the recording in it, AppendRawData feeds it and EndRecording
 * finishes the file, after which TakeDocument can hand the document over.
 */
#include "documents/RecordingChannelDocument.h"

#include "documents/CUsbTraceFile.h"
#include "platform/core/File.h"

RecordingChannelDocument::RecordingChannelDocument(const std::string& path, CCoreRecOptions* options,
                                                   CAnalyzerDevice* device, bool byAutomation)
    : path_(path), doc_(std::make_unique<CUsbTraceFile>(path)), byAutomation_(byAutomation) {
  doc_->SetRecordingSource(options, device, 0);
}

// Defined here because the header only declares CUsbTraceFile, and deleting it needs the full
// type.
RecordingChannelDocument::~RecordingChannelDocument() = default;

void RecordingChannelDocument::BeginRecording(int channel, std::uint32_t channelMask, std::uint32_t recordingId) {
  doc_->BeginRecordingFile(channel, channelMask, recordingId);
  if (byAutomation_) doc_->SetAutomationFlag(1);
}

void RecordingChannelDocument::AppendRawData(const std::uint8_t* data, std::size_t length) {
  doc_->FillFromRecording(data, static_cast<std::uint32_t>(length));
}

// Only a file exception becomes false with its message; others pass through to the caller.
bool RecordingChannelDocument::EndRecording(std::string* error) {
  try {
    doc_->FinishRecordingFile();
    return true;
  } catch (const platform::FileException& e) {
    if (error) *error = e.what();
    return false;
  }
}

// Call it last: the other recording methods use doc_ without a null check.
std::unique_ptr<CUsbTraceFile> RecordingChannelDocument::TakeDocument() { return std::move(doc_); }

CRecording::TraceFactory MakeRecordingDocumentFactory(CCoreRecOptions* options, CAnalyzerDevice* device,
                                                      bool byAutomation) {
  // The pointers are captured as they are, so options and device must outlive the factory's use.
  return [options, device, byAutomation](const std::string& path, int) -> std::unique_ptr<RecordingChannelTrace> {
    return std::make_unique<RecordingChannelDocument>(path, options, device, byAutomation);
  };
}
