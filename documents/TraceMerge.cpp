/*
 * Proposes file names for merging two channel traces and runs the merge with its checks and
 * messages. The checks go from cheap to costly: name and first bytes of each file, then the
 * document's own comparison, then opening both files, and last the program family. The first
 * failure shows one message and ends the merge with 0. Only when all have passed does the first
 * file's document write the merged file. The text functions only build strings, so they can be
 * used without showing anything.
 */
#include "documents/TraceMerge.h"

#include <cctype>
#include <memory>

#include "documents/CUsbTraceFile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/UsbPacketRecord.h"

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) !=
        std::tolower(static_cast<unsigned char>(end[i])))
      return false;
  return true;
}

void Say(const std::string& text) { platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING); }

}  // namespace

std::string MergeFileRefusalText(const std::string& path, bool second) {
  // The ending is tested before the disk is touched, so a wrong name is refused whether or not the
  // file exists.
  if (!EndsWithNoCase(path, ".usb"))
    return platform::StrFormat("File Not Found.\n\n\nFile:\n\n     %s\n\nis not a .usb file. \nCannot Merge.", path.c_str());
  std::string head;
  if (!ReadFileStart(path, head))
    return platform::StrFormat("File Not Found.\n\n\nFile:\n\n     %s\n\ncannot be found. \nCannot Merge.", path.c_str());
  // The magic may stand anywhere in the bytes read, not just at their start.
  if (head.find(TraceFileHeader::kMagicText) == std::string::npos) {
    return platform::StrFormat(second ? "Old File Format\n\n\nFile:\n\n     %s\n\n is not an Quorbel trace file.\nThis trace "
                                        "file was recorded using \nan earlier version of Varnel analyzer. \nCannot Merge."
                                      : "Old File Format.\n\n\nFile:\n\n     %s\n\n is not an Quorbel trace file.\nThis trace "
                                        "file was recorded using \nan earlier version of Varnel analyzer. \nCannot Merge.",
                               path.c_str());
  }
  return {};
}

namespace {

// The checks of one file before the documents are made.
bool CheckFile(const std::string& path, bool second) {
  const std::string refusal = MergeFileRefusalText(path, second);
  if (refusal.empty()) return true;
  Say(refusal);
  return false;
}

}  // namespace

MergeNames ProposeMergeNames(const std::string& first) {
  MergeNames names;
  // Cuts an ending of the given number of characters off the name; the callers pass the length of
  // the ending they have just matched, such as 12 for "_classic.usb".
  auto stem = [&first](std::size_t ending) { return first.substr(0, first.size() - ending); };
  // The longer endings come before plain ".usb", which would match them all. For example
  // "run_0.usb" proposes "run_1.usb" and "run_merged.usb", while "run.usb" proposes
  // "run_classic.usb". Endings match in any case, but the proposed ones are written in lower case.
  if (EndsWithNoCase(first, "_classic.usb")) {
    names.partner = stem(12) + ".usb";
    names.merged = stem(12) + "_merged.usb";
    names.swap = true;
  } else if (EndsWithNoCase(first, "_0.usb")) {
    names.partner = stem(6) + "_1.usb";
    names.merged = stem(6) + "_merged.usb";
  } else if (EndsWithNoCase(first, "_1.usb")) {
    names.partner = stem(6) + "_0.usb";
    names.merged = stem(6) + "_merged.usb";
    names.swap = true;
  } else if (EndsWithNoCase(first, ".usb")) {
    names.partner = stem(4) + "_classic.usb";
    names.merged = stem(4) + "_merged.usb";
  } else {
    names.merged = first;
  }
  return names;
}

std::string MergeRefusalText(int answer, const std::string& first, const std::string& second) {
  switch (answer) {
    case 2: return "Old Format Quorbel Files.\n\n\nSorry!\nMerge can not be done on files created prior to release 1.3";
    case 3:
    case 4:
      // In the paired answers the lower number blames the first file and the higher one the
      // second: 3 and 4 here, 7 and 8, 9 and 10 below.
      return platform::StrFormat("File Open Failed.\n\n\nUnable to open file\n\n     %s\n\nCannot Merge.",
                                 (answer == 3 ? first : second).c_str());
    case 5: return "Unmergable Files.\n\n\nThe 2 files appear to be \nfrom the same channel.\nCannot Merge.";
    case 6: return "Unmergable Files.\n\n\nThe 2 files were not recorded simultaneously. \nCannot Merge.";
    case 7:
    case 8:
      return platform::StrFormat("No packets to Merge.\n\n\nFile \n\n     %s\n\n contains no packets. Cannot Merge.",
                                 (answer == 7 ? first : second).c_str());
    case 9:
      return platform::StrFormat(
          "Can't Merge Twice.\n\n\nFile \n\n     %s\n\n already contains 2 channels. Cannot Merge.", first.c_str());
    case 10:
      return platform::StrFormat(
          "Can't Merge Twice.\n\n\nFile \n\n     %s\n\n already contains 2 channelss. Cannot Merge.", second.c_str());
    default: return "Unmergable Files.\n\n\nFiles are not compatible. \nCannot Merge.";
  }
}

int MergeTraceFiles(const std::string& first, const std::string& second, const std::string& merged, int productType) {
  // The second file is looked at only when the first has passed, so the user sees one refusal at a
  // time.
  if (!CheckFile(first, false) || !CheckFile(second, true)) return 0;
  auto a = std::make_unique<CUsbTraceFile>();
  // The comparison works from the two paths, before either document has been opened.
  const int answer = a->CompareForMerge(first, second);
  if (answer != 1) {
    Say(MergeRefusalText(answer, first, second));
    return 0;
  }
  auto b = std::make_unique<CUsbTraceFile>();
  bool read = false;
  {
    // The documents' own messages would repeat what the merge says.
    read = a->OnOpenDocument(first);
    // The second document is opened only after the first was read.
    if (read) read = b->OnOpenDocument(second);
  }
  if (!read) {
    Say(platform::StrFormat("File Read Failed.\n\n\nUnable to open or read file.\n\n     %s\n\nCannot Merge.",
                            (a->GetHeader() ? second : first).c_str()));
    return 0;
  }
  // The header keeps the unit's product code; its family is the program's type.
  const int family = UsbHardwareFamilyOf(a->GetHeader()->GetProductType());
  if (family != productType) {
    const char* program = family == 2 ? "USBVantix.exe" : "Quorbel.exe";
    Say(platform::StrFormat("Cannot Merge.\n\n\nFiles to be merged must have originated with the current "
                            "application.\n\nThe files selected were created by %s.\n\nTo merge them, please quit this "
                            "application and run %s.",
                            program, program));
    return 0;
  }
  // The second document lives until the call returns. MergeWith's result is passed on as it is, so
  // a 0 can come from here as well as from a refusal above.
  return a->MergeWith(merged, *b);
}
