/*
 * Shows one decoded device request, or the data of one endpoint, in a window that is reused for
 * each new packet. ShowDecoded and Step set the packet and decode command, UpdateText has the
 * definitions turn them into texts, and Layout sizes the panes and the window to fit. Layout works
 * from the setup pane's geometry, which OnInitDialog sets once, so initialisation has to come
 * first. Step also searches the trace for the neighbouring SETUP packet and moves the trace view
 * along.
 */
#include "legacy/dravo/CUsbRequestDlg.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScreen>

#include "legacy/CScrutanelDoc.h"
#include "legacy/CSearchOptions.h"
#include "legacy/DravoDefinitions.h"
#include "platform/core/MessageBox.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

platform::DialogTemplate RequestTemplate() {
  using platform::ControlKind;
  return {223,
          "USB Request",
          {},
          {{CUsbRequestDlg::kSetupEdit, ControlKind::MultiLineEdit, "", {}, false, false},
           {CUsbRequestDlg::kDataEdit, ControlKind::MultiLineEdit, "", {}, false, false},
           {platform::IDOK, ControlKind::DefButton, "&Done", {}, false, false},
           {CUsbRequestDlg::kNext, ControlKind::Button, "Next", {}, false, false},
           {CUsbRequestDlg::kPrevious, ControlKind::Button, "Previous", {}, false, false}}};
}

// The USB SETUP PID 0x2D with its bits in reverse order: 0010 1101 becomes 1011 0100. Step uses
// this value both for the search and for collecting the request.
constexpr std::uint8_t kPidSetup = 0xB4;
constexpr int kGap = 10;

}  // namespace

CUsbRequestDlg::CUsbRequestDlg(QWidget* parent, CScrutanelDoc& doc, CDravoDefinitions& definitions,
                               std::function<void(std::int64_t)> goToPacket, int screenHeight)
    : platform::Dialog(RequestTemplate(), parent),
      doc_(doc),
      definitions_(definitions),
      goToPacket_(std::move(goToPacket)),
      screenHeight_(screenHeight) {
  setModal(false);
  OnControl(kNext, platform::BN_CLICKED, [this] { Step(true); });
  OnControl(kPrevious, platform::BN_CLICKED, [this] { Step(false); });
}

// The first call builds the window through OnInitDialog, which also fills and lays it out; later
// calls only refresh it. Closing merely hides the window, so showNormal brings the same one back.
void CUsbRequestDlg::ShowDecoded(std::uint32_t packet, int command, bool endpointMode, std::uint8_t dataPid) {
  packet_ = packet;
  command_ = command;
  endpointMode_ = endpointMode;
  dataPid_ = dataPid;
  if (!initialised_) {
    OnInitDialog();
  } else {
    UpdateText();
    Layout();
  }
  showNormal();
  raise();
  activateWindow();
}

bool CUsbRequestDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  initialised_ = true;
  // The window places its panes and buttons itself (by the text widths).
  if (QLayout* layout = this->layout()) layout->setEnabled(false);
  UpdateText();
  int screen = screenHeight_;
  if (screen <= 0 && QGuiApplication::primaryScreen()) screen = QGuiApplication::primaryScreen()->geometry().height();
  // Font height in pixels by screen height: 14 for 480 or 600 lines, 16 for 768, 18 for any other.
  fontHeight_ = (screen == 480 || screen == 600) ? 14 : screen == 768 ? 16 : 18;
  QFont font(QStringLiteral("Courier"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(fontHeight_);
  charWidth_ = std::max(1, QFontMetrics(font).horizontalAdvance(QLatin1Char('M')));
  for (std::uint32_t id : {kSetupEdit, kDataEdit}) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(id))) {
      edit->setReadOnly(true);
      edit->setFont(font);
      edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
  }
  const int lineHeight = QFontMetrics(font).lineSpacing();
  // Room for 41 characters by 18 lines plus 12 pixels. Layout derives all other positions from
  // this rectangle.
  if (QWidget* setup = GetDlgItem(kSetupEdit)) setup->setGeometry(kGap, kGap, 41 * charWidth_ + 12, 18 * lineHeight + 12);
  Layout();
  return true;
}

// Endpoint data has no setup stage, so the setup text is emptied in that mode.
void CUsbRequestDlg::UpdateText() {
  const RequestTexts texts = endpointMode_ ? definitions_.DecodeEndpointDataText(command_, doc_, packet_, dataPid_)
                                           : definitions_.DecodeRequestText(command_, doc_, packet_);
  setupText_ = endpointMode_ ? std::string() : texts.setup;
  dataText_ = texts.data;
  caption_ = texts.caption;
  width_ = texts.width;
}

void CUsbRequestDlg::Layout() {
  setWindowTitle(QString::fromStdString(caption_));
  QWidget* setup = GetDlgItem(kSetupEdit);
  QWidget* data = GetDlgItem(kDataEdit);
  QWidget* done = GetDlgItem(platform::IDOK);
  QWidget* next = GetDlgItem(kNext);
  QWidget* previous = GetDlgItem(kPrevious);
  if (!setup || !data || !done || !next || !previous) return;
  const QRect edit = setup->geometry();
  // Done: half the edit's width, a quarter in; Next and Previous 9/20 of
  // it at the edit's edges, 5 pixels below the edit.
  const int buttonHeight = done->sizeHint().height();
  const int doneWidth = edit.width() / 2;
  done->setGeometry(edit.left() + edit.width() / 4, edit.bottom() + 5, doneWidth, buttonHeight);
  // For an edit 400 pixels wide starting at 0, Done covers 100 to 299 and the small buttons are 90
  // wide: Previous covers 0 to 89, Next 310 to 399.
  const int small = doneWidth * 9 / 20;
  previous->setGeometry(edit.left(), edit.bottom() + 5, small, buttonHeight);
  next->setGeometry(edit.right() - small + 1, edit.bottom() + 5, small, buttonHeight);
  next->setVisible(!endpointMode_);
  previous->setVisible(!endpointMode_);
  QRect right = edit;
  if (!dataText_.empty()) {
    // The data pane is the setup pane's width plus some characters: 2 normally, and for a text 60
    // wide 2 + 19 = 21. Screens of up to 480 lines get just 6.
    int grow = 2;
    if (width_ > 41) {
      int screen = screenHeight_;
      if (screen <= 0 && QGuiApplication::primaryScreen()) screen = QGuiApplication::primaryScreen()->geometry().height();
      grow += screen <= 480 ? 4 : width_ - 41;
    }
    // A request's data pane stands to the right of the setup pane and reaches down to the bottom
    // of Done. Endpoint data takes the hidden setup pane's place.
    if (!endpointMode_) {
      right.moveLeft(edit.right() + 1 + kGap);
      right.setBottom(done->geometry().bottom());
    }
    right.setWidth(right.width() + grow * charWidth_);
    data->setGeometry(right);
  }
  SetDlgItemText(kSetupEdit, setupText_);
  SetDlgItemText(kDataEdit, dataText_);
  setup->setVisible(!endpointMode_);
  data->setVisible(!dataText_.empty());
  QRect all = done->geometry().united(edit);
  if (!dataText_.empty()) all = all.united(right);
  // It keeps that size: larger would show an empty band, smaller would cut
  // the panes and buttons off.
  setFixedSize(all.right() + 1 + kGap, all.bottom() + 1 + kGap);
}

bool CUsbRequestDlg::Step(bool forward) {
  // A search definition for SETUP packets (their stored PID), searched
  // from the packet after (or before) the one shown.
  CSearchOptions search;
  search.SelectAllEvents(false);
  search.exclusion = 0;
  search.intersection = 1;
  search.pidOn = 1;
  CMaskMatch setupPid;
  setupPid.offset = 9;
  setupPid.mask = 0xFF;
  setupPid.value = kPidSetup;
  search.pidList.items.assign(1, setupPid);
  search.direction = forward ? 1 : 0;
  search.forward = forward;
  // Nothing precedes packet 0, so stepping back from it reports no more requests without
  // searching. A failed step leaves the shown request as it was.
  const std::int64_t found = forward || packet_ > 0 ? doc_.SearchPackets(packet_, search, nullptr, false) : -1;
  if (found < 0) {
    platform::MessageBox("There are no more USB device requests recorded\nin the remaining portion of the trace file.",
                         platform::MB_OK, "No more requests");
    return false;
  }
  packet_ = static_cast<std::uint32_t>(found);
  EndpointDataRequest setup;
  setup.startPacket = packet_;
  setup.mode = 1;
  setup.tokenPid = kPidSetup;
  doc_.CollectEndpointData(setup);
  // The address byte is bit-reversed before use: 0x40 becomes 0x02, device address 2. The mask
  // keeps the 7 bits of a USB address.
  std::uint8_t address = static_cast<std::uint8_t>(ReverseByteBits(setup.addressBytes[0]) & 0x7F);
  // Bits 5 and 6 of the first setup byte are the USB request type (0 standard, 1 class, 2 vendor):
  // 0xA1 gives 1.
  command_ = definitions_.GetRequestDecodeCommand((setup.setupBytes[0] >> 5) & 3,
                                                  CDravoDefinitions::RequestProbe(address, setup.setupBytes),
                                                  doc_.associations);
  UpdateText();
  Layout();
  // The view moves first; the window is then activated again so that the user can go on stepping.
  if (goToPacket_) goToPacket_(found);
  activateWindow();
  return true;
}

}  // namespace legacy
