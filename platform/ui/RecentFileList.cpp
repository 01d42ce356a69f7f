/*
 * Holds file paths in order, cut to a settable size, and carries them to and from numbered entries
 * of the user profile. Load reads only as many entries as the current size, so SetSize comes
 * before it.
 */
#include "platform/ui/RecentFileList.h"

#include <algorithm>

#include "platform/core/Profile.h"

namespace platform {

namespace {
const char kSection[] = "Recent File List";
}

void RecentFileList::SetSize(int size) {
  size_ = std::clamp(size, 0, kMaxSize);
  if (static_cast<int>(files_.size()) > size_) files_.resize(size_);
}

void RecentFileList::Add(const std::string& path) {
  if (path.empty() || size_ == 0) return;
  files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
  files_.insert(files_.begin(), path);
  if (static_cast<int>(files_.size()) > size_) files_.resize(size_);
}

void RecentFileList::Remove(int index) {
  if (index >= 0 && index < static_cast<int>(files_.size())) files_.erase(files_.begin() + index);
}

void RecentFileList::Load() {
  files_.clear();
  Profile& profile = Profile::User();
  for (int i = 1; i <= size_; ++i) {
    // An empty entry is skipped and later ones move up.
    const std::string path = profile.GetString(kSection, "File" + std::to_string(i));
    if (!path.empty()) files_.push_back(path);
  }
}

void RecentFileList::Save() const {
  Profile& profile = Profile::User();
  // Without this, a list shortened from four paths to two would leave File3 and File4 for the next
  // Load.
  profile.RemoveSection(kSection);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    profile.WriteString(kSection, "File" + std::to_string(i + 1), files_[i]);
  }
}

}  // namespace platform
