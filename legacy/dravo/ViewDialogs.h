// Dialogs the older trace view opens: the marker comment, the raw bits of
// a packet, the frame search, the external user data search and the
// external data of a packet; and the ID-list combo box, whose entry field
// takes hexadecimal values ended by ",". User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QComboBox>

#include "legacy/CScrutanelDoc.h"
#include "legacy/CSearchOptions.h"
#include "legacy/view/CViewLine.h"
#include "platform/ui/Dialog.h"

class CHexEdit;
class QScrollBar;

namespace legacy {

class CMarkerCommentDlg : public platform::Dialog {
  Q_OBJECT

 public:
  // doc: the active trace document (for the secondary-channel numbers), or none.
  CMarkerCommentDlg(const CScrutanelDoc* doc, QWidget* parent = nullptr);
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  std::string m_comment;
  std::uint32_t m_packet = 0;
  int m_editMode = 0;

 private:
  const CScrutanelDoc* doc_;
};

class CIdListComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CIdListComboBox(QWidget* parent = nullptr);
  CHexEdit* Edit() const { return m_edit; }

 signals:
  // The notifications the parent sees: an edit update that ended a value,
  // and a selection change.
  void editUpdated();
  void selectionChanged();

 private:
  void OnEditUpdate();
  void OnSelectionChange(int index);
  CHexEdit* m_edit;
};

class CRawBitsDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CRawBitsDlg(std::string title, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  // The scroll range of a packet of that many bit times: {last start, maximum}.
  static std::pair<int, int> ScrollRange(int bits, bool win95Family = false);
  // A horizontal scroll code (0 line left, 1 line right, 2 page left, 3 page
  // right, 4 thumb position, 5 thumb track) with the thumb position.
  void OnHScroll(int code, int thumb = 0);
  void OnNextStuffBit(int mode);

  CPacketViewLine* m_line = nullptr;
  int m_minPos = 0, m_maxPos = 0, m_position = 0, m_lastStart = 0;
  int m_fullSpeed = 1, m_stepMode = 0;
  int m_hasStuffBits = 0, m_hasStuffErrors = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string m_title;
  CPacketViewLine::RawBits bits_;
  QScrollBar* bar_ = nullptr;
};

class CFrameSearchDlg : public platform::Dialog {
  Q_OBJECT

 public:
  CFrameSearchDlg(CScrutanelDoc* doc, CSearchOptions* search, QWidget* parent = nullptr);
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  int m_frameNumber = 0;
  int m_choice = 1303;

 private:
  CScrutanelDoc* m_document;
  CSearchOptions* m_search;
};

class CUserDataSearchDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CUserDataSearchDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  std::string m_matchText;
  std::uint8_t m_mask = 0, m_value = 0;

 private:
  void Update();
};

class CExternalDataDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CExternalDataDlg(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  std::string m_text;
  std::int32_t m_packet = 0;
};

}  // namespace legacy
