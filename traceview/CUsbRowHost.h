// What the USB rows and cells ask of the USB trace view beyond
// CTraceRowHost: the search match the rows highlight, and the class and
// vendor request decoding of the main frame (the decoding entries of cell
// menus and the request definitions that name requests and their wValue
// and wIndex). The USB trace view answers it; rows reach it with
// UsbRowHostOf. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "trace/LevelItemId.h"

class CDecoderAssociationSet;
class CTraceLine;
class QMenu;

// The key of a request or endpoint decoding: byte 0 channel bit, byte 1
// device address, then for a request bmRequestType without bit 7, the
// interface and the endpoint number; for an endpoint 255, 0 and the
// endpoint number with bit 7 set for IN. The rest zero.
using UsbDecodeKey = std::array<std::uint8_t, 8>;

// A request the decoding manager knows: its name, its class and the
// decoders of wValue and wIndex (setup bytes in USB order in; value text and
// description out; true on success).
struct CUsbRequestDefinition {
  using FieldDecoder = std::function<bool(const std::uint8_t* setup, std::string& value, std::string& description)>;
  std::string requestName;
  std::string className;
  FieldDecoder decodeValue;
  FieldDecoder decodeIndex;
};

class CUsbRowHost {
 public:
  virtual ~CUsbRowHost() = default;

  // The item the last search matched, its matched byte offset and length.
  virtual LevelItemId GetMatchItem() { return kNoItem; }
  virtual int GetMatchStart() { return -1; }
  virtual int GetMatchLength() { return -1; }
  // Marks an item as a search match.
  virtual void SetMatchFlag(LevelItemId item) {}

  // Appends the decoding entries of a device request (request type 0-3 from
  // bmRequestType bits 5-6) or of an endpoint's data (token: the PID byte as
  // stored, 135 OUT or 150 IN).
  virtual void AppendRequestDecodeMenu(QMenu& menu, int requestType, const UsbDecodeKey& key) {}
  virtual void AppendEndpointDecodeMenu(QMenu& menu, int token, const UsbDecodeKey& key) {}
  // The definition of a request (setup bytes in USB order, the device address
  // and the channel flag); null when the request is not known.
  virtual const CUsbRequestDefinition* FindRequestDefinition(const std::uint8_t* setup, int address, int flag) {
    return nullptr;
  }
  // The decoder associations of the view's document (which decoder the
  // rows run for an endpoint or a request recipient); null without.
  virtual const CDecoderAssociationSet* GetDecoderAssociations() { return nullptr; }
  // The document the rows' decoding scripts work for (closing it halts
  // them); null without.
  virtual const void* GetScriptOwner() { return nullptr; }
};

// The USB view of a row, null when the row's view is no USB one.
CUsbRowHost* UsbRowHostOf(CTraceLine* row);
