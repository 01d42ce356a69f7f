/*
 * Picks the document whose levels are to be judged and hands the level mask to the application for
 * the decision.
 */
#include "app/AppDisplayOptionsServices.h"

#include "app/CAnalyzerApp.h"
#include "app/CMainFrame.h"

AppDisplayOptionsServices::AppDisplayOptionsServices(CAnalyzerApp& app) : app_(app) {}

std::uint32_t AppDisplayOptionsServices::CheckLevelSet(std::uint32_t levels, const platform::Document* document) const {
  const platform::Document* checked = document;
  if (checked == nullptr) {
    CMainFrame* frame = app_.GetMainFrame();
    checked = frame != nullptr ? frame->GetActiveAnalyzerDoc() : nullptr;
  }
  // With no document to judge by, the set goes back unchanged.
  if (checked == nullptr) return levels;
  return app_.AdmitViewLevels(LevelMask(levels), const_cast<platform::Document*>(checked)).Bits();
}
