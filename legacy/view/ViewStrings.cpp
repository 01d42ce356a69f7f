/*
 * Maps numeric ids to the fixed texts of the view, from a table built at the first call and
 * constant afterwards. Some texts are printf patterns, so a caller must pass arguments that match
 * in number, order and type: 4233 takes three integers.
 */
#include "legacy/view/ViewStrings.h"

#include <unordered_map>

namespace legacy {

const std::string& LoadViewString(unsigned id) {
  // Ids 2514 to 2542 run parallel to the 29 field colours, with the caption of colour n at 2514 +
  // n: colour 28 has 2542, "Invalid Data". Ids must be unique, since the map keeps one entry per
  // id and drops another without an error.
  static const std::unordered_map<unsigned, std::string> kTable = {
      {200, ""}, {255, "Idle"}, {256, "Timestamp"}, {267, "Bad packet"}, {283, ""},
      {900, "Transaction"}, {901, "Transfer"}, {903, "D"}, {904, "T"}, {906, "bRequest"}, {907, "wValue"},
      {908, "wIndex"}, {909, "wLength"}, {917, "R"}, {951, "Control"}, {952, "ISO"}, {953, "Bulk"},
      {954, "Interrupt"}, {955, "Descriptors"}, {956, "Bytes Transferred"},
      {1102, "Standard"}, {1103, "Class"}, {1104, "Vendor"}, {1105, "Reserved"},
      {1106, "Device"}, {1107, "Interface"}, {1108, "Endpoint"}, {1109, "Other"},
      {2514, "DATA1"}, {2515, "DATA0"}, {2516, "SETUP"}, {2517, "SOF"}, {2518, "IN"}, {2519, "OUT"},
      {2520, "NAK"}, {2521, "ACK"}, {2522, "PRE"}, {2523, "STALL"}, {2524, "CRC5"}, {2525, "CRC16"},
      {2526, "ADDR"}, {2527, "ENDP"}, {2528, "Sync"}, {2529, "EOP"}, {2530, "Frame #"}, {2531, "DATA"},
      {2532, "Packet #"}, {2533, "Packet #"}, {2534, "Reset"}, {2535, "Suspend"}, {2536, "Resume"},
      {2537, "SE1"}, {2538, "Low"}, {2539, "Full"}, {2540, "Idle"}, {2541, "External"}, {2542, "Invalid Data"},
      {2545, "L"}, {2546, "F"}, {2547, "!"}, {2548, "?"},
      {2550, "End of File"}, {2551, "Recording Channel"}, {2552, "Wrap point for repeated generation"},
      {2600, "OUT token: host to device"}, {2601, "ACK handshake: data received"},
      {2602, "DATA0 data packet"}, {2603, "SOF token: start of frame"}, {2604, "IN token: device to host"},
      {2605, "NAK handshake: not ready"}, {2606, "DATA1 data packet"}, {2607, "PRE token: low-speed preamble"},
      {2608, "SETUP token: device request follows"}, {2609, "STALL handshake: endpoint halted"}, {2610, "Unknown packet identifier"},
      {2613, "Bad CRC, packet data not reliable"}, {2614, "Illegal packet length (%d), packet data not reliable"},
      {2700, "T"},
      {4110, "0x%03X:  "}, {4111, " %04i:  "},
      {4229, "%05X:%03X %04X"}, {4230, "%01id %02i:%02i:%02i.%03i %05i"}, {4231, "%02i:%02i:%02i.%03i %05i"},
      {4232, "%02i:%02i.%03i %05i"}, {4233, "%02i.%03i %05i"},
  };
  // Static because the function returns a reference, which must stay valid after the call when the
  // id is unknown.
  static const std::string kEmpty;
  const auto it = kTable.find(id);
  return it == kTable.end() ? kEmpty : it->second;
}

}  // namespace legacy
