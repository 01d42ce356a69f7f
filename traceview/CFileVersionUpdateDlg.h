// The warning before a trace file written by another version or build of
// the program is changed in place: "Update file", "Skip update", or
// "Update file, backup old version" (a copy of the unchanged file first).
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Dialog.h"

class CAnalyzerDoc;
class TraceFileHeader;

class CFileVersionUpdateDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 1040;
  static constexpr std::uint32_t kBackupId = 2934;
  static constexpr std::uint32_t kIconId = 2746;
  static constexpr std::uint32_t kFirstMessageId = 2937;
  static constexpr std::uint32_t kSecondMessageId = 2938;

  explicit CFileVersionUpdateDlg(CAnalyzerDoc& document, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // 0 not closed yet, 1 skip, 2 update.
  int GetResult() const { return result_; }

  // "%2X.%02X" of the high and low byte.
  static std::string FormatVersion(std::uint16_t version);
  // The writer of a header: its name (the product name when the writer
  // name is empty), version and build (the software version and build when
  // the writer's are both 0).
  struct Writer {
    std::string name;
    std::uint16_t version = 0;
    std::uint32_t build = 0;
  };
  static Writer WriterOf(const TraceFileHeader& header);
  // The file name with "_v<version>b<build>" before its last "." (at the
  // start when it has none).
  static std::string BackupName(const std::string& fileName, const Writer& writer);
  // The document's file name without its folder (the header's source name
  // without an open file).
  static std::string FileNameOf(CAnalyzerDoc& document);

 private:
  void OnBackup();

  CAnalyzerDoc& document_;
  int result_ = 0;
};
