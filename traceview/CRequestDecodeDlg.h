// The request-decode window (dialog 11030, "USB Request"): one device
// request, or the data of one endpoint transfer, shown decoded, with
// "Next" and "Previous" stepping through the requests of the trace. The
// texts come from a decoding script when one has the chosen command id,
// else from the class-decoding manager. Modeless, one per trace view.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ResizableLayout.h"

class CClassDecodingManager;
class CDecoderAssociationSet;
class CRequestDataSource;
class CTraceDocumentAccess;

// What the window needs of the view that opened it.
class CRequestDecodeHost {
 public:
  virtual ~CRequestDecodeHost() = default;
  virtual CRequestDataSource* GetRequestSource() = 0;
  virtual const CDecoderAssociationSet* GetAssociations() = 0;
  // The document the decoding scripts read; null without one.
  virtual CTraceDocumentAccess* GetScriptDocument() { return nullptr; }
  // The next (direction 1) or previous (0) request packet from packet;
  // negative when there is none (packet 0 is a packet like any other).
  virtual std::int64_t FindAdjacentRequest(std::int64_t packet, int direction) = 0;
  virtual void SelectPacket(std::int64_t packet) {}
};

class CRequestDecodeDlg : public platform::CResizableDialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 11030;
  static constexpr std::uint32_t kSetupEditId = 15203;
  static constexpr std::uint32_t kDataEditId = 15204;
  static constexpr std::uint32_t kEndpointEditId = 15205;
  static constexpr std::uint32_t kNextId = 15201;
  static constexpr std::uint32_t kPreviousId = 15202;

  CRequestDecodeDlg(CRequestDecodeHost& host, CClassDecodingManager& manager, QWidget* parent = nullptr);
  ~CRequestDecodeDlg() override;

  void SetRequest(std::int64_t packet, int commandId, bool endpointMode, std::uint8_t tokenPid);
  bool IsEndpointMode() const { return endpointMode_; }
  std::int64_t GetPacket() const { return packet_; }
  int GetCommandId() const { return commandId_; }

  bool OnInitDialog() override;
  void DecodeRequest();
  void ShowRequest();
  // forward: "Next"; else "Previous".
  void MoveToRequest(bool forward);

  const std::string& SetupText() const { return setupText_; }
  const std::string& DataText() const { return dataText_; }
  const std::string& Title() const { return title_; }

 private:
  // The first opening (no placement kept yet) is made wide enough for the
  // panes to show their lines whole, within the screen.
  void FitTextWidth();

  CRequestDecodeHost& host_;
  CClassDecodingManager& manager_;
  std::int64_t packet_ = 0;
  int commandId_ = 0;
  bool endpointMode_ = false;
  std::uint8_t tokenPid_ = 0;
  std::string setupText_, dataText_, title_;
  int textWidth_ = 0;
};
