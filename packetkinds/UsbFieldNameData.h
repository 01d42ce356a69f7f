// The field names of the USB cell kinds 2000 to 2077, from which the
// application builds its field-name table. Constant data: any thread.
#pragma once

#include "packetkinds/CFieldNameTable.h"

constexpr int kUsbFieldNameCount = 78;
extern const FieldNameEntry UsbFieldNameData[kUsbFieldNameCount];

// A field-name table over UsbFieldNameData, built on first use.
const CFieldNameTable& UsbFieldNameTable();
