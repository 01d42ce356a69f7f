// Small modal dialogs of the older program: the export parameters of
// endpoint data, a packet range with secondary-channel ("S") boxes, go to
// packet, the data block of a packet and the trace comment. The caller sets
// the inputs, runs the dialog and reads the results. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "legacy/CScrutanelDoc.h"
#include "platform/ui/Dialog.h"

namespace legacy {

class CExportDataDlg : public platform::Dialog {
  Q_OBJECT

 public:
  CExportDataDlg(ExportRequest* request, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void HeaderRule();
  void TextBinaryRule();
  ExportRequest* request_;
};

class CPacketRangeDlg : public platform::Dialog {
  Q_OBJECT

 public:
  // doc: the active trace document (its packet count and channels).
  CPacketRangeDlg(const CScrutanelDoc& doc, const std::string& caption, std::uint32_t from, std::uint32_t to,
                  bool noSecondary, QWidget* parent = nullptr);
  // A range of decoded items numbered 0..count-1 (no "S" boxes), with the
  // labels given.
  CPacketRangeDlg(const CScrutanelDoc& doc, const std::string& caption, const char* fromLabel, const char* toLabel,
                  std::uint32_t count, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  std::uint32_t from, to;

 private:
  std::uint32_t PrimaryLimit() const;
  std::uint32_t Shown(std::uint32_t v) const;
  std::uint32_t Take(std::uint32_t edit, std::uint32_t box, bool isTo) const;
  bool BoxesShown() const;
  const CScrutanelDoc& doc_;
  bool noSecondary_;
  std::int64_t itemCount_ = -1;  // -1: packets
};

class CGoToPacketDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CGoToPacketDlg(bool secondary, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  std::uint32_t packet = 0;

 private:
  bool secondary_;
};

class CDataBlockDlg : public platform::Dialog {
  Q_OBJECT

 public:
  CDataBlockDlg(std::int32_t packet, const std::uint8_t* bytes, int count, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  // The bytes as shown: each bit-reversed, "%02X " each.
  static std::string BlockText(const std::uint8_t* bytes, int count);

 private:
  std::int32_t packet_;
  std::vector<std::uint8_t> bytes_;
};

class CTraceCommentDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CTraceCommentDlg(std::string comment, QWidget* parent = nullptr);
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  std::string comment;
};

}  // namespace legacy
