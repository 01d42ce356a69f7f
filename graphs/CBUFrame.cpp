/*
 * Registers value types, graph builders and area templates, makes graphs from them, has the
 * manager compute the visible areas, and stores or restores the arrangement as a byte stream.
 * Value types come first, because a builder whose X type id does not resolve is refused. Each
 * graph works on its own clone of a builder, so a change to a registered builder does not reach
 * graphs already made. BuildGraphs fills the graphs, while loading a layout changes and empties
 * them, so a computation has to follow. activeArea is a plain pointer into areas_ and is reset
 * wherever its area is hidden or removed here.
 */
#include "graphs/CBUFrame.h"

#include <algorithm>
#include <exception>

#include "graphs/CGraphLayoutBlock.h"
#include "graphs/GraphIds.h"
#include "graphs/GraphLayoutIo.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"

CBUFrame::CBUFrame() = default;

CBUFrame::~CBUFrame() {
  // Areas hold graphs whose builders name the value types: areas go first.
  activeArea = nullptr;
  areas_.clear();
  templates_.clear();
}

const CGraphValueType* CBUFrame::FindValueType(int id) const {
  for (const auto& v : valueTypes_)
    if (v->GetId() == id) return v.get();
  return nullptr;
}

const CBUGraphBuilder* CBUFrame::FindBuilder(int graphId) const {
  for (const auto& b : builders_)
    if (b->GetGraphId() == graphId) return b.get();
  return nullptr;
}

const CBUView* CBUFrame::FindAreaTemplate(int templateId) const {
  for (const auto& t : templates_)
    if (t->templateId == templateId) return t.get();
  return nullptr;
}

CBUView* CBUFrame::FindArea(int id) const {
  for (const auto& a : areas_)
    if (a->areaId == id) return a.get();
  return nullptr;
}

bool CBUFrame::AddValueType(std::unique_ptr<CGraphValueType>& valueType) {
  if (!valueType || FindValueType(valueType->GetId()) != nullptr) return false;
  valueTypes_.push_back(std::move(valueType));
  return true;
}

// A refused builder is left unchanged. The style mask must equal kStyleMaskEvents exactly: a
// builder that offers events and another style still needs its Y type. An events-only builder may
// end up with a null Y type.
bool CBUFrame::ResolveValueTypes(CBUGraphBuilder& builder) const {
  const CGraphValueType* x = FindValueType(builder.GetXValueTypeId());
  const CGraphValueType* y = FindValueType(builder.GetYValueTypeId());
  if (x == nullptr) return false;
  if (y == nullptr && builder.GetSupportedStyles() != kStyleMaskEvents) return false;
  builder.SetValueTypes(x, y);
  return true;
}

bool CBUFrame::AddGraphBuilder(std::unique_ptr<CBUGraphBuilder>& builder) {
  if (!builder || FindBuilder(builder->GetGraphId()) != nullptr) return false;
  if (!ResolveValueTypes(*builder)) return false;
  builder->ClearLegend();
  builder->InitLegend(displayOptions_);
  builders_.push_back(std::move(builder));
  return true;
}

CBUView* CBUFrame::AddGraphArea(std::unique_ptr<CBUView> area, bool visible, int id) {
  // Taken before the append, so it is the new area's index. With three areas present, id 0 becomes
  // 3, while -1 is kept and may be shared by several areas.
  const int position = static_cast<int>(areas_.size());
  area->areaId = id == 0 ? position : id;
  area->frame = this;
  area->visible = visible;
  CBUView* added = area.get();
  areaMenu_.push_back({GraphAreaMenuItem::kAreaToggle, position, added->GetTitle()});
  AddAreaTemplate(*added);
  areas_.push_back(std::move(area));
  if (visible && activeArea == nullptr) activeArea = added;
  return added;
}

std::unique_ptr<CBUView> CBUFrame::RemoveGraphArea(CBUView* area) {
  auto it = std::find_if(areas_.begin(), areas_.end(), [area](const auto& a) { return a.get() == area; });
  // The pointer is looked up before it is dereferenced, so null or an area of another frame just
  // yields null.
  if (it == areas_.end() || area->areaId != -1) return nullptr;
  const int position = static_cast<int>(it - areas_.begin());
  if (activeArea == area) activeArea = nullptr;
  std::unique_ptr<CBUView> taken = std::move(*it);
  areas_.erase(it);
  // The toggles of the areas after it move up one place.
  std::erase_if(areaMenu_, [position](const GraphAreaMenuItem& m) {
    return m.kind == GraphAreaMenuItem::kAreaToggle && m.index == position;
  });
  // Toggle indexes must keep matching positions in areas_. Removing position 1 of four areas drops
  // toggle 1 and turns 2 and 3 into 1 and 2.
  for (GraphAreaMenuItem& m : areaMenu_)
    if (m.kind == GraphAreaMenuItem::kAreaToggle && m.index > position) --m.index;
  return taken;
}

void CBUFrame::AddAreaTemplate(const CBUView& area) {
  if (FindAreaTemplate(area.templateId) != nullptr) return;
  templates_.push_back(area.MakePrototype());
  templates_.back()->frame = this;
  if (const char* name = area.GetTemplateName()) {
    // A null name gives no menu item, an empty one "New...", and "X" gives "New X...".
    std::string text = *name == 0 ? std::string("New...") : std::string("New ") + name + "...";
    // Inserted at the front, so template items stand before the area toggles, the latest first.
    // The index is taken after the append and so starts at 1; templates without a name count too.
    areaMenu_.insert(areaMenu_.begin(),
                     {GraphAreaMenuItem::kNewAreaTemplate, static_cast<int>(templates_.size()), text});
  }
}

CBUGraph* CBUFrame::CreateGraph(CBUView& area, const CBUGraphBuilder& builder, const std::string& name,
                                COLORREF colour, int style, int shown) {
  std::unique_ptr<CBUGraphBuilder> resolved;
  const CBUGraphBuilder* source = &builder;
  // The caller's builder is const, so an unresolved one is cloned and the clone resolved. The
  // clone may die on return because the graph makes its own.
  if (builder.GetXValueType() == nullptr) {
    resolved = builder.Clone();
    if (!resolved || !ResolveValueTypes(*resolved)) return nullptr;
    source = resolved.get();
  }
  const std::int64_t capacity = manager_ ? manager_->GetSampleCapacity(*source) : 0;
  auto graph = std::make_unique<CBUGraph>(*source, name, colour, style, capacity, 0, shown);
  // The graph's constructor does not report a failed allocation, so the ring is asked. Capacity 0,
  // as without a manager, is no failure: the graph simply has no storage yet.
  if (capacity > 0 && !graph->Ring().HasStorage()) {
    platform::MessageBox("Not enough memory to display graph '" + name + "'", platform::MB_OK);
    return nullptr;
  }
  CBUGraph* made = graph.get();
  if (!area.InsertGraph(std::move(graph))) return nullptr;
  return made;
}

CBUGraph* CBUFrame::CreateGraphById(CBUView& area, int graphId, const std::string& name, COLORREF colour, int style,
                                    int shown) {
  const CBUGraphBuilder* builder = FindBuilder(graphId);
  return builder != nullptr ? CreateGraph(area, *builder, name, colour, style, shown) : nullptr;
}

void CBUFrame::BuildGraphs() {
  GraphList all;
  for (const auto& area : areas_) {
    if (!area->visible) continue;
    GraphList list;
    area->CollectGraphsToCompute(list);
    // An area whose preparation yields 0 is hidden and its graphs stay out of the computation; the
    // second loop then skips it as well.
    if (manager_ && manager_->Prepare(list) == 0) {
      area->visible = false;
      if (activeArea == area.get()) activeArea = nullptr;
      continue;
    }
    all.insert(all.end(), list.begin(), list.end());
  }
  if (manager_) manager_->Compute(all, 0);
  // A separate pass, because extents and markers depend on samples that exist only after the
  // single Compute over all areas.
  for (const auto& area : areas_) {
    if (!area->visible) continue;
    area->ClearRenderedColumns();
    area->UpdateExtents();
    area->RebuildMarkers();
  }
}

void CBUFrame::ClearAllAreas() {
  for (const auto& area : areas_) area->ResetGraphs();
}

// SetDisplayOptions only stores the pointer, so legends show new options after this call.
// Registered builders and the graphs' clones are separate objects and both need it.
void CBUFrame::RebuildLegends() {
  for (const auto& b : builders_) {
    b->ClearLegend();
    b->InitLegend(displayOptions_);
  }
  for (const auto& area : areas_)
    for (const auto& g : area->Graphs()) {
      g->GetBuilder()->ClearLegend();
      g->GetBuilder()->InitLegend(displayOptions_);
    }
}

void CBUFrame::SynchronizeAreas() {
  if (!synchronize || activeArea == nullptr) return;
  double min, max;
  activeArea->GetVisibleXRange(min, max);
  // Only visible areas with the active area's X type follow, since a range means nothing on
  // another kind of axis.
  for (const auto& area : areas_)
    if (area.get() != activeArea && area->visible && area->xType == activeArea->xType)
      area->SetVisibleXRange(min, max);
}

std::vector<std::uint8_t> CBUFrame::WriteLayout() const {
  LayoutWriter out;
  out.I32(0);
  out.I32(kLayoutVersion);
  out.I32(frameKind);
  out.I32(static_cast<std::int32_t>(areas_.size()));
  for (const auto& area : areas_) {
    out.I32(area->areaId);
    out.I32(area->visible ? kAreaVisibleBit : 0);
    out.I32(area->yScaleType);
    out.I32(area->templateId);
    area->WriteGraphs(out);
  }
  out.I32(hasFormView_ && formViewVisible_ ? 1 : 0);
  // The manager's state goes last: ReadLayout parses the frame's part and hands the same reader on
  // to LoadState.
  if (manager_) manager_->SaveState(out);
  return std::move(out.Data());
}

int CBUFrame::ReadLayout(const std::vector<std::uint8_t>& bytes) {
  // Everything is read and checked before anything changes: a damaged or
  // refused stream leaves the frame's areas as they are.
  LayoutReader in(bytes.data(), bytes.size());
  StoredLayout layout;
  try {
    layout = ParseLayout(in);
  } catch (const std::exception&) {
    return 0;
  }
  if (layout.version != kLayoutVersion || layout.frameKind != frameKind) return 0;
  // Checked here because LoadState runs only after ApplyLayout has already changed the areas.
  if (manager_ && in.Left() < manager_->GetStateSize()) return 0;
  ApplyLayout(layout);
  return manager_ ? manager_->LoadState(in) : 1;
}

void CBUFrame::ApplyLayout(StoredLayout& layout) {
  for (StoredArea& stored : layout.areas) {
    // Areas made from templates share id -1 and cannot be found by id, so each such entry creates
    // a new area. Other entries only adjust an area that is already registered.
    if (stored.id == -1) {
      const CBUView* tmpl = FindAreaTemplate(stored.templateId);
      // Without its template the entry's records were read and are dropped.
      if (tmpl == nullptr) continue;
      CBUView* area = AddGraphArea(tmpl->MakePrototype(), stored.visible != 0, -1);
      area->yScaleType = stored.yScaleType;
      ApplyGraphRecords(*area, stored.graphs);
      continue;
    }
    CBUView* area = FindArea(stored.id);
    if (area == nullptr) continue;
    area->yScaleType = stored.yScaleType;
    ApplyGraphRecords(*area, stored.graphs);
    area->visible = stored.visible != 0;
    if (!area->visible && activeArea == area) activeArea = nullptr;
  }
  // The graphs now hold clones of builders read from the stream, whose legends must be built from
  // this frame's display options.
  RebuildLegends();
  if (hasFormView_) formViewVisible_ = layout.formViewShown != 0;
  if (activeArea == nullptr)
    for (const auto& a : areas_)
      if (a->visible) {
        activeArea = a.get();
        break;
      }
}

void CBUFrame::ApplyGraphRecords(CBUView& area, std::vector<StoredGraph>& graphs) {
  for (std::size_t i = 0; i < graphs.size(); ++i) {
    StoredGraph& s = graphs[i];
    CBUGraphBuilder& builder = *s.builder;
    // An unknown id leaves a null type here instead of refusing the record; the checks below
    // decide whether it can be used.
    if (builder.GetXValueType() == nullptr || builder.GetYValueType() == nullptr) {
      builder.SetValueTypes(FindValueType(builder.GetXValueTypeId()), FindValueType(builder.GetYValueTypeId()));
    }
    const std::int64_t capacity = manager_ ? manager_->GetSampleCapacity(builder) : 0;
    if (s.secondary != 0) {
      if (builder.GetXValueType() == nullptr) continue;
      auto graph = std::make_unique<CBUGraph>(builder, s.name, static_cast<COLORREF>(s.colour), s.style, capacity, 1,
                                              s.shown);
      // Set before the insertion, which gives the graph away.
      graph->key = s.key;
      area.InsertGraph(std::move(graph));
      continue;
    }
    CBUGraph* target = nullptr;
    // A record with a key finds its graph by key. One without falls back on its position among all
    // records, secondary ones included: the third record addresses Graphs()[2].
    if (s.key != 0) target = area.FindGraphByKey(s.key);
    else if (i < area.Graphs().size()) target = area.Graphs()[i].get();
    if (target == nullptr) continue;
    // A stored builder of another series or axis would not fit the area.
    const CBUGraphBuilder* old = target->GetBuilder();
    // Types are compared by pointer, which works because both sides take them from this frame's
    // registry. X must match; Y may differ when either the present or the stored style is events.
    if (old->GetXValueType() != builder.GetXValueType() ||
        (old->GetYValueType() != builder.GetYValueType() && target->style != kStyleEvents && s.style != kStyleEvents))
      continue;
    // Clones the stored builder and drops the samples; a positive capacity also replaces the
    // ring's block.
    target->Reset(&builder, capacity);
    target->name = s.name;
    target->colour = static_cast<COLORREF>(s.colour);
    target->style = s.style;
    target->shown = s.shown;
  }
  // Columns rendered from the former samples no longer match the graphs.
  area.ClearRenderedColumns();
}

int CBUFrame::LoadLayoutFromBlock(const CGraphLayoutBlock& block) { return ReadLayout(block.GetData()); }

void CBUFrame::SaveLayoutToBlock(CGraphLayoutBlock& block) const { block.SetData(WriteLayout()); }

int CBUFrame::LoadLayoutFromRegistry() {
  auto value = platform::Profile::User().GetBinary(profileSection, "Graphs");
  // Without a stored value the current arrangement stays, as with a refused stream.
  if (!value || value->empty()) return 0;
  return ReadLayout(*value);
}

void CBUFrame::SaveLayoutToRegistry() const {
  platform::Profile::User().WriteBinary(profileSection, "Graphs", WriteLayout());
}
