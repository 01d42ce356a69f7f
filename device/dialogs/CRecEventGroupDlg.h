// The event groups of the events page: each a small dialog that reads its
// recording events from the options, writes them back, empties itself and
// describes itself. The base reaches the page for the group's list check
// and the description. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/dialogs/CEventPatternEdit.h"
#include "platform/ui/DialogPlacer.h"

class CCoreRecOptions;
class CRecEvent;
class CUsbRecOptionsEvents;

class CRecEventGroupDlg : public platform::CDialogPlacer {
  Q_OBJECT

 public:
  CRecEventGroupDlg(const platform::DialogTemplate& t, CUsbRecOptionsEvents* page, int listIndex, int groupCode);

  virtual void LoadEvents() = 0;
  virtual bool SaveEvents() = 0;
  virtual void ClearGroup() = 0;
  virtual void UpdateCheck() = 0;
  virtual void Describe() = 0;
  std::uint32_t GetTemplateId() const { return TemplateId(); }

  void SetGroupCheck(bool on);
  bool IsGroupChecked() const;
  void AddDescriptionLine(const std::string& text);
  int ListIndex() const { return listIndex_; }
  int GroupCode() const { return groupCode_; }
  CCoreRecOptions& Options() const;

 protected:
  CRecEvent* Event(int id) const;
  // The event a checked group writes, or null when there is nothing to
  // write: the event is missing, or the group is unchecked (its event is
  // then reset).
  CRecEvent* EventToSave(int id) const;
  // Takes an event for the group: action 2 when it was not enabled, the
  // owner code and the enabled flag.
  void Claim(CRecEvent& e, int ownerCode) const;
  // Another group's event: enabled and carrying another owner code.
  static bool IsForeign(const CRecEvent* e, int ownerCode);
  bool Checked(std::uint32_t id) const { return IsDlgButtonChecked(id) != 0; }
  unsigned ReadHex(std::uint32_t id, bool* empty = nullptr) const;
  unsigned ReadDecimal(std::uint32_t id, bool* empty = nullptr) const;
  // A token comparator's bytes from a PID choice (T = Any) and the address
  // and endpoint texts, and back.
  void WriteToken(CRecEvent& e, int pidIndex, int tokenPids, std::uint32_t addressId, std::uint32_t endpointId) const;
  void ReadToken(const CRecEvent& e, std::uint32_t pidId, int tokenPids, std::uint32_t addressId,
                 std::uint32_t endpointId);
  // Runs UpdateCheck after every change of these controls.
  void WatchControls(std::initializer_list<std::uint32_t> ids);
  // Lines up a table of the template: the headings' row (the row of the
  // label that reads `heading`) and the rows of the given controls, column
  // by column; the hex edits of a few characters are no wider than those
  // and their heading need.
  void LineUpTable(const char* heading, std::initializer_list<std::uint32_t> rows,
                   std::initializer_list<std::uint32_t> narrowEdits);

  CUsbRecOptionsEvents* page_;
  int listIndex_;
  int groupCode_;
};

// The name of a group code in the "used by" lines.
std::string GetEventGroupName(int groupCode);

class CPidEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kList = 17006, kLabel = 17007;
  CPidEventGroup(CUsbRecOptionsEvents* page, int index, int listLength);
  bool OnInitDialog() override;
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;
  int FreeCount() const { return free_; }

 private:
  std::vector<std::uint8_t> PidBytes() const;
  int listLength_;
  int free_ = 3;
  int lastClicked_ = -1;
};

class CTokenEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kPid[3] = {17014, 17016, 17018}, kAddress[3] = {17020, 17021, 17022},
                                 kEndpoint[3] = {17023, 17024, 17025};
  CTokenEventGroup(CUsbRecOptionsEvents* page, int index, int tokenPids);
  bool OnInitDialog() override;
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;

 private:
  bool RowDefined(int row) const;
  int tokenPids_;
};

class CFrameEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kAll = 17026, kFrame = 17028;
  CFrameEventGroup(CUsbRecOptionsEvents* page, int index);
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;
};

class CSplitEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kStart = 15322, kComplete = 15323, kScAny = 15324, kEndpointType = 15331,
                                 kHub = 15333, kPort = 15334, kPositionBox = 15335, kPosition = 15332, kFull = 15325,
                                 kLow = 15326, kSAny = 15327, kE0 = 15328, kE1 = 15329, kEAny = 15330;
  CSplitEventGroup(CUsbRecOptionsEvents* page, int index);
  bool OnInitDialog() override;
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;
  void ResetFields();
  void ShowFields();
  void EnableIsochPosition();
  bool AnyFieldDefined() const;

  int endpointType = 4, sc = 2, s = 2, e = 2, position = 4, hub = -1, port = -1;

 private:
  void OnSpeedOrE();
  void OnPosition();
  bool showing_ = false;
};

class CDataPatternEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kEdit = 17029, kEditButton = 17033, kCount = 17032;
  CDataPatternEventGroup(CUsbRecOptionsEvents* page, int index);
  void LoadEvents() override { pattern_.LoadPattern(); }
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;
  CEventPatternEdit& Pattern() { return pattern_; }

 private:
  CEventPatternEdit pattern_;
};

class CDeviceRequestEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kEdit1 = 17029, kEdit2 = 17030, kButton1 = 15236, kButton2 = 17034, kCount1 = 17031,
                                 kCount2 = 17032;
  CDeviceRequestEventGroup(CUsbRecOptionsEvents* page, int index);
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;

 private:
  CEventPatternEdit first_, second_;
};

class CBusConditionEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kFirstBox = 10322, kHighSpeedBox = 10330;
  CBusConditionEventGroup(CUsbRecOptionsEvents* page, int index, bool highSpeed);
  bool OnInitDialog() override;
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;

 private:
  bool highSpeed_;
};

class CErrorEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kFirstBox = 17035, kEndpoint = 10346, kIncludeReset = 15220, kAddress = 10345,
                                 kOut = 10344, kIn = 10343, kEofOffset = 10349, kEmptyCount = 10351,
                                 kTurnAround = 10352;
  CErrorEventGroup(CUsbRecOptionsEvents* page, int index);
  bool OnInitDialog() override;
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;
  virtual void CheckAddress();
  virtual void CheckEndpoint();

 private:
  void SelectWholeText(std::uint32_t id);
};

class CExternalInputEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kFirstBox = 17050;
  CExternalInputEventGroup(CUsbRecOptionsEvents* page, int index);
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;
};

class CTransactionEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kToken[3] = {15206, 15209, 15212}, kAddress[3] = {15215, 15211, 15214},
                                 kEndpoint[3] = {15207, 15219, 15213}, kHandshake[3] = {15216, 15217, 15218},
                                 kData = 15210, kEditButton = 15193, kCount = 15223;
  CTransactionEventGroup(CUsbRecOptionsEvents* page, int index, int tokenPids);
  bool OnInitDialog() override;
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;

 private:
  bool RowFree(int row) const;
  bool RowDefined(int row) const;
  void ResetRow(int row);
  int tokenPids_;
  CEventPatternEdit pattern_;
};

class CDataLengthEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kEqual = 15377, kLess = 15378, kGreater = 15379, kNotEqual = 15380, kLength = 15305;
  CDataLengthEventGroup(CUsbRecOptionsEvents* page, int index);
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;
};

class CExternalDataEventGroup : public CRecEventGroupDlg {
  Q_OBJECT
 public:
  static constexpr std::uint32_t kMatch = 15338, kMask = 15339;
  CExternalDataEventGroup(CUsbRecOptionsEvents* page, int index);
  void LoadEvents() override;
  bool SaveEvents() override;
  void ClearGroup() override;
  void UpdateCheck() override;
  void Describe() override;
};
