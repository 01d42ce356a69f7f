// The sheet in which the user gives each request recipient and each
// endpoint of a trace a class or vendor decoder: the request page (dialog
// 11032), the endpoint page (dialog 11033) and the check box "&Keep Across
// Recordings" (260). The pages edit copies of the document's entries and
// replace the document's on OK. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoding/CClassDecodingManager.h"
#include "platform/ui/PropertySheet.h"

class QCheckBox;

// The part the two pages share: the list of entries, the decoder combo
// box and the hidden assign button.
class CAssociationPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kListId = 15194, kComboId = 15195, kAssignId = 15196;
  static constexpr const char* kNoDecoding = "---- No Decoding ----";

  CAssociationPage(const platform::DialogTemplate& dialogTemplate, std::vector<DecoderChoice> choices,
                   std::vector<AssociationEntry> entries);

  bool OnInitDialog() override;
  // Whether OK counted more mass-storage or still-image decoders than init.
  bool Changed() const { return changed_; }
  const std::vector<AssociationEntry>& Entries() const { return entries_; }
  // The line of an entry as the list shows it.
  virtual std::string LineOf(const AssociationEntry& entry) const = 0;
  // Gives the selected entry the decoder of the combo's selection (closing
  // the combo's list does this, as does the hidden button).
  void AssignSelection();

 protected:
  // The choices the combo offers for the selected entry (indexes).
  virtual std::vector<int> ChoicesFor(const AssociationEntry& entry) const;
  virtual bool ChoiceMatches(const DecoderChoice& choice, const AssociationEntry& entry) const;
  virtual void ApplyChoice(const DecoderChoice* choice, AssociationEntry& entry) const;
  void FillCombo();
  void CountClasses(int& massStorage, int& stillImage) const;
  // OK: the counts again; a change when either grew.
  void FinishCounts();

  std::vector<DecoderChoice> choices_;
  std::vector<AssociationEntry> entries_;
  int massStorage_ = 0, stillImage_ = 0;
  bool changed_ = false;
};

// "Request Recipients": class and vendor request recipients.
class CReqDecodeAssocDlg : public CAssociationPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 11032;
  CReqDecodeAssocDlg(std::vector<DecoderChoice> choices, CDecoderAssociationSet& document);
  std::string LineOf(const AssociationEntry& entry) const override;
  void OnOK() override;

 private:
  CDecoderAssociationSet& document_;
};

// "Endpoints": the endpoints of the trace; a decoder is offered for the
// direction it reads.
class CEndpointAssociationDlg : public CAssociationPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 11033;
  CEndpointAssociationDlg(std::vector<DecoderChoice> choices, CDecoderAssociationSet& document);
  std::string LineOf(const AssociationEntry& entry) const override;
  void OnOK() override;

 protected:
  std::vector<int> ChoicesFor(const AssociationEntry& entry) const override;
  bool ChoiceMatches(const DecoderChoice& choice, const AssociationEntry& entry) const override;
  void ApplyChoice(const DecoderChoice* choice, AssociationEntry& entry) const override;

 private:
  CDecoderAssociationSet& document_;
};

class CRequestEndpointAssociation : public platform::PropertySheet {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kKeepId = 260;

  // The pages over the request's document and choices; the request's keep
  // flag sets the check box.
  explicit CRequestEndpointAssociation(AssociationSheetRequest& request, QWidget* parent = nullptr);
  ~CRequestEndpointAssociation() override;

  bool OnInitDialog() override;
  void OnOK() override;
  CReqDecodeAssocDlg& RequestPage() { return requests_; }
  CEndpointAssociationDlg& EndpointPage() { return endpoints_; }
  bool Keep() const { return keep_; }

 private:
  AssociationSheetRequest& request_;
  CReqDecodeAssocDlg requests_;
  CEndpointAssociationDlg endpoints_;
  QCheckBox* keepBox_ = nullptr;
  bool keep_;
};

// Shows the sheet modally for the request: true when confirmed (the keep
// flag and the change report are then in the request).
bool RunAssociationSheet(AssociationSheetRequest& request, QWidget* parent);
