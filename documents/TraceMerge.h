// The merge of two channel traces of one recording chosen by the user:
// the partner and merged names proposed for a first file, and the checks
// and messages of the merge itself before the document's MergeWith writes
// the merged file. User-interface thread.
#pragma once

#include <string>

struct MergeNames {
  std::string partner;  // proposed second file
  std::string merged;   // the merged file
  bool swap = false;    // the first file is channel 1: the two change places
};

// The names for a first file ending in ".usb" (any other name proposes
// nothing and keeps its name for the merged file).
MergeNames ProposeMergeNames(const std::string& first);

// Why one file of a merge cannot be merged before any document is made:
// its name does not end in ".usb", its beginning cannot be read, or it is
// no trace file of this program. Empty when it may be merged.
std::string MergeFileRefusalText(const std::string& path, bool second);

// The program's words for an answer of CompareForMerge other than 1 (they
// can be merged): why the two files cannot be.
std::string MergeRefusalText(int answer, const std::string& first, const std::string& second);

// Checks both files, then merges them into merged with the first file's
// document; every refusal is shown in the program's words. productType is
// the running application's. Nonzero on success.
int MergeTraceFiles(const std::string& first, const std::string& second, const std::string& merged, int productType);
