#include "legacy/dravo/CChildFrame.h"

#include "legacy/CScrutanelDoc.h"
#include "legacy/view/CScrutanelView.h"

namespace legacy {

CChildFrame::CChildFrame(std::unique_ptr<CScrutanelDoc> doc, const ViewDisplayOptions& defaults, QWidget* parent)
    : QMainWindow(parent), doc_(std::move(doc)), options_(defaults) {
  view_ = new CScrutanelView(doc_.get(), &options_, this);
  setCentralWidget(view_);
  doc_->traceView = &view_->State();
  view_->OnInitialUpdate();
  OnUpdateFrameTitle();
}

CChildFrame::~CChildFrame() {
  delete view_;  // the view leaves the document before the document goes
  view_ = nullptr;
}

void CChildFrame::OnUpdateFrameTitle() {
  setWindowTitle(QString::fromStdString(doc_->GetTitle() + ": " + options_.name + " "));
}

void CChildFrame::SendDisplayChanged() {
  view_->OnDisplayChanged();
}

}  // namespace legacy
