// The Save As dialog of generator documents: the file chooser titled
// "Save As..." with the check box "Save all included files", whose state is
// kept in the user profile ("GenSaveAs" / "SaveIncludedFiles", on by
// default). User-interface thread.
#pragma once

#include <string>

class CUsbGenDocument;

class CGenSaveAsDialog {
 public:
  static constexpr int kTemplateId = 1058;
  static constexpr int kSaveIncludedFilesId = 3045;

  CGenSaveAsDialog(std::string defaultExtension, std::string fileName, std::string filter);

  // Shows the chooser; false when cancelled. The chosen path in `path`.
  bool DoModal(std::string& path);
  // The check box's state when the name was accepted; written back to the
  // profile.
  bool GetSaveIncludedFiles(int* flag);

 private:
  std::string defaultExtension_;
  std::string fileName_;
  std::string filter_;
  int saveIncluded_ = 1;
};

// The generator document's Save As: the dialog with the filter of the
// document's template ("Varnel USB Generator Files (*.utg)", ".utg" without
// one), then the save of the script (with its included files when the box
// is ticked). False when cancelled or the save failed. Both Save As and the
// Save of an untitled script come here.
bool RunGeneratorSaveAs(CUsbGenDocument& document);
