/*
 * Holds constant rows of codes and names and formats list labels. The accessors return spans over
 * static arrays, which stay valid for the whole run, and FindUsbName scans such a span. The label
 * functions format into local buffers and return the text as a string.
 */
#include "trace/UsbNameTables.h"

#include <cstdio>

namespace {

constexpr UsbNameEntry kPidNames[] = {
    {7, "OUT"},   {6, "IN"},    {5, "SOF"},  {4, "SETUP"}, {3, "DATA0"},
    {2, "DATA1"}, {1, "DATA2"}, {0, "MDATA"}, {11, "ACK"},  {10, "NAK"},
    {8, "STALL"}, {9, "NYET"},  {12, "PRE"}, {14, "SPLIT"}, {13, "PING"},
};
constexpr UsbNameEntry kBusConditionNames[] = {
    {31, "Reset"}, {4, "Suspend"}, {5, "Resume"}, {30, "Keep alive"}, {8, "Chirp"},
};
constexpr UsbNameEntry kTransactionKindNames[] = {
    {2, "OUT"}, {1, "IN"}, {3, "SETUP"}, {4, "PING"}, {5, "S SPLIT"}, {6, "C SPLIT"},
};
constexpr UsbNameEntry kHandshakeNames[] = {
    {1, "ACK'ed"}, {2, "NAK'ed"}, {4, "STALL'ed"}, {3, "NYET'ed"}, {6, "No handshake"},
};
constexpr UsbNameEntry kTransferTypeNames[] = {
    {0, "Control"}, {1, "Isochronous"}, {2, "Bulk"}, {3, "Interrupt"},
};
constexpr UsbNameEntry kRequestTypeNames[] = {
    {0, "Standard"}, {1, "Class"}, {2, "Vendor"},
};

}  // namespace

std::span<const UsbNameEntry> UsbPidNames() { return kPidNames; }
std::span<const UsbNameEntry> UsbBusConditionNames() { return kBusConditionNames; }
std::span<const UsbNameEntry> UsbTransactionKindNames() { return kTransactionKindNames; }
std::span<const UsbNameEntry> UsbHandshakeNames() { return kHandshakeNames; }
std::span<const UsbNameEntry> UsbTransferTypeNames() { return kTransferTypeNames; }
std::span<const UsbNameEntry> UsbRequestTypeNames() { return kRequestTypeNames; }

// The rows are in display order, not sorted by code, so the scan is linear and the first match
// wins: 11 in the PID table gives "ACK".
const char* FindUsbName(std::span<const UsbNameEntry> table, std::uint32_t code) {
  for (const auto& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

std::string FormatDeviceLabel(int address, int endpoint, int directionKind, int host, bool captionFlag) {
  char endpointText[16];
  if (endpoint == 255) {
    std::snprintf(endpointText, sizeof endpointText, "<all>");
  } else {
    std::snprintf(endpointText, sizeof endpointText, "%02d", endpoint);
  }
  // Kind 4 gives an empty text, so its label ends with the three spaces that follow the endpoint.
  const char* direction = directionKind == 2   ? "OUT"
                          : directionKind == 3 ? "IN"
                          : directionKind == 4 ? ""
                                               : "???";
  // Two numbers of up to 11 characters plus the fixed text stay well below 96.
  char label[96];
  if (host < 0) {
    std::snprintf(label, sizeof label, "  %03d     %s   %s", address, endpointText, direction);
  } else {
    const char hostLetter = host == 0 ? 'A' : 'B';
    // Both formats take the same arguments in the same order. Address 5, endpoint 1, kind 3 and
    // host 0 with captionFlag give "Host:A      005      01   IN".
    std::snprintf(label, sizeof label,
                  captionFlag ? "Host:%c      %03d      %s   %s" : "  %c      %03d      %s   %s",
                  hostLetter, address, endpointText, direction);
  }
  return label;
}

std::string FormatEndpointLabel(int hubAddress, int port) {
  char portText[16];
  if (port == 255) {
    std::snprintf(portText, sizeof portText, "<all>");
  } else {
    // Ports are padded to three digits, endpoints above to two: hub 2, port 1 gives "  002
    // 001".
    std::snprintf(portText, sizeof portText, "%03d", port);
  }
  char label[64];
  std::snprintf(label, sizeof label, "  %03d     %s", hubAddress, portText);
  return label;
}
