// The file names of a recording's channel traces per product type.
#include <gtest/gtest.h>

#include "device/UsbRecordingNames.h"

// Type 2 numbers both channels. Types 1 and 3 keep the given name for the first and add _classic
// for the second. A path without an extension gets .usb, and for type 2 its merged file takes a
// fixed name in the same folder.
TEST(RecordingNames, PerProductType) {
  struct Case {
    const char* path;
    int type;
    const char* first;
    const char* second;
    const char* merged;
  } cases[] = {
      {"/traces/bus.usb", 2, "/traces/bus_0.usb", "/traces/bus_1.usb", "/traces/bus_merged.usb"},
      {"bus.usb", 1, "bus.usb", "bus_classic.usb", "bus_merged.usb"},
      {"/traces/bus", 2, "/traces/bus_0.usb", "/traces/bus_1.usb", "/traces/YourTrace_merged.usb"},
      {"/traces/bus", 1, "/traces/bus.usb", "/traces/bus_classic.usb", "/traces/bus_merged.usb"},
      // A dot in a folder name is no extension.
      {"/my.traces/bus", 2, "/my.traces/bus_0.usb", "/my.traces/bus_1.usb", "/my.traces/YourTrace_merged.usb"},
      {"/my.traces/bus.x.usb", 3, "/my.traces/bus.x.usb", "/my.traces/bus.x_classic.usb",
       "/my.traces/bus.x_merged.usb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(usbrec::FirstChannelName(c.path, c.type), c.first);
    EXPECT_EQ(usbrec::SecondChannelName(c.path, c.type), c.second);
    EXPECT_EQ(usbrec::MergedName(c.path, c.type), c.merged);
  }
  // The index goes in front of the extension. Without one it ends the name and no .usb is added.
  EXPECT_EQ(usbrec::ChannelTraceName("/traces/data.usb", 1), "/traces/data_1.usb");
  EXPECT_EQ(usbrec::ChannelTraceName("/t.d/data", 0), "/t.d/data_0");
}
