// The recent-file list of the program, kept in the profile section
// "Recent File List" as "File1", "File2", ... User-interface thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

class RecentFileList {
 public:
  // The most files the list holds: the File menu has sixteen command ids
  // for them. A size asked beyond is this many.
  static constexpr int kMaxSize = 16;
  explicit RecentFileList(int size = 4) { SetSize(size); }
  int Size() const { return size_; }
  // Changes the size, 0 to kMaxSize (dropping entries past it).
  void SetSize(int size);
  // Puts the path first (removing an earlier entry of the same path).
  void Add(const std::string& path);
  void Remove(int index);
  const std::vector<std::string>& Files() const { return files_; }
  void Load();   // from the user profile
  void Save() const;

 private:
  int size_ = 0;
  std::vector<std::string> files_;
};

}  // namespace platform
