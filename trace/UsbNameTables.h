// The USB vocabulary shown by the traffic summary, the packet and
// bus-condition search and the device and endpoint lists: static (code, name)
// tables and the one-line labels of address-and-endpoint and hub-and-port
// entries. Constant data and pure functions: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct UsbNameEntry {
  std::uint32_t code;
  const char* name;
};

// PID names by PID code (the low nibble of the stored PID byte), 15 rows in
// display order: OUT, IN, SOF, SETUP, DATA0, DATA1, DATA2, MDATA, ACK, NAK,
// STALL, NYET, PRE, SPLIT, PING.
std::span<const UsbNameEntry> UsbPidNames();
// Bus conditions by their bit number in the bus-condition search mask:
// 31 "Reset", 4 "Suspend", 5 "Resume", 30 "Keep alive", 8 "Chirp".
std::span<const UsbNameEntry> UsbBusConditionNames();
// Transaction kinds: 2 "OUT", 1 "IN", 3 "SETUP", 4 "PING", 5 "S SPLIT", 6 "C SPLIT".
std::span<const UsbNameEntry> UsbTransactionKindNames();
// Handshake results: 1 "ACK'ed", 2 "NAK'ed", 4 "STALL'ed", 3 "NYET'ed", 6 "No handshake".
std::span<const UsbNameEntry> UsbHandshakeNames();
// Transfer types as the transfer record codes them: 0 "Control",
// 1 "Isochronous", 2 "Bulk", 3 "Interrupt".
std::span<const UsbNameEntry> UsbTransferTypeNames();
// Request types: 0 "Standard", 1 "Class", 2 "Vendor".
std::span<const UsbNameEntry> UsbRequestTypeNames();

// The name of a code in a table; nullptr when the table lacks it.
const char* FindUsbName(std::span<const UsbNameEntry> table, std::uint32_t code);

// The list label of an address-and-endpoint entry. The endpoint reads
// "<all>" for 255; the direction "OUT" for kind 2, "IN" for 3, nothing for 4
// (an endpoint seen with SETUP), "???" otherwise. host is the entry's host bit
// when the trace tells the two dual-role devices apart, else -1; with a host
// the label names it ('A' for 0, 'B' otherwise), with the caption form
// "Host:%c" when captionFlag is set.
std::string FormatDeviceLabel(int address, int endpoint, int directionKind, int host, bool captionFlag);

// The list label of a split hub-and-port entry; the port reads "<all>" for 255.
std::string FormatEndpointLabel(int hubAddress, int port);
