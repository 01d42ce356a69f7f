/*
 * Collects the packet numbers of a trace's SETUP transactions from level 1 of the decoded store,
 * narrows them to one packet if asked, and prints the decoded texts of each. The request source
 * supplies the setup bytes and device, from which the decoding manager picks a decoder and makes
 * the texts.
 */
#include "tools/tracetool/RequestCommands.h"

#include <algorithm>
#include <vector>

#include "decoding/CClassDecodingManager.h"
#include "decoding/CDecoderAssociationSet.h"
#include "decoding/CUsbRequestSource.h"
#include "documents/CUsbTraceFile.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTransactionRecord.h"

namespace {
// Drops carriage returns so that the printed texts have plain line feeds.
std::string Lf(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}
}  // namespace

int PrintRequests(const std::string& path, std::int64_t packet, std::ostream& out, std::ostream& err) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  if (!DecodeUsbLevels(*doc, 3)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  CTraPool& store = *doc->GetStore();
  // The SETUP packets of the trace, in order.
  std::vector<std::int64_t> requests;
  const std::uint32_t count = store.GetItemCount(1);
  for (std::uint32_t i = 0; i < count; ++i) {
    const LevelItemId t = MakeItemId(1, i);
    const std::uint8_t* record = store.GetRecordAddress(t);
    if (record == nullptr || !CUsbTransactionView{record}.HasToken(UsbTransaction::kSetupBit)) continue;
    // A request is known by the first packet of its transaction: if that is packets 5 to 7, only 5
    // is accepted as the packet argument.
    requests.push_back(ItemIndex(GetFirstLeafOfItem(store, t)));
  }
  if (packet >= 0) {
    if (std::find(requests.begin(), requests.end(), packet) == requests.end()) {
      err << "Packet " << packet << " is no device request\n";
      return 1;
    }
    requests = {packet};
  }
  CClassDecodingManager manager;
  CUsbRequestSource source(&store, *doc);
  const CDecoderAssociationSet* set = doc->GetDecoderAssociations();
  for (std::int64_t p : requests) {
    std::uint8_t setup[8] = {};
    std::uint8_t channel = 0, address = 0;
    // A request whose setup bytes cannot be had is passed over without a message, and the result
    // stays 0.
    if (!source.GetSetup(p, setup)) continue;
    source.GetDevice(p, channel, address);
    const AssociationEntry key = CClassDecodingManager::RequestKey(channel, address, setup);
    // Bits 5 and 6 of the first setup byte are the USB request type (0 standard, 1 class, 2
    // vendor): 0xA1 gives 1, a class request.
    const int command = manager.DecoderIdForRequest((setup[0] >> 5) & 3, key, set);
    std::string setupText, dataText, title;
    manager.DecodeRequestText(command, source, p, setupText, dataText, title);
    out << "packet=" << p << "\tcommand=" << command << "\t" << title << "\n"
        << Lf(setupText) << "\n"
        << Lf(dataText) << "\n\n";
  }
  return 0;
}
