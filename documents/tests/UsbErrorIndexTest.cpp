#include "documents/CUsbErrorIndex.h"

#include <gtest/gtest.h>

#include <string>

#include "documents/UsbErrorTypes.h"
#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// The stream counts exactly the entries it holds: a row that the decoders
// fill is emptied on reading and filled again before it is stored once more,
// and the stream stored then reads back to its end.
TEST(UsbErrorIndex, TheStreamCountsTheEntriesItHolds) {
  const std::string path = testsupport::ProcessPath("counted.idx");
  CUsbErrorIndex first;
  first.Attach(nullptr);
  first.AddBadTurnaround(MakeItemId(0, 4), false);
  first.AddBadTurnaround(MakeItemId(0, 9), false);
  {
    platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
    first.Write(f);
  }
  CUsbErrorIndex second;
  second.Attach(nullptr);
  {
    platform::File f(path, platform::File::modeRead);
    second.Read(f, f.GetLength());
  }
  EXPECT_EQ(second.GetEntryCount(UsbErrorBit::kBadTurnaround, 0), 0u);
  second.AddBadTurnaround(MakeItemId(0, 9), false);
  second.SetRoleSwapFlag(1);
  {
    platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
    second.Write(f);
  }
  CUsbErrorIndex third;
  third.Attach(nullptr);
  {
    platform::File f(path, platform::File::modeRead);
    third.Read(f, f.GetLength());
    EXPECT_EQ(f.GetPosition(), f.GetLength());
  }
  EXPECT_EQ(third.GetRoleSwapFlag(), 1u);
}

}  // namespace
