// The sheet on which a search or hide definition is edited: "User-Defined
// Find" (a copy of the global definition) and "User-Defined Hide" (the
// display options' hide definition). The General page says how event groups
// combine and where a search goes; the Events page holds the nine (or eight)
// event groups of USB traffic. The definition is written on OK only; the
// pattern buttons change lists and the global pattern state at once.
// User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "legacy/CSearchOptions.h"
#include "platform/ui/PropertySheet.h"

namespace legacy {

class CGroupCheckListBox;
class CScrutanelDoc;
class CScrutanelView;

class CSearchGeneralPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kHowGroup = 1251, kUnion = 1252, kIntersection = 1253, kExclusion = 1254,
                                 kDirectionGroup = 1256, kForward = 1257, kBackward = 1258,
                                 kOriginGroup = 1259, kTopOfScreen = 1260, kLastMatch = 1261, kStartOfFile = 1262,
                                 kEndOfFile = 1263, kFindAll = 1264, kSearchInHidden = 1265;

  CSearchGeneralPage(CSearchOptions* search, CScrutanelDoc* doc, CScrutanelView* view);
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override { return true; }
  void Apply();  // the sheet's OK step

  int textMode = 0;    // 0 find texts, 1 hide texts
  int hideMode = 0;    // 1 hides the direction, origin and Find All controls
  bool findAll = false;
  bool viewShowsFindAll = false;  // the view shows Find All results already
  // The bitmap the combination picture shows: 197 intersection, 198 union,
  // 199 intersection with exclusion, 200 union with exclusion (in controls
  // 1240, 1241, 1243 and 1244).
  int PictureBitmap() const { return picture_; }
  static std::uint32_t PictureControl(int bitmap) {
    static constexpr std::uint32_t kIds[4] = {1240, 1241, 1243, 1244};
    return bitmap >= 197 && bitmap <= 200 ? kIds[bitmap - 197] : 0;
  }

 private:
  void UpdatePicture();
  void OnDirection(bool forward);
  void OnFindAll();
  CSearchOptions* search_;
  CScrutanelDoc* doc_;
  CScrutanelView* view_;
  int picture_ = 198;
  bool started_ = false;
};

class CSearchUsbOptionsPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kGroupList = 1090, kPidList = 4360, kTokenList = 4361, kLengthList = 4362,
                                 kTokenBox = 4417, kIn = 4380, kOut = 4381, kSetup = 4382, kAssign = 4383,
                                 kTokenHeader = 4384, kFrameNumber = 4390, kFrameEmpty = 4391,
                                 kFrameNonEmpty = 4392, kFrameField = 4494, kEof1 = 4445, kEof2 = 4446,
                                 kEof1Label = 4447, kEof2Label = 4448, kDefinePattern = 4470,
                                 kDefineRequest = 4471, kDefineSignal = 4472, kSignalCurrent = 4473,
                                 kSignalText = 4432, kUncheckAll = 4475, kFirstBusBox = 4370, kFirstErrorBox = 4450,
                                 kFirstLabel = 4400;
  // Bus condition boxes in order: USB Reset, Suspend, Resume, SE1, SE0, Low
  // Speed, Full Speed.
  static constexpr int kBusBoxes = 7;

  CSearchUsbOptionsPage(CSearchOptions* search, CScrutanelDoc* doc, CScrutanelView* view);
  bool OnInitDialog() override;
  bool OnKillActive() override { return true; }
  void Apply();  // the sheet's OK step

  int GroupCount() const { return groupCount_; }
  CGroupCheckListBox* Groups() const { return groups_; }
  // Shows only group g's controls, then lets every check mark follow its
  // group's content (a selection change or double click in the list).
  void SelectGroup(int g);
  bool HasContent(int g) const;
  // The pattern buttons' editors, replaceable by tests: true for OK.
  std::function<bool(std::array<std::uint8_t, 8>& mask, std::array<std::uint8_t, 8>& value)> runRequestEditor;
  std::function<bool(std::vector<std::uint8_t>& pattern)> runPatternEditor;
  std::function<bool(std::uint8_t& mask, std::uint8_t& value, std::string& text)> runSignalEditor;
  void OnAssign();
  void OnDefineRequest();
  void OnDefinePattern();
  void OnDefineSignal();

 private:
  void ClearGroup(int g);
  void FollowContent(int g);
  void FollowAll();
  void OnUncheckAll();
  std::string TokenRowText(int data) const;
  CSearchOptions* search_;
  CScrutanelDoc* doc_;
  CScrutanelView* view_;
  CGroupCheckListBox* groups_ = nullptr;
  int groupCount_ = 9;
  std::vector<std::vector<std::uint32_t>> groupControls_;
  int eof1AtStart_ = 32, eof2AtStart_ = 10;
  bool started_ = false;
  bool quiet_ = false;
};

class CSearchSheet : public platform::PropertySheet {
  Q_OBJECT

 public:
  CSearchSheet(const std::string& caption, QWidget* parent, CScrutanelView* view, CSearchOptions* search,
               CScrutanelDoc* doc = nullptr);
  ~CSearchSheet() override;
  bool OnInitDialog() override;
  void OnOK() override;
  // Puts OK and Cancel either side of the centre.
  void PlaceButtons();
  CSearchGeneralPage general;
  CSearchUsbOptionsPage events;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The IEEE 1394 event groups' page: creatable, placed in no sheet; its
// groups behave like the USB page's, its pattern buttons do nothing and it
// writes nothing into a definition.
class CSearchOptionsPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 187;
  static constexpr std::uint32_t kGroupList = 2014;
  CSearchOptionsPage();
  bool OnInitDialog() override;
  void SelectGroup(int g);
  CGroupCheckListBox* Groups() const { return groups_; }

 private:
  CGroupCheckListBox* groups_ = nullptr;
  std::vector<std::vector<std::uint32_t>> groupControls_;
};

}  // namespace legacy
