/*
 * Shows a USB device request, or the data of an endpoint, as decoded text in a resizable, modeless
 * window. SetRequest stores what to decode and must come before OnInitDialog, which decodes, fills
 * the panes and sizes the window. DecodeRequest leaves its results in setupText_, dataText_,
 * title_ and textWidth_, from which ShowRequest and FitTextWidth work. MoveToRequest goes to a
 * neighbouring request, chooses its decoder anew and runs the same decode and show steps.
 */
#include "traceview/CRequestDecodeDlg.h"

#include <algorithm>

#include <QFont>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QScreen>

#include "decoding/CClassDecodingManager.h"
#include "trace/LevelItemId.h"
#include "decoding/CUsbClassDecoderRegistry.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"

namespace {

// The endpoint pane covers the same area, 7 to 413 across, as the setup and data panes together,
// so ShowRequest has to hide one set or the other.
platform::DialogTemplate RequestDecodeTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = CRequestDecodeDlg::kTemplateId;
  t.caption = "USB Request";
  t.size = {420, 260};
  t.controls = {
      {CRequestDecodeDlg::kSetupEditId, ControlKind::MultiLineEdit, "", {7, 7, 180, 232}},
      {CRequestDecodeDlg::kDataEditId, ControlKind::MultiLineEdit, "", {186, 7, 413, 232}},
      {CRequestDecodeDlg::kEndpointEditId, ControlKind::MultiLineEdit, "", {7, 7, 413, 232}, false, true},
      {CRequestDecodeDlg::kNextId, ControlKind::Button, "Next", {7, 238, 57, 252}},
      {CRequestDecodeDlg::kPreviousId, ControlKind::Button, "Previous", {62, 238, 112, 252}},
      {platform::IDOK, ControlKind::DefButton, "&Done", {363, 238, 413, 252}},
  };
  return t;
}

// The texts' fixed-pitch font: its height follows the screen's height.
QFont TextFont() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int h = screen != nullptr ? screen->geometry().height() : 0;
  // Screens 480 or 600 high get 14 pixels and 768 gets 16. Any other height gets 18, as does a
  // missing screen, whose height counts as 0.
  const int height = h == 480 || h == 600 ? 14 : h == 768 ? 16 : 18;
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(height);
  return font;
}

}  // namespace

CRequestDecodeDlg::CRequestDecodeDlg(CRequestDecodeHost& host, CClassDecodingManager& manager, QWidget* parent)
    : platform::CResizableDialog(RequestDecodeTemplate(), parent), host_(host), manager_(manager) {
  OnControl(kNextId, platform::BN_CLICKED, [this] { MoveToRequest(true); });
  OnControl(kPreviousId, platform::BN_CLICKED, [this] { MoveToRequest(false); });
  setModal(false);
}

CRequestDecodeDlg::~CRequestDecodeDlg() = default;

// Only stores the values; nothing is decoded or redrawn until OnInitDialog runs.
void CRequestDecodeDlg::SetRequest(std::int64_t packet, int commandId, bool endpointMode, std::uint8_t tokenPid) {
  packet_ = packet;
  commandId_ = commandId;
  endpointMode_ = endpointMode;
  tokenPid_ = tokenPid;
}

bool CRequestDecodeDlg::OnInitDialog() {
  platform::CResizableDialog::OnInitDialog();
  // Decoding comes first because ShowRequest needs the texts and FitTextWidth needs both them and
  // textWidth_. The fonts must also be set before FitTextWidth, which measures with each pane's
  // own font.
  DecodeRequest();
  const QFont font = TextFont();
  for (std::uint32_t id : {kSetupEditId, kDataEditId, kEndpointEditId})
    if (auto* edit = Item<QPlainTextEdit>(id)) {
      edit->setReadOnly(true);
      edit->setLineWrapMode(QPlainTextEdit::NoWrap);
      edit->setFont(font);
    }
  ShowRequest();
  if (endpointMode_) {
    Layout().AddAnchor(kEndpointEditId, platform::AnchorTopLeft, platform::AnchorBottomRight);
  } else {
    // The setup pane's right edge and the data pane's left edge both move by 40 % of the growth,
    // so they never overlap. When the window widens by 100 pixels, both edges move 40 and the data
    // pane's right edge moves 100.
    Layout().AddAnchor(kSetupEditId, platform::AnchorTopLeft, platform::Anchor{40, 100});
    Layout().AddAnchor(kDataEditId, platform::Anchor{40, 0}, platform::AnchorBottomRight);
    Layout().AddAnchor(kNextId, platform::AnchorBottomLeft);
    Layout().AddAnchor(kPreviousId, platform::AnchorBottomLeft);
  }
  Layout().AddAnchor(platform::IDOK, platform::AnchorBottomRight);
  Layout().SetMinTrackSize();
  // Restored from the first opening in a run, as an earlier run left it.
  Layout().restoreOnlyIfUsedBefore = false;
  // A restored placement keeps the size the user left; the text is measured only when there was
  // none to restore.
  if (!Layout().PersistPlacement("IDD_REQUEST_DECODE", false)) FitTextWidth();
  return true;
}

void CRequestDecodeDlg::FitTextWidth() {
  // The widest line of a text in its pane's font, with the pane's frame,
  // margins and vertical scroll bar.
  const auto needed = [](QPlainTextEdit* edit, const std::string& text, int chars) {
    // Starts from the width the decoder reported, so the result is never narrower than that, even
    // for short lines.
    int widest = chars;
    // The bound includes text.size() so that a last line without a line break is measured too. For
    // "ab\r\nabcd" the first line ends at 3 and counts 2 without its \r, the second ends at 8 and
    // counts 4, and begin = 9 ends the loop.
    for (std::size_t begin = 0; begin <= text.size();) {
      std::size_t end = text.find('\n', begin);
      if (end == std::string::npos) end = text.size();
      std::size_t length = end - begin;
      if (length > 0 && text[end - 1] == '\r') --length;
      widest = std::max(widest, static_cast<int>(length));
      begin = end + 1;
    }
    const QFontMetrics metrics(edit->font());
    const int margins = 2 * edit->frameWidth() + 2 * static_cast<int>(edit->document()->documentMargin()) +
                        edit->verticalScrollBar()->sizeHint().width() + metrics.averageCharWidth();
    // In a fixed-pitch font each character is as wide as an M, so the character count alone gives
    // the width.
    return metrics.horizontalAdvance(QString(widest, QLatin1Char('M'))) + margins;
  };
  // The panes share the window's growth as their anchors say: the setup
  // pane takes 40 % of it, the data pane (or the endpoint pane) the rest.
  int grow = 0;
  if (endpointMode_) {
    if (auto* edit = Item<QPlainTextEdit>(kEndpointEditId))
      grow = needed(edit, dataText_, textWidth_) - edit->width();
  } else {
    auto* setup = Item<QPlainTextEdit>(kSetupEditId);
    auto* data = Item<QPlainTextEdit>(kDataEditId);
    // Converts a pane's shortfall into window growth: the setup pane gets 4 tenths, so 40 missing
    // pixels need 100. The data pane gets 6 tenths, so 60 missing pixels need 100 as well. Both
    // share the same growth, so the larger need wins.
    if (setup != nullptr) grow = std::max(grow, (needed(setup, setupText_, 0) - setup->width()) * 10 / 4);
    if (data != nullptr) grow = std::max(grow, (needed(data, dataText_, textWidth_) - data->width()) * 10 / 6);
  }
  if (grow <= 0) return;
  // The extra pixel makes up for the integer division: 50 missing pixels in the data pane give 500
  // / 6 = 83, of which 6 tenths is just under 50.
  int width = this->width() + grow + 1;
  if (const QScreen* screen = this->screen()) width = std::min(width, screen->availableGeometry().width());
  // Never shrinks the window, even when it is already wider than the available screen.
  resize(std::max(width, this->width()), height());
}

// Tries the script module registered for the command first and turns to the manager only if that
// gave no result. A negative width means not decoded, while 0 or more ends the search.
void CRequestDecodeDlg::DecodeRequest() {
  CUsbClassDecoderRegistry* registry = manager_.GetRegistry();
  // The shared_ptr holds the module for the whole call, so it cannot be destroyed while it is
  // decoding.
  std::shared_ptr<CUsbClassDecoderModule> script = registry ? registry->FindModuleByCommand(commandId_) : nullptr;
  CRequestDataSource* source = host_.GetRequestSource();
  int width = -1;
  setupText_.clear();
  dataText_.clear();
  if (endpointMode_) {
    if (script && host_.GetScriptDocument() != nullptr)
      width = script->DecodeEndpointData(host_.GetScriptDocument(), MakeItemId(0, static_cast<std::uint32_t>(packet_)),
                                         dataText_, title_, tokenPid_);
    if (width < 0 && source != nullptr)
      width = manager_.DecodeEndpointText(commandId_, *source, packet_, dataText_, title_, tokenPid_);
    setupText_.clear();
  } else {
    if (script && host_.GetScriptDocument() != nullptr)
      width = script->DecodeRequest(host_.GetScriptDocument(), MakeItemId(0, static_cast<std::uint32_t>(packet_)),
                                    setupText_, dataText_, title_);
    if (width < 0 && source != nullptr)
      width = manager_.DecodeRequestText(commandId_, *source, packet_, setupText_, dataText_, title_);
  }
  // When neither way decoded anything the width is still -1; it becomes 0, so FitTextWidth goes by
  // the texts alone.
  textWidth_ = std::max(width, 0);
}

void CRequestDecodeDlg::ShowRequest() {
  setWindowTitle(platform::ToQString(title_));
  ShowItem(kNextId, !endpointMode_);
  ShowItem(kPreviousId, !endpointMode_);
  ShowItem(kSetupEditId, !endpointMode_);
  ShowItem(kDataEditId, !endpointMode_);
  ShowItem(kEndpointEditId, endpointMode_);
  // Only the data text gets this substitute; an empty setup text leaves its pane blank.
  const std::string data = dataText_.empty() ? "No decodable data." : dataText_;
  if (!endpointMode_) {
    SetDlgItemText(kSetupEditId, setupText_);
    SetDlgItemText(kDataEditId, data);
  } else {
    SetDlgItemText(kEndpointEditId, data);
  }
}

void CRequestDecodeDlg::MoveToRequest(bool forward) {
  const std::int64_t next = host_.FindAdjacentRequest(packet_, forward ? 1 : 0);
  // A negative packet number means there is no neighbour in that direction; the current request
  // stays on show.
  if (next < 0) {
    platform::MessageBox(
        "No more requests:\n\nThere are no more USB device requests recorded\nin the remaining portion of the trace "
        "file.");
    return;
  }
  packet_ = next;
  CRequestDataSource* source = host_.GetRequestSource();
  // Zeroed, so that the key below is built from defined values even if the host has no source.
  std::uint8_t setup[8] = {};
  std::uint8_t channel = 0, address = 0;
  if (source != nullptr) {
    source->GetSetup(packet_, setup);
    source->GetDevice(packet_, channel, address);
  }
  const AssociationEntry key = CClassDecodingManager::RequestKey(channel, address, setup);
  // Bits 5 and 6 of the first setup byte hold the request type: 0 standard, 1 class, 2 vendor. For
  // 0xA1 the shift gives 5 and the mask leaves 1, a class request; the mask drops the direction
  // bit. commandId_ must be renewed before DecodeRequest, which looks up the decoder by it.
  commandId_ = manager_.DecoderIdForRequest((setup[0] >> 5) & 3, key, host_.GetAssociations());
  DecodeRequest();
  ShowRequest();
  // Comes last, once the dialog already shows the new request, and moves the host's selection to
  // the same packet.
  host_.SelectPacket(packet_);
}
