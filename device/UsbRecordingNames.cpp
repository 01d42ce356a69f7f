/*
 * Derives the file names of a USB recording from one base path by string work alone, without
 * touching the disk. The public functions share one rule for where the extension starts.
 */
#include "device/UsbRecordingNames.h"

#include "platform/core/Text.h"

namespace usbrec {
namespace {

// The position of the extension's ".", or npos.
std::size_t ExtensionDot(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: in "/a.b/trace" the dot is at 2 and the slash
  // at 4, so the name has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

}  // namespace

std::string CutAtExtension(const std::string& path) {
  const std::size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string FirstChannelName(const std::string& path, int productType) {
  return CutAtExtension(path) + (productType == 2 ? "_0.usb" : ".usb");
}

std::string SecondChannelName(const std::string& path, int productType) {
  return CutAtExtension(path) + (productType == 2 ? "_1.usb" : "_classic.usb");
}

std::string MergedName(const std::string& path, int productType) {
  // On type 2, "/rec/run" becomes "/rec/YourTrace_merged.usb", dropping "run", while
  // "/rec/run.usb" becomes "/rec/run_merged.usb".
  if (productType == 2 && ExtensionDot(path) == std::string::npos) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + "YourTrace_merged.usb";
  }
  return CutAtExtension(path) + "_merged.usb";
}

std::string ChannelTraceName(const std::string& path, int channel) {
  const std::size_t dot = ExtensionDot(path);
  const std::string mark = platform::StrFormat("_%d", channel);
  // Channel 1 turns "run.usb" into "run_1.usb", keeping whatever extension the path had.
  if (dot == std::string::npos) return path + mark;
  return path.substr(0, dot) + mark + path.substr(dot);
}

}  // namespace usbrec
