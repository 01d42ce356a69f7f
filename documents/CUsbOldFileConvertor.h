// The converter of the two older USB trace formats (the older analyzer
// program's files and the oldest bit-stream recordings): a USB trace
// document that, while it is constructed, writes the converted trace into
// the target file (through a temporary file that replaces the target only
// once it is complete). It is never shown in a view. One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "documents/CUsbTraceFile.h"

class COlderFileReader;
class ProgressReporter;

class CUsbOldFileConvertor : public CUsbTraceFile {
 public:  // one thread
  CUsbOldFileConvertor() = default;
  // Converts source into target; olderProgram: the source is a file of the
  // older analyzer program, else one of the oldest format.
  CUsbOldFileConvertor(const std::string& source, const std::string& target, bool olderProgram);
  ~CUsbOldFileConvertor() override;

  bool OnNewDocument() override { return CAnalyzerDoc::OnNewDocument() ? 1 : 0; }
  std::unique_ptr<CAnalyzerDoc> CreateEmptyDocument() override { return nullptr; }
  std::int64_t GetExpectedItemCount() override;

  // Whether the target was written.
  bool Succeeded() const { return succeeded_; }
  // Index of the last converted packet of the older program's file (-1 none).
  std::int32_t GetLastConvertedPacket() const { return lastConverted_; }

  static const char kFullSpeedQuestionText[];

 private:
  void PrepareDocument();
  void ConvertOlderProgramFile(const std::string& source, const std::string& target);
  void ConvertPackets();
  void TakeOverMarkers();
  void ConvertOldestFile(const std::string& source, const std::string& target);

  std::unique_ptr<COlderFileReader> reader_;
  std::int32_t lastConverted_ = -1;
  std::int32_t cancel_ = 0;
  bool succeeded_ = false;
};
