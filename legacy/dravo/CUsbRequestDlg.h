// The "USB Request" window of a trace view: one recorded device request
// (setup fields on the left, data stage on the right) or the data of one
// endpoint, decoded with the definition files; Next and Previous step to
// the neighbouring device requests of the trace. Modeless; Done only hides
// it. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Dialog.h"

namespace legacy {

class CDravoDefinitions;
class CScrutanelDoc;

class CUsbRequestDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kSetupEdit = 1276, kDataEdit = 1277, kNext = 1006, kPrevious = 1007;

  // goToPacket: the view goes to a packet and selects it. screenHeight 0:
  // the screen's.
  CUsbRequestDlg(QWidget* parent, CScrutanelDoc& doc, CDravoDefinitions& definitions,
                 std::function<void(std::int64_t)> goToPacket, int screenHeight = 0);

  // Shows a request (endpointMode false) or endpoint data at packet.
  void ShowDecoded(std::uint32_t packet, int command, bool endpointMode, std::uint8_t dataPid);
  bool OnInitDialog() override;
  void UpdateText();
  void Layout();
  // Moves to the next or previous device request; false (with "No more
  // requests") when there is none.
  bool Step(bool forward);

  std::uint32_t Packet() const { return packet_; }
  int Command() const { return command_; }
  const std::string& SetupText() const { return setupText_; }
  const std::string& DataText() const { return dataText_; }
  const std::string& Caption() const { return caption_; }
  int FontHeight() const { return fontHeight_; }

 protected:
  void OnCancel() override { hide(); }
  void OnOK() override { hide(); }

 private:
  CScrutanelDoc& doc_;
  CDravoDefinitions& definitions_;
  std::function<void(std::int64_t)> goToPacket_;
  int screenHeight_;
  std::string setupText_, dataText_, caption_;
  int width_ = 0;
  std::uint32_t packet_ = 0;
  int command_ = 0;
  bool endpointMode_ = false;
  std::uint8_t dataPid_ = 0x96;
  bool initialised_ = false;
  int fontHeight_ = 16, charWidth_ = 8;
};

}  // namespace legacy
