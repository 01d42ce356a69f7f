#include "search/CComplexSearchableThing.h"
#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CNoPacketsSearchableThing.h"
#include "search/CProtocolSearchableThing.h"
#include "search/CSearchOptions.h"
#include "search/CScriptFieldSearch.h"
#include "search/CSearchTwoPacketsInARow.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"

namespace {

// Naming every class record here links the files that define (and register)
// them, even when nothing else in a program refers to a class that is only
// ever created from a stored name.
const platform::SerialClass* const kSearchClasses[] = {
    &CSearchOptions::kSerialClass,
    &CSearchMethod::kSerialClass,
    &CSearchableThing::kSerialClass,
    &CPacketSearchableThing::kSerialClass,
    &CTraSearchableThing::kSerialClass,
    &CNoPacketSearchMethod::kSerialClass,
    &CNoPacketsSearchableThing::kSerialClass,
    &CProtocolSearchableThing::kSerialClass,
    &CPacketComplexSearchableThing::kSerialClass,
    &CTraComplexSearchableThing::kSerialClass,
    &CSearchTwoPacketsInARow::kSerialClass,
    &CMMBYTE::kSerialClass,
    &CMethodListCMM_BYTE::kSerialClass,
    &CUsbDatalenSearchMethod::kSerialClass,
    &CUsbTra0AckSearchableThing::kSerialClass,
    &CSearchableThing_Script::kSerialClass,
};

}  // namespace

void InitSearchOptionsClass() {
  for (const platform::SerialClass* cls : kSearchClasses) {
    const void* volatile keep = cls;
    (void)keep;
  }
}
