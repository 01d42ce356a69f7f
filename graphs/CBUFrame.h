// One set of graph areas, without its window: the registries the areas draw
// from (value types, builder prototypes, area templates), the graph manager
// that computes their samples, the areas in creation order, the form-view
// switch, and the layout stream that stores what the user arranged (in a
// trace's graph-layout block or the profile value "Graphs"). The window
// layer shows and arranges it. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphs/CBUGraph.h"
#include "graphs/CBUGraphBuilder.h"
#include "graphs/CBUGraphManager.h"
#include "graphs/CBUView.h"
#include "graphs/CGraphValueType.h"

class CDisplayOptions;
class CGraphLayoutBlock;
struct StoredLayout;

// An item of the area menu: a template's "New..." item (index: the number
// of templates registered when it was added) or an area's show/hide toggle
// (index: the area's position). The window layer numbers the commands
// (GraphAreaMenuCommand).
struct GraphAreaMenuItem {
  enum Kind { kNewAreaTemplate, kAreaToggle };
  Kind kind = kAreaToggle;
  int index = 0;
  std::string text;
};

class CBUFrame {
 public:
  CBUFrame();
  virtual ~CBUFrame();
  CBUFrame(const CBUFrame&) = delete;
  CBUFrame& operator=(const CBUFrame&) = delete;

  // Registration. On refusal the caller keeps the object.
  bool AddValueType(std::unique_ptr<CGraphValueType>& valueType);
  bool AddGraphBuilder(std::unique_ptr<CBUGraphBuilder>& builder);
  // id 0: the number of areas already present; -1: made from a template.
  CBUView* AddGraphArea(std::unique_ptr<CBUView> area, bool visible, int id);
  void AddAreaTemplate(const CBUView& area);
  // Takes an area made from a template (id -1) out of the frame; null for
  // the others.
  std::unique_ptr<CBUView> RemoveGraphArea(CBUView* area);
  void SetGraphManager(std::unique_ptr<CBUGraphManager> manager) { manager_ = std::move(manager); }
  void SetDisplayOptions(const CDisplayOptions* options) { displayOptions_ = options; }
  void SetFormView(bool exists, bool visible) {
    hasFormView_ = exists;
    formViewVisible_ = visible;
  }

  // Resolves the builder's value types by id: false when X is missing, or Y
  // is missing and "Events" is not its only style.
  bool ResolveValueTypes(CBUGraphBuilder& builder) const;
  CBUGraph* CreateGraph(CBUView& area, const CBUGraphBuilder& builder, const std::string& name, COLORREF colour,
                        int style, int shown);
  CBUGraph* CreateGraphById(CBUView& area, int graphId, const std::string& name, COLORREF colour, int style,
                            int shown);
  void BuildGraphs();
  void ClearAllAreas();
  void RebuildLegends();
  void SynchronizeAreas();

  // The layout stream.
  std::vector<std::uint8_t> WriteLayout() const;
  // 0 when the stream is refused or damaged (nothing changed), else the
  // manager's LoadState.
  int ReadLayout(const std::vector<std::uint8_t>& bytes);
  int LoadLayoutFromBlock(const CGraphLayoutBlock& block);
  void SaveLayoutToBlock(CGraphLayoutBlock& block) const;
  int LoadLayoutFromRegistry();
  void SaveLayoutToRegistry() const;

  const std::vector<std::unique_ptr<CGraphValueType>>& ValueTypes() const { return valueTypes_; }
  const std::vector<std::unique_ptr<CBUGraphBuilder>>& Builders() const { return builders_; }
  const std::vector<std::unique_ptr<CBUView>>& Areas() const { return areas_; }
  const std::vector<std::unique_ptr<CBUView>>& Templates() const { return templates_; }
  const std::vector<GraphAreaMenuItem>& AreaMenu() const { return areaMenu_; }
  CBUGraphManager* GetGraphManager() const { return manager_.get(); }
  const CGraphValueType* FindValueType(int id) const;
  const CBUGraphBuilder* FindBuilder(int graphId) const;
  const CBUView* FindAreaTemplate(int templateId) const;
  CBUView* FindArea(int id) const;
  bool IsFormViewVisible() const { return formViewVisible_; }

  int frameKind = 0;
  std::string profileSection;
  bool tile = true;
  bool synchronize = true;
  CBUView* activeArea = nullptr;

 private:
  void ApplyLayout(StoredLayout& layout);
  void ApplyGraphRecords(CBUView& area, std::vector<struct StoredGraph>& graphs);

  std::vector<std::unique_ptr<CGraphValueType>> valueTypes_;
  std::vector<std::unique_ptr<CBUGraphBuilder>> builders_;
  const CDisplayOptions* displayOptions_ = nullptr;
  std::unique_ptr<CBUGraphManager> manager_;
  std::vector<std::unique_ptr<CBUView>> templates_;
  std::vector<std::unique_ptr<CBUView>> areas_;
  std::vector<GraphAreaMenuItem> areaMenu_;
  bool hasFormView_ = false;
  bool formViewVisible_ = false;
};
