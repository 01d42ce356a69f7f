/*
 * Turns the numbers of a control request or a transfer into the caption, value and description
 * strings that a trace row displays. The work is done once, in the constructors: some decode raw
 * setup bytes, helped by a request definition if there is one, and others take texts that are
 * ready. The menus are built later from what the cell has kept, such as its row, direction and
 * type. Their entries carry command ids which the USB trace view carries out, so the cells here
 * change neither decoding nor display options themselves.
 */
#include "traceview/CUsbRequestCells.h"

#include <QMenu>

#include "displayoptions/CUsbDisplayOptions.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CUsbRowHost.h"

namespace {
const char* const kRequestTypes[4] = {"Standard", "Class", "Vendor", "Reserved"};
const char* const kRecipients[4] = {"Device", "Interface", "Endpoint", "Other"};
}  // namespace

// The request fields inherit this, so direction, type, recipient, bRequest, wValue, wIndex,
// wLength and descriptors all offer the same decoding entries for the row's SETUP.
void CUsbRequestCell::BuildContextMenu(QMenu& menu) { AppendDecodeMenu(this, menu, row_, UsbStoredPid::kSetup); }

CUsbRequestDirectionCell::CUsbRequestDirectionCell(CTraceLine* row, int deviceToHost)
    : CUsbRequestCell(row, UsbCellKind::kRequestDirection) {
  captionText_ = "D";
  valueText_ = deviceToHost ? "D->H" : "H->D";
  captionDescription_ =
      deviceToHost ? "Transfer direction from device to host" : "Transfer direction from host to device";
  SetWidth(-1.0);
}

CUsbRequestTypeCell::CUsbRequestTypeCell(CTraceLine* row, int type) : CUsbRequestCell(row, UsbCellKind::kRequestType) {
  // The mask keeps the table index within 0 to 3 whatever the caller passes: 5 becomes 1, shown as
  // "C" and described as "Class request type".
  const std::string name = kRequestTypes[type & 3];
  captionText_ = "Tp";
  valueText_ = name.substr(0, 1);
  captionDescription_ = name + " request type";
  SetWidth(-1.0);
}

CUsbRequestRecipientCell::CUsbRequestRecipientCell(CTraceLine* row, int recipient)
    : CUsbRequestCell(row, UsbCellKind::kRequestRecipient) {
  captionText_ = "R";
  // The recipient is not masked as the type is, because codes above 3 must stay visible: 1 shows
  // "I", while 5 fails this test and shows "5". The test also keeps a negative number away from
  // the table.
  if (recipient >= 0 && recipient <= 3) {
    valueText_ = std::string(kRecipients[recipient]).substr(0, 1);
    captionDescription_ = std::string("Recipient is ") + kRecipients[recipient];
  } else {
    // Codes 4 to 7 are reserved by USB and have no name.
    valueText_ = UsbFormat("%d", recipient);
    captionDescription_ = UsbFormat("Recipient is Reserved (%d)", recipient);
  }
  SetWidth(-1.0);
}

CUsbBRequestCell::CUsbBRequestCell(CTraceLine* row, int bRequest, const CUsbRequestDefinition* definition)
    : CUsbRequestCell(row, UsbCellKind::kBRequest) {
  // A null definition is the normal case of an unknown request, which is then shown by its number,
  // for example 6 as "0x06".
  if (definition != nullptr) {
    valueText_ = definition->requestName;
    captionDescription_ = definition->className + " Request";
  } else {
    // The mask holds the number to one byte, so a sign-extended -1 prints as 0xFF and not as eight
    // digits.
    valueText_ = UsbFormat("0x%02X", bRequest & 0xFF);
    captionDescription_ = "Request Not Decoded";
  }
  SetShortCaption("bRequest");
  SetWidth(-1.0);
}

CUsbBRequestCell::CUsbBRequestCell(CTraceLine* row, const std::string& value, const std::string& description)
    : CUsbRequestCell(row, UsbCellKind::kBRequest) {
  valueText_ = value;
  captionDescription_ = description;
  SetShortCaption("bRequest");
  SetWidth(-1.0);
}

namespace {
// The value and description of a request word: the definition's decoder,
// else "0x%04X" of the word.
void DecodeWord(const std::uint8_t* setup, int offset, const CUsbRequestDefinition::FieldDecoder* decoder,
                std::string& value, std::string& description) {
  // Three cases lead to the hex form: no definition (null pointer), a definition without a decoder
  // for this word, and a decoder that answers false. The function must be tested before the call,
  // because calling an empty std::function throws.
  if (decoder != nullptr && *decoder && (*decoder)(setup, value, description)) return;
  // USB sends words low byte first, so bytes 0x00, 0x01 at the offset give 0x0100. The assignment
  // also replaces any value that a failed decoder had already written.
  value = UsbFormat("0x%04X", setup[offset] | (setup[offset + 1] << 8));
  // A decoder that failed may have left a partial description, which must not stand beside the raw
  // value.
  description.clear();
}
}  // namespace

CUsbWValueCell::CUsbWValueCell(CTraceLine* row, const std::uint8_t* setup, const CUsbRequestDefinition* definition)
    : CUsbRequestCell(row, UsbCellKind::kWValue) {
  // wValue is in setup bytes 2 and 3. The decoder's address is taken only when there is a
  // definition and is used only during this call, so the cell keeps no pointer into the
  // definition.
  DecodeWord(setup, 2, definition != nullptr ? &definition->decodeValue : nullptr, valueText_, captionDescription_);
  SetShortCaption("wValue");
  SetWidth(-1.0);
}

CUsbWValueCell::CUsbWValueCell(CTraceLine* row, const std::string& value, const std::string& description)
    : CUsbRequestCell(row, UsbCellKind::kWValue) {
  valueText_ = value;
  captionDescription_ = description;
  SetShortCaption("wValue");
  SetWidth(-1.0);
}

CUsbWIndexCell::CUsbWIndexCell(CTraceLine* row, const std::uint8_t* setup, const CUsbRequestDefinition* definition)
    : CUsbRequestCell(row, UsbCellKind::kWIndex) {
  // wIndex is in setup bytes 4 and 5: with 0x81, 0x00 there and no decoder the value is "0x0081".
  DecodeWord(setup, 4, definition != nullptr ? &definition->decodeIndex : nullptr, valueText_, captionDescription_);
  SetShortCaption("wIndex");
  SetWidth(-1.0);
}

CUsbWIndexCell::CUsbWIndexCell(CTraceLine* row, const std::string& value, const std::string& description)
    : CUsbRequestCell(row, UsbCellKind::kWIndex) {
  valueText_ = value;
  captionDescription_ = description;
  SetShortCaption("wIndex");
  SetWidth(-1.0);
}

CUsbWLengthCell::CUsbWLengthCell(CTraceLine* row, int wLength) : CUsbRequestCell(row, UsbCellKind::kWLength) {
  // A length is a count, so it is shown in decimal, unlike the hex form of wValue and wIndex: 18
  // and not 0x0012.
  valueText_ = UsbFormat("%d", wLength);
  captionDescription_.clear();
  SetShortCaption("wLength");
  SetWidth(-1.0);
}

CUsbWLengthCell::CUsbWLengthCell(CTraceLine* row, const std::string& value, const std::string& description)
    : CUsbRequestCell(row, UsbCellKind::kWLength) {
  valueText_ = value;
  captionDescription_ = description;
  SetShortCaption("wLength");
  SetWidth(-1.0);
}

CUsbDescriptorsCell::CUsbDescriptorsCell(CTraceLine* row, int count, const std::string& value,
                                         const std::string& description)
    : CUsbRequestCell(row, UsbCellKind::kDescriptors) {
  captionDescription_ = description;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // text " CLICK here" becomes "(LEFT CLICK here"; callers must pass the leading blank, which both
  // triggers the test and separates the words.
  if (description.rfind(" CLICK", 0) == 0) {
    CDisplayOptions* options = GetDisplayOptions();
    // The button named follows the option at the time the cell is built; without display options
    // it is the left one.
    captionDescription_ = (options != nullptr && options->CellContextMenu ? "(RIGHT" : "(LEFT") + description;
  }
  // One descriptor, or none, shows its own value. With 3 the value becomes "3 descriptors", and
  // the dots after the description stand for the others.
  if (count < 2) {
    valueText_ = value;
  } else {
    valueText_ = UsbFormat("%d descriptors", count);
    captionDescription_ += "\n  ...\n";
  }
  SetShortCaption("Descriptors");
  SetWidth(-1.0);
}

// A count of 1 keeps the value as passed and adds no dots, while a click hint is still completed.
CUsbDescriptorsCell::CUsbDescriptorsCell(CTraceLine* row, const std::string& value, const std::string& description)
    : CUsbDescriptorsCell(row, 1, value, description) {}

// ---- transfer cells ----

CUsbControlTransferCell::CUsbControlTransferCell(CTraceLine* row, int deviceToHost)
    : CUsbCell(row, UsbCellKind::kControl) {
  valueText_ = deviceToHost ? "GET" : "SET";
  captionDescription_ = std::string("Control Transfer, ") +
                        (deviceToHost ? "direction from device to host" : "direction from host to device");
  SetShortCaption("Control");
  SetWidth(8.0);
}

// This cell derives from CUsbCell and not from CUsbRequestCell, so it needs its own override to
// offer the same entries as the request fields.
void CUsbControlTransferCell::BuildContextMenu(QMenu& menu) {
  AppendDecodeMenu(this, menu, row_, UsbStoredPid::kSetup);
}

// The cell kind follows the direction, and the type is masked to 0-3 before it serves as a table
// index: 0 control, 1 isochronous, 2 bulk, 3 interrupt. Direction, type and certainty are kept
// because BuildContextMenu needs them later.
CUsbTransferTypeCell::CUsbTransferTypeCell(CTraceLine* row, bool in, int type, const std::string& decoderName,
                                           bool typeCertain)
    : CUsbCell(row, in ? UsbCellKind::kTransferIn : UsbCellKind::kTransferOut),
      in_(in),
      type_(type & 3),
      certain_(typeCertain) {
  static const char* const kCaptions[4] = {"Control", "Isoch", "Bulk", "Interrupt"};
  static const char* const kTexts[4] = {"Control Transfer", "Isochronous Transfer", "Bulk Transfer",
                                        "Interrupt Transfer"};
  captionText_ = kCaptions[type_];
  captionDescription_ = kTexts[type_];
  valueText_ = in ? "IN" : "OUT";
  if (!decoderName.empty()) captionDescription_ += ", decoded as " + decoderName;
  // Types 0 and 1 get no note, even when uncertain. For type 2 the note says the endpoint may
  // really be "Interrupt" and sends the user to the "Bulk" field, which is this cell's own
  // caption.
  if (!typeCertain && (type_ == 2 || type_ == 3)) {
    const char* other = type_ == 2 ? "Interrupt" : "Bulk";
    const char* self = type_ == 2 ? "Bulk" : "Interrupt";
    captionDescription_ += UsbFormat(
        "\n\nDue to decoding ambiguities, it is possible that \nthis is really a %s Endpoint.\n\nClick on the \"%s\" "
        "field to get\nthe menu which allows you to change this.",
        other, self);
  }
  SetWidth(8.0);
}

void CUsbTransferTypeCell::BuildContextMenu(QMenu& menu) {
  AppendDecodeMenu(this, menu, row_, in_ ? UsbStoredPid::kIn : UsbStoredPid::kOut);
  // A certain type gets the decoding entries alone. An uncertain one gets a change entry only for
  // types 2 and 3, the same condition under which the description points the user to this menu.
  if (certain_) return;
  if (type_ == 3) {
    menu.addSeparator();
    AppendMenuCommand(menu, UsbCellCommand::kInterruptToBulk, "Change \"Interrupt\" Transfer Type to \"Bulk\"");
  } else if (type_ == 2) {
    menu.addSeparator();
    AppendMenuCommand(menu, UsbCellCommand::kBulkToInterrupt, "Change \"Bulk\" Transfer Type to \"Interrupt\"");
  }
}

CUsbTransferFieldCell::CUsbTransferFieldCell(CTraceLine* row, const std::string& caption, const std::string& value,
                                             const std::string& description, COLORREF captionColor)
    : CUsbCell(row, UsbCellKind::kTransferField) {
  captionText_ = caption;
  valueText_ = value;
  captionDescription_ = description;
  SetCaptionColor(captionColor);
  SetWidth(-1.0);
}

// Only the count is displayed. The second number is kept for GetLeadingBytes, which the trace view
// adds to the count when it checks the size of a data block.
CUsbBytesTransferredCell::CUsbBytesTransferredCell(CTraceLine* row, int count, int second)
    : CUsbCell(row, UsbCellKind::kBytesTransferred), count_(count), second_(second) {
  valueText_ = UsbFormat("%i", count);
  captionDescription_.clear();
  SetWidth(-1.0);
}

void CUsbBytesTransferredCell::BuildContextMenu(QMenu& menu) {
  AppendMenuCommand(menu, UsbCellCommand::kViewTransferData, "&View Transfer Data Block");
}

// Sets only what both forms share; the public constructor and Summary fill in the texts.
CUsbIsochLengthsCell::CUsbIsochLengthsCell(CTraceLine* row) : CUsbCell(row, UsbCellKind::kIsochLength) {
  SetWidth(-1.0);
}

CUsbIsochLengthsCell::CUsbIsochLengthsCell(CTraceLine* row, int length, int count) : CUsbIsochLengthsCell(row) {
  captionText_ = UsbFormat("Length %d", length);
  valueText_ = UsbFormat("Used %i times", count);
  captionDescription_ = "Left-Click to collapse to a summary";
}

// The parameters run largest, packets, smallest, but the text puts the packets first: 1024, 8, 512
// gives "8 packets ranging from 1024 bytes to 512 bytes".
CUsbIsochLengthsCell* CUsbIsochLengthsCell::Summary(CTraceLine* row, int largest, int packets, int smallest) {
  auto* cell = new CUsbIsochLengthsCell(row);
  cell->captionText_ = "Isochronous Packet Info";
  cell->valueText_ = UsbFormat("%d packets ranging from %d bytes to %d bytes", packets, largest, smallest);
  cell->captionDescription_ = "Left-Click to expand to all the packet lengths";
  return cell;
}

void CUsbIsochLengthsCell::BuildContextMenu(QMenu& menu) {
  auto* options = dynamic_cast<CUsbDisplayOptions*>(GetDisplayOptions());
  // The entry follows the display option and not the form of this cell. Without USB display
  // options the expand entry is offered.
  if (options != nullptr && options->ExpandIsochLengths) {
    AppendMenuCommand(menu, UsbCellCommand::kCollapseIsochLengths, "&Collapse Isoch Packet Length fields");
  } else {
    AppendMenuCommand(menu, UsbCellCommand::kExpandIsochLengths, "&Expand Isoch Packet Length fields");
  }
}

CUsbNotCompleteCell::CUsbNotCompleteCell(CTraceLine* row, const std::string& description)
    : CUsbCell(row, UsbCellKind::kNotComplete) {
  captionText_ = "Cplt";
  valueText_ = "NO";
  captionDescription_ = description;
  SetWidth(-1.0);
}
