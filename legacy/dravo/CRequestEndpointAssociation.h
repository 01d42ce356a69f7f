// The association sheet "Request Recipients and Endpoints <=> Class/Vendor
// Decoding": one page assigns a class or vendor decoding group to each
// request recipient of a trace, the other an endpoint-data definition to
// each endpoint; a check box below keeps the choices for the next
// recordings. The pages edit working copies of the document's tables and
// write them back on OK. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "legacy/CDecodeAssociations.h"
#include "platform/ui/PropertySheet.h"

class QCheckBox;

namespace legacy {

class CScrutanelDoc;

// The decoder identity of a record: class code, vendor ID, product ID (5 bytes).
using DecoderIdentity = std::array<std::uint8_t, 5>;
DecoderIdentity MakeDecoderIdentity(std::uint8_t classCode, std::uint16_t vendorId, std::uint16_t productId);

class CReqDecodeAssocDlg : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 240, kList = 1400, kCombo = 1401, kAssign = 1006;

  CReqDecodeAssocDlg();
  // The page asks for its template's size, however large the sheet made it.
  QSize sizeHint() const override;
  // Sets the document and loads the working copy of its request table (a
  // page never shown keeps the document's table on OK).
  void SetDocument(CScrutanelDoc* doc);
  void AddGroup(const std::string& name, std::uint8_t classCode, std::uint16_t vendorId, std::uint16_t productId);
  std::string FormatRecipient(const DecodeAssociation& record) const;
  bool FindGroupName(const DecodeAssociation& record, std::string& name) const;
  bool OnInitDialog() override;
  void OnAssign();
  void OnOK() override;
  const std::vector<DecodeAssociation>& WorkingCopy() const { return working_; }

 private:
  CScrutanelDoc* doc_ = nullptr;
  std::vector<DecodeAssociation> working_;
  std::vector<std::string> names_;
  std::vector<DecoderIdentity> identities_;
};

class CEndpointAssociationDlg : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 254, kList = 1400, kCombo = 1401, kAssign = 1006;

  CEndpointAssociationDlg();
  // The page asks for its template's size, however large the sheet made it.
  QSize sizeHint() const override;
  // Sets the document and loads the working copy of its endpoint table.
  void SetDocument(CScrutanelDoc* doc);
  void AddEndpointDecoder(const std::string& caption, std::uint8_t classCode, std::uint16_t vendorId,
                          std::uint16_t productId, std::uint8_t endpointId);
  std::string FormatEndpoint(const DecodeAssociation& record) const;
  bool FindDecoderName(const DecodeAssociation& record, std::string& caption) const;
  bool OnInitDialog() override;
  void OnAssign();
  void OnOK() override;
  const std::vector<DecodeAssociation>& WorkingCopy() const { return working_; }

 private:
  struct Choice {
    DecoderIdentity identity;
    std::uint8_t endpointId;
  };
  CScrutanelDoc* doc_ = nullptr;
  std::vector<DecodeAssociation> working_;
  std::vector<std::string> captions_;
  std::vector<Choice> choices_;
};

class CRequestEndpointAssociation : public platform::PropertySheet {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kKeepAcrossRecordings = 260;

  explicit CRequestEndpointAssociation(QWidget* parent = nullptr);
  ~CRequestEndpointAssociation() override;
  void SetDocument(CScrutanelDoc* doc);
  bool OnInitDialog() override;
  void OnKeepAcrossRecordings();

  CReqDecodeAssocDlg requestPage;
  CEndpointAssociationDlg endpointPage;
  int keep = 0;

 private:
  QCheckBox* keepBox_ = nullptr;
};

}  // namespace legacy
