// The dialogs of a graph frame: the area set-up chain (2014 edits the
// graphs an area holds; 2016 adds New, Delete and Restore defaults for one
// kind of series; 2010 adds the "Type:" list of the frame's kinds) and the
// view options (2012: the fonts and colours every area of the frame
// shares). Also the small colour button and font chooser they use.
// User-interface thread.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphs/CBUGraph.h"
#include "graphs/CBUGraphManager.h"
#include "graphs/draw/GraphDraw.h"
#include "platform/ui/Dialog.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QListWidget;
class QSpinBox;

// A button that shows its colour; a click offers the colour dialog
// ("Other...").
class GraphColorButton : public QPushButton {
 public:
  explicit GraphColorButton(QWidget* parent = nullptr);
  void SetColor(COLORREF colour);
  COLORREF GetColor() const { return colour_; }
  std::function<void()> onChanged;

 private:
  COLORREF colour_ = 0;
};

// Face, size (points), bold and italic of a font.
class GraphFontChooser : public QWidget {
 public:
  GraphFontChooser(const std::string& caption, QWidget* parent = nullptr);
  void SetFont(const platform::FontDesc& font);
  platform::FontDesc GetFont() const;

 private:
  QFontComboBox* face_;
  QSpinBox* size_;
  QCheckBox* bold_;
  QCheckBox* italic_;
  platform::FontDesc font_;
};

// The styles of the "Appearance:" list in its order, with their mask bits.
struct GraphStyleName {
  std::uint32_t mask;
  int code;
  const char* name;
};
const std::vector<GraphStyleName>& GraphStyleNames();

// One row of the set-up dialogs.
struct GraphEntry {
  enum State { kNew = 0, kDeleted = 1, kChanged = 2, kUnchanged = 3 };
  int state = kUnchanged;
  CBUGraph* graph = nullptr;
  std::string name;
  COLORREF colour = 0;
  int shown = 1;
  int style = 0;
  int secondary = 1;
  std::unique_ptr<CBUGraphBuilder> builder;
};

using GraphOwnerList = std::vector<std::unique_ptr<CBUGraph>>;

class CBUGraphAreaSetupNoBuildersDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kList = 2751, kType = 2753, kTitle = 2754, kNew = 2755, kDelete = 2756,
                                 kPagePlaceholder = 2757, kPageGroup = 2758, kColor = 2761, kRestore = 2763,
                                 kAppearance = 2767, kApply = 12321;
  // graphs: the area's list (a new area: an empty list the dialog fills);
  // receiver: told after each successful OK or Apply.
  CBUGraphAreaSetupNoBuildersDlg(GraphOwnerList& graphs, int templateId, std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver,
                                 QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;

  GraphOwnerList& Graphs() { return *graphs_; }
  int AreaTemplateId() const { return templateId_; }
  // The area that now owns the graphs (the frame's first Apply of a new
  // area): later Apply results go to its list and receiver.
  void Rebind(GraphOwnerList& graphs, std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver);
  bool IsModified() const { return modified_; }
  const std::vector<std::unique_ptr<GraphEntry>>& Entries() const { return entries_; }
  QListWidget* List() const { return list_; }
  // The user's actions, as their controls do them.
  void SelectRow(int row);
  void CheckRow(int row, bool checked);
  void SetTitleText(const std::string& text);
  void SelectStyle(int code);
  void ChooseColor(COLORREF colour);
  void PressApply();

  virtual void EnableEditing(bool on);
  virtual void SaveEntry();
  virtual void ShowEntry();
  virtual bool Apply();

 protected:
  CBUGraphAreaSetupNoBuildersDlg(platform::DialogTemplate t, GraphOwnerList& graphs, int templateId,
                                 std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver, QWidget* parent);
  static platform::DialogTemplate MakeTemplate(std::uint32_t id, int kind);
  void AddRow(GraphEntry& entry);
  void SetModified(bool on);
  void FillAppearance(std::uint32_t mask, int selected);
  virtual void UpdateButtons();
  bool SaveCheck();
  void CopyToGraph(GraphEntry& e);

  GraphOwnerList* graphs_;
  GraphEntry* current_ = nullptr;
  int currentIndex_ = -1;
  std::vector<std::unique_ptr<GraphEntry>> entries_;
  QListWidget* list_ = nullptr;
  GraphColorButton* colorButton_ = nullptr;
  bool modified_ = false;
  std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver_;
  int templateId_;
  bool filling_ = false;
};

class CBUGraphAreaSetupOneBuilderDlg : public CBUGraphAreaSetupNoBuildersDlg {
 public:
  CBUGraphAreaSetupOneBuilderDlg(GraphOwnerList& graphs, CBUGraphManager* manager, const CBUGraphBuilder* defaultBuilder,
                                 int templateId, std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver,
                                 QWidget* parent = nullptr);
  bool OnInitDialog() override;
  bool Apply() override;
  // The builder's settings page goes with the entry: shown from its
  // builder, and written back into it when the entry is saved.
  void SaveEntry() override;
  void ShowEntry() override;
  void PressNew();
  void PressDelete();
  void PressRestoreDefaults();
  // The settings page shown (null when the current builder has none).
  CGraphBuilderPage* BuilderPage() const { return page_.get(); }

 protected:
  CBUGraphAreaSetupOneBuilderDlg(platform::DialogTemplate t, GraphOwnerList& graphs, CBUGraphManager* manager,
                                 const CBUGraphBuilder* defaultBuilder, int templateId,
                                 std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver, QWidget* parent);
  void UpdateButtons() override;
  virtual void RefreshTypes() {}
  // The builders whose pages the dialog makes room for: the area's graphs'.
  virtual std::vector<const CBUGraphBuilder*> PageBuilders() const;
  // Makes the page's place as large as the largest page of PageBuilders.
  void FitBuilderPages();
  void ShowBuilderPage();
  // A page told of a change: the entry's builder changes with Apply.
  void OnPageChanged();
  std::int64_t Capacity(const CBUGraphBuilder& builder) const;
  CBUGraphManager* manager_;
  const CBUGraphBuilder* defaultBuilder_;
  std::unique_ptr<CGraphBuilderPage> page_;
  bool loadingPage_ = false;
};

class CBUGraphAreaSetupMulBuildersDlg : public CBUGraphAreaSetupOneBuilderDlg {
 public:
  CBUGraphAreaSetupMulBuildersDlg(GraphOwnerList& graphs, const std::vector<std::unique_ptr<CBUGraphBuilder>>& builders,
                                  CBUGraphManager* manager, int templateId,
                                  std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver,
                                  QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void ShowEntry() override;
  // The "Type:" list's texts.
  std::vector<std::string> TypeNames() const;
  void SelectType(const std::string& name);

 protected:
  void RefreshTypes() override;
  // The kinds of series the "Type:" list offers.
  std::vector<const CBUGraphBuilder*> PageBuilders() const override;
  const std::vector<std::unique_ptr<CBUGraphBuilder>>& builders_;
  QComboBox* types_ = nullptr;
};

// View options (2012): fonts and colours shared by the frame's areas.
class CBUViewOptionsDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kTitleFont = 2764, kAxisFont = 2765, kTitleColor = 2766, kAxisColor = 2767,
                                 kBackgroundColor = 2768, kGridColor = 2769;
  explicit CBUViewOptionsDlg(GraphViewLook& look, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  GraphFontChooser* TitleFont() const { return titleFont_; }
  GraphFontChooser* AxisFont() const { return axisFont_; }
  GraphColorButton* ColorButton(std::uint32_t id) const;

 private:
  GraphViewLook& look_;
  GraphFontChooser* titleFont_ = nullptr;
  GraphFontChooser* axisFont_ = nullptr;
};
