/*
 * Stores recording options through the platform's archive classes, giving tests a ".rec" file to
 * read. The archive is closed before the file it writes to.
 */
#include "legacy/recopts/tests/RecOptsTestSupport.h"

#include "platform/core/Archive.h"
#include "platform/core/File.h"

namespace recopts_test {

void WriteRecFile(legacy::RecordingOptions& options, const std::string& path) {
  platform::File file(path, platform::File::modeCreate | platform::File::modeWrite);
  platform::FileArchiveStream stream(&file);
  platform::Archive ar(platform::Archive::store, &stream);
  ar.WriteObject(&options);
  ar.Close();
  file.Close();
}

}  // namespace recopts_test
