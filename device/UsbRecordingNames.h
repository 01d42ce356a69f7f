// The names of the trace files a USB recording writes, made from the base
// path of the recording options. Only the last path component is looked at
// for its extension. Any thread.
#pragma once

#include <string>

namespace usbrec {

// The path cut at the "." of its last component (the whole path without
// one).
std::string CutAtExtension(const std::string& path);
// The first channel's file: "_0.usb" on product type 2, else ".usb".
std::string FirstChannelName(const std::string& path, int productType);
// The second channel's file: "_1.usb" on product type 2, else
// "_classic.usb".
std::string SecondChannelName(const std::string& path, int productType);
// The merged trace: "_merged.usb"; on product type 2 a name without an
// extension gives "YourTrace_merged.usb" in the same folder.
std::string MergedName(const std::string& path, int productType);
// The trace of one channel of a two-channel recording: "_" and the channel
// put before the extension.
std::string ChannelTraceName(const std::string& path, int channel);

}  // namespace usbrec
