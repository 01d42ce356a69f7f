/*
 * Sizes two of a record's trailing sections from its payload length and speed, and maps product
 * types to hardware families and those to input counts, all in stateless integer arithmetic.
 */
#include "trace/UsbPacketRecord.h"

namespace {
int CeilDiv(int a, int b) { return a <= 0 ? 0 : (a + b - 1) / b; }
int DataBytes(int payloadLength, int speedKind) {
  return speedKind == UsbRecord::kHighSpeed ? payloadLength - 1 : payloadLength;
}
}  // namespace

int UsbFlagBlockLength(int payloadLength, int speedKind) {
  // Four data bytes share one flag byte: 9 high-speed bytes leave 8 of data, so 2.
  return CeilDiv(DataBytes(payloadLength, speedKind), 4);
}

int UsbExternalInputBlockLengthOfWords(int dataWords, int externalInputCount) {
  if (dataWords <= 0 || externalInputCount < 1 || externalInputCount > 32) return 0;
  // With 2 inputs, 4 words give 8 / 8 + 1 = 2 bytes; with 8 inputs they give 4.
  return dataWords * externalInputCount / 8 + (externalInputCount % 8 != 0 ? 1 : 0);
}

int UsbExternalInputBlockLength(int payloadLength, int speedKind, int origin, int externalInputCount) {
  if (origin == UsbRecord::kOriginOlderProduct) return CeilDiv(payloadLength - 2, 4);
  return UsbExternalInputBlockLengthOfWords(CeilDiv(DataBytes(payloadLength, speedKind), 4), externalInputCount);
}

int UsbExternalInputCountOf(int hardwareFamily) { return hardwareFamily == 1 ? 2 : (hardwareFamily == 2 ? 8 : 0); }

int UsbHardwareFamilyOf(int productType) {
  switch (productType) {
    case 10: return 1;
    case 11:
    case 12: return 2;
    case 13: return 3;
    case 14: return 4;
    default: return 0;
  }
}
