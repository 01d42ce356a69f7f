#include "search/dialogs/CFindEventsDlg.h"

#include <QListWidget>

#include "documents/CUsbErrorIndex.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"
#include "trace/CLevelDescriptor.h"
#include "trace/UsbCrc.h"
#include "trace/UsbNameTables.h"

using platform::ControlKind;

namespace {

struct PageSpec {
  std::uint32_t templateId;
  std::uint32_t headerId;
  std::uint32_t listId;
  const char* header;
  const char* name;  // the event group's name
};

PageSpec SpecOf(CUsbCriteriaListPage::Kind kind, int level) {
  switch (kind) {
    case CUsbCriteriaListPage::Kind::kDataLength:
      return level == 3 ? PageSpec{11010, 15376, 252, "Transfer Data Lengths:", "Transfer Lengths"}
                        : PageSpec{11010, 15376, 252, "Data Lengths:", "Data Lengths"};
    case CUsbCriteriaListPage::Kind::kAddrEndp:
      return {11008, 15320, 251, "  Addr:   Endp:   Dir:", "Address / Endpoint"};
    case CUsbCriteriaListPage::Kind::kSplit:
      return {11015, 15377, 255, "  Hub_Addr:   Port:", "Split"};
  }
  return {};
}

// Token PIDs as recorded (bit-reversed): IN, OUT, PING, SETUP.
constexpr std::uint8_t kIn = 0x96, kOut = 0x87, kPing = 0x2D, kSetup = 0xB4, kSplitPid = 0x1E;

CTraDataPatternSearchMethod* TokenPattern(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t mask2,
                                          std::uint8_t mask1 = 0xFF) {
  const std::uint8_t masks[3] = {0xFF, mask1, mask2};
  const std::uint8_t values[3] = {b0, b1, b2};
  const std::int32_t positions[3] = {0, 1, 2};
  return new CTraDataPatternSearchMethod(0, 3, masks, values, positions);
}

}  // namespace

TraceCriteriaLists TraceCriteriaListsOf(const CUsbErrorIndex* index) {
  if (index == nullptr) return {};
  return {index->GetDataLengthList(), index->GetTransferLengthList(), index->GetAddrEndpList(), index->GetHubPortList()};
}

CUsbCriteriaListPage::CUsbCriteriaListPage(Kind kind, int level, const TraceCriteriaLists& lists, QWidget* parent)
    : Dialog({SpecOf(kind, level).templateId,
              "",
              {},
              {{SpecOf(kind, level).headerId, ControlKind::Static, SpecOf(kind, level).header, {}},
               {SpecOf(kind, level).listId, ControlKind::ListBox, "", {}}}},
             parent),
      kind_(kind),
      level_(level) {
  setWindowFlags(Qt::Widget);
  list_ = Item<QListWidget>(SpecOf(kind, level).listId);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto add = [this](const std::string& text, std::uint32_t value) {
    auto* item = new QListWidgetItem(QString::fromStdString(text), list_);
    item->setData(Qt::UserRole, value);
  };
  switch (kind) {
    case Kind::kDataLength:
      for (std::int32_t length : level == 3 ? lists.transferLengths : lists.dataLengths) {
        add(std::to_string(length) + " bytes", static_cast<std::uint32_t>(length));
      }
      break;
    case Kind::kAddrEndp:
      for (std::uint32_t device : lists.devices) {
        add(FormatDeviceLabel(static_cast<int>(device & 0xFF), static_cast<int>((device >> 8) & 0x1F),
                              static_cast<int>((device >> 13) & 7), -1, false),
            device);
      }
      break;
    case Kind::kSplit:
      for (std::uint32_t port : lists.hubPorts) {
        add(FormatEndpointLabel(static_cast<int>(port & 0xFF), static_cast<int>((port >> 8) & 0xFF)), port);
      }
      break;
  }
}

std::string CUsbCriteriaListPage::Caption() const { return SpecOf(kind_, level_).name; }

bool CUsbCriteriaListPage::HasSelection() const { return !list_->selectedItems().isEmpty(); }

std::vector<std::string> CUsbCriteriaListPage::Texts() const {
  std::vector<std::string> texts;
  for (int i = 0; i < list_->count(); ++i) texts.push_back(list_->item(i)->text().toStdString());
  return texts;
}

void CUsbCriteriaListPage::Select(int index, bool on) {
  if (QListWidgetItem* item = list_->item(index)) item->setSelected(on);
}

std::vector<std::uint32_t> CUsbCriteriaListPage::SelectedValues() const {
  std::vector<std::uint32_t> values;
  for (int i = 0; i < list_->count(); ++i) {
    if (list_->item(i)->isSelected()) values.push_back(list_->item(i)->data(Qt::UserRole).toUInt());
  }
  return values;
}

void CUsbCriteriaListPage::ApplyToOptions(CSearchOptions& options) const {
  const std::vector<std::uint32_t> values = SelectedValues();
  if (values.empty()) return;
  const std::int32_t levelBit = 1 << level_;
  switch (kind_) {
    case Kind::kDataLength:
      if (level_ > 0) {
        auto* thing = new CUsbTraDatalenSearchableThing;
        for (std::uint32_t v : values) thing->Methods()->Add(new CTraDatalenSearchMethod(static_cast<std::int32_t>(v), levelBit));
        options.AddSearchableThing(thing);
      } else {
        auto* list = new CMethodListCUsbDatalenSearchMethod(SearchFlags::kMethodList | CUsbDatalenSearchMethod::kFlags);
        for (std::uint32_t v : values) list->Add(new CUsbDatalenSearchMethod(static_cast<std::int32_t>(v)));
        options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kDataLength, list));
      }
      break;
    case Kind::kAddrEndp:
      if (level_ > 0) {
        auto* thing = new CUsbTraAddrEndpSearchableThing;
        for (std::uint32_t v : values) {
          thing->Methods()->Add(new CTraAddrEndpSearchMethod(
              static_cast<std::uint8_t>((v >> 22) & 1), static_cast<std::uint8_t>(ReverseByteBits(v & 0xFF) >> 1),
              static_cast<std::uint8_t>(ReverseBits((v >> 8) & 0x0F, 4)), static_cast<std::uint8_t>((v >> 13) & 7),
              levelBit));
        }
        options.AddSearchableThing(thing);
      } else {
        auto* list =
            new CMethodListCTraDataPatternSearchMethod(SearchFlags::kMethodList | CTraDataPatternSearchMethod::kFlags);
        for (std::uint32_t v : values) {
          const std::uint32_t endpoint = ReverseBits((v >> 8) & 0x0F, 4);
          const auto b1 = static_cast<std::uint8_t>((ReverseByteBits(v & 0xFF) & 0xFE) | ((endpoint >> 3) & 1));
          const auto b2 = static_cast<std::uint8_t>((endpoint << 5) & 0xFF);
          std::vector<std::uint8_t> tokens;
          switch ((v >> 13) & 7) {
            case 3: tokens = {kIn}; break;
            case 2: tokens = {kOut, kPing}; break;
            default: tokens = {kSetup, kIn, kOut, kPing}; break;
          }
          for (std::uint8_t token : tokens) list->Add(TokenPattern(token, b1, b2, 0xE0));
        }
        options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kAddrEndp, list));
      }
      break;
    case Kind::kSplit:
      if (level_ > 0) {
        auto* thing = new CUsbTraSplitSearchableThing;
        for (std::uint32_t v : values) {
          thing->Methods()->Add(new CTraSplitSearchMethod(static_cast<std::uint8_t>(ReverseByteBits(v & 0xFF) >> 1),
                                                          static_cast<std::uint8_t>(ReverseByteBits((v >> 8) & 0xFF) >> 1),
                                                          levelBit));
        }
        options.AddSearchableThing(thing);
      } else {
        auto* list =
            new CMethodListCTraDataPatternSearchMethod(SearchFlags::kMethodList | CTraDataPatternSearchMethod::kFlags);
        for (std::uint32_t v : values) {
          list->Add(TokenPattern(kSplitPid, ReverseByteBits(v & 0xFF) & 0xFE, ReverseByteBits((v >> 8) & 0xFF) & 0xFE,
                                 0xFE, 0xFE));
        }
        options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kSplit, list));
      }
      break;
  }
}

CFindEventsDlg::CFindEventsDlg(CUsbCriteriaListPage::Kind kind, int level, const TraceCriteriaLists& lists,
                               CSearchOptions& options, QWidget* parent)
    : Dialog({kTemplate,
              "Find...",
              {},
              {{kPageArea, ControlKind::Placeholder, "", {}},
               {platform::IDOK, ControlKind::DefButton, "OK", {}},
               {platform::IDCANCEL, ControlKind::Button, "Cancel", {}}}},
             parent),
      options_(options),
      page_(new CUsbCriteriaListPage(kind, level, lists, this)),
      level_(level) {
  AddControl(kPageArea, page_);
  page_->show();
}

void CFindEventsDlg::OnOK() {
  // The page's things replace every thing of the options; the direction,
  // the origin and the other settings stay.
  options_.ClearAll();
  page_->ApplyToOptions(options_);
  options_.Text1 = GetActiveLevelDescriptor().GetLevelName(level_);
  options_.Text2 = page_->Caption();
  options_.LevelMask = 1u << (level_ & 31);
  EndDialog(platform::IDOK);
}
