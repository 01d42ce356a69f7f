/*
 * Keeps a copy of the error list beside the tree and ties each row to its entry by the index
 * stored in column 0 under Qt::UserRole. Fill replaces rows and copy together, either from a
 * document update or from a direct call. A resize of the file column and an activation both go
 * back through that index, so a change to one of the two without the other would show or open the
 * wrong entry. Activation ends in the owner's ShowError.
 */
#include "generator/ui/CGenErrorsView.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>

#include "documents/UpdateHintIds.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenCodeFrame.h"

namespace {
constexpr int kFileColumnWidth = 300;
}

CGenErrorsView::CGenErrorsView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("CGenErrorsView");
  setColumnCount(3);
  setHeaderLabels({QString(), "File (Line)", "Description"});
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setUniformRowHeights(true);
  // FileText shortens the path itself; eliding by the view as well would cut off the line number
  // at the end.
  setTextElideMode(Qt::ElideNone);
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
  setIconSize(QSize(iconSize, iconSize));
  header()->setStretchLastSection(true);
  header()->resizeSection(0, iconSize + 4);
  header()->resizeSection(1, kFileColumnWidth);
  headerItem()->setTextAlignment(0, Qt::AlignCenter);
  // The shortened path depends on the width of column 1 alone, so resizing another column leaves
  // the texts as they are.
  connect(header(), &QHeaderView::sectionResized, this, [this](int index, int, int) {
    if (index == 1) RefreshFileTexts();
  });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { ActivateSelected(); });
}

CGenErrorsView::~CGenErrorsView() {
  if (GetDocument() != nullptr) GetDocument()->RemoveView(this);
}

void CGenErrorsView::OnUpdate(platform::DocumentView*, platform::LPARAM hint, void*) {
  if (hint != kHintOpened) return;
  if (auto* doc = dynamic_cast<CUsbGenDocument*>(GetDocument())) Fill(doc->Model().Errors());
}

int CGenErrorsView::ImageOf(const gen::GenError& entry) {
  return entry.code >= 0 && entry.code <= 2 ? entry.code : 0;
}

QString CGenErrorsView::FileText(const gen::GenError& entry) const {
  if (entry.file.empty()) return {};
  const QFontMetrics metrics(font());
  const int lineWidth = metrics.horizontalAdvance(QString("     (%1)").arg(entry.line));
  const int room = std::max(0, header()->sectionSize(1) - lineWidth);
  const QString path = metrics.elidedText(QString::fromStdString(entry.file), Qt::ElideMiddle, room);
  return entry.line > 0 ? QString("%1 (%2)").arg(path).arg(entry.line) : path;
}

void CGenErrorsView::Fill(const std::vector<gen::GenError>& errors) {
  clear();
  entries_ = errors;
  static const QStyle::StandardPixmap kIcons[] = {QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxWarning,
                                                  QStyle::SP_MessageBoxInformation};
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const gen::GenError& entry = entries_[i];
    auto* item = new QTreeWidgetItem(this);
    item->setIcon(0, style()->standardIcon(kIcons[ImageOf(entry)]));
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    item->setData(0, Qt::UserRole + 1, ImageOf(entry));
    item->setText(1, FileText(entry));
    item->setText(2, QString::fromStdString(entry.message));
  }
}

void CGenErrorsView::RefreshFileTexts() {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    const int index = item->data(0, Qt::UserRole).toInt();
    if (index >= 0 && index < static_cast<int>(entries_.size()))
      item->setText(1, FileText(entries_[static_cast<std::size_t>(index)]));
  }
}

bool CGenErrorsView::ActivateSelected() {
  QTreeWidgetItem* item = currentItem();
  // A current item can remain after the selection was cleared, so being current is not enough.
  if (owner_ == nullptr || item == nullptr || !item->isSelected()) return false;
  const int index = item->data(0, Qt::UserRole).toInt();
  if (index < 0 || index >= static_cast<int>(entries_.size())) return false;
  owner_->ShowError(entries_[static_cast<std::size_t>(index)]);
  return true;
}
