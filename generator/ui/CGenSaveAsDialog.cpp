/*
 * Asks where a generator script is to be saved and hands the answer to the document.
 * RunGeneratorSaveAs prepares the filter, extension and suggested name, runs the dialog, then
 * fetches the check box state. That fetch is also what stores the state in the profile, so a
 * cancelled dialog leaves the stored value alone. DoModal has to come first, because it records
 * the state that GetSaveIncludedFiles returns.
 */
#include "generator/ui/CGenSaveAsDialog.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "generator/CUsbGenDocument.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DocTemplate.h"

namespace {
constexpr char kSection[] = "GenSaveAs";
constexpr char kKey[] = "SaveIncludedFiles";
}  // namespace

CGenSaveAsDialog::CGenSaveAsDialog(std::string defaultExtension, std::string fileName, std::string filter)
    : defaultExtension_(std::move(defaultExtension)), fileName_(std::move(fileName)), filter_(std::move(filter)) {}

bool CGenSaveAsDialog::DoModal(std::string& path) {
  platform::FileDialogRequest request;
  request.open = false;
  request.title = "Save As...";
  request.overwritePrompt = true;
  request.pathMustExist = true;
  request.fileName = fileName_;
  request.defaultExtension = defaultExtension_;
  request.filter = filter_;
  request.checkBoxText = "Save all included files";
  request.checkBoxState = platform::Profile::User().GetInt(kSection, kKey, 1);
  request.templateId = kTemplateId;
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return false;
  // The dialog's final check box state is read back from the request; any value other than 0
  // counts as ticked.
  saveIncluded_ = request.checkBoxState != 0 ? 1 : 0;
  path = chosen.front();
  return true;
}

bool CGenSaveAsDialog::GetSaveIncludedFiles(int* flag) {
  *flag = saveIncluded_;
  platform::Profile::User().WriteInt(kSection, kKey, saveIncluded_);
  return true;
}

bool RunGeneratorSaveAs(CUsbGenDocument& document) {
  std::string filterName = "Varnel USB Generator Files (*.utg)", extension = ".utg";
  if (auto* docTemplate = dynamic_cast<platform::DocTemplate*>(document.Host())) {
    docTemplate->GetDocString(filterName, platform::DocTemplate::filterName);
    docTemplate->GetDocString(extension, platform::DocTemplate::filterExt);
  }
  const std::string filter = filterName + "|*" + extension + "||";
  // The filter needs the extension with its dot and the default extension goes without: ".utg"
  // gives "|*.utg||" above and "utg" here.
  const std::string defaultExtension = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
  const std::string current = document.ScriptPath().empty()
                                  ? document.GetTitle()
                                  : std::filesystem::path(document.ScriptPath()).filename().string();
  CGenSaveAsDialog dialog(defaultExtension, current, filter);
  std::string path;
  if (!dialog.DoModal(path)) return false;
  int withIncludes = 0;
  dialog.GetSaveIncludedFiles(&withIncludes);
  return document.SaveScriptAs(path, withIncludes != 0);
}
