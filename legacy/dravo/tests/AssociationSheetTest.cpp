// The association sheet: the pages' line texts and choices, assigning and
// clearing a decoder, and command 2499 from a trace view with the keep
// check box deciding what is kept for the next recordings.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>

#include <gtest/gtest.h>

#include "legacy/DravoDefinitions.h"
#include "legacy/DravoRecorder.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CRequestEndpointAssociation.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/ui/Dialog.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

DecodeAssociation Record(std::initializer_list<std::uint8_t> bytes) {
  DecodeAssociation r{};
  std::copy(bytes.begin(), bytes.end(), r.begin());
  return r;
}

std::vector<std::string> Lines(platform::Dialog& page) {
  std::vector<std::string> lines;
  auto* list = page.Item<QListWidget>(1400);
  for (int i = 0; list && i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
  return lines;
}

std::vector<std::string> Choices(platform::Dialog& page) {
  std::vector<std::string> names;
  auto* combo = page.Item<QComboBox>(1401);
  for (int i = 0; combo && i < combo->count(); ++i) names.push_back(combo->itemText(i).toStdString());
  return names;
}

}  // namespace

TEST(AssociationSheet, PagesShowLinesAssignAndClear) {
  auto doc = legacytest::MemoryDoc("SOF 1\n");
  doc->associations.requests = {Record({3, 0x22, 0, 0x81}), Record({3, 0x40}), Record({4, 0x21, 2, 0, 0, 0x34, 0x12})};
  doc->associations.endpoints = {Record({5, 0xFF, 0, 0x82}), Record({5, 0xFF, 0, 0x01})};
  CRequestEndpointAssociation sheet;
  sheet.SetDocument(doc.get());
  sheet.requestPage.AddGroup("Alpha", 0, 0x1234, 0);
  sheet.endpointPage.AddEndpointDecoder("Alpha Status", 0, 0x1234, 0, 3);
  platform::Dialog::SetModalHandler([&](platform::Dialog&) {
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Request Recipients and Endpoints <=> Class/Vendor Decoding");
    EXPECT_EQ(Lines(sheet.requestPage), (std::vector<std::string>{"Address 0x03, Endpoint 0x81", "Address 0x03, Global",
                                                                  "Address 0x04, Interface 2\tAlpha"}));
    EXPECT_EQ(Choices(sheet.requestPage), (std::vector<std::string>{"---- No Decoding ----", "Alpha"}));
    // Alpha to the first line, no decoding to the third.
    auto* list = sheet.requestPage.Item<QListWidget>(1400);
    auto* combo = sheet.requestPage.Item<QComboBox>(1401);
    list->setCurrentRow(0);
    combo->setCurrentIndex(1);
    sheet.requestPage.ClickButton(1006);
    list->setCurrentRow(2);
    combo->setCurrentIndex(0);
    sheet.requestPage.ClickButton(1006);
    EXPECT_EQ(Lines(sheet.requestPage), (std::vector<std::string>{"Address 0x03, Endpoint 0x81\tAlpha",
                                                                  "Address 0x03, Global", "Address 0x04, Interface 2"}));
    EXPECT_EQ(list->currentRow(), 2);
    // The endpoint page: direction texts, the decoder with its endpoint id.
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(Lines(sheet.endpointPage), (std::vector<std::string>{"Address 0x05, Endpoint 0x02, IN  ",
                                                                   "Address 0x05, Endpoint 0x01, OUT "}));
    sheet.endpointPage.Item<QComboBox>(1401)->setCurrentIndex(1);
    sheet.endpointPage.ClickButton(1006);
    EXPECT_EQ(Lines(sheet.endpointPage)[0], "Address 0x05, Endpoint 0x02, IN  \tAlpha Status");
    // Nothing happens without a selected line.
    sheet.endpointPage.Item<QListWidget>(1400)->setCurrentRow(-1);
    sheet.endpointPage.ClickButton(1006);
    EXPECT_EQ(Lines(sheet.endpointPage)[1], "Address 0x05, Endpoint 0x01, OUT ");
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_EQ(sheet.DoModal(), platform::IDOK);
  platform::Dialog::SetModalHandler(nullptr);
  // OK wrote the working copies into the document.
  EXPECT_EQ(doc->associations.requests[0], Record({3, 0x22, 0, 0x81, 0, 0x34, 0x12}));
  EXPECT_EQ(doc->associations.requests[2], Record({4, 0x21, 2, 0}));
  EXPECT_EQ(doc->associations.endpoints[0], Record({5, 0xFF, 3, 0x82, 0, 0x34, 0x12}));
}

TEST(AssociationSheet, CancelLeavesTheTablesAndNoGroupsLeaveOnlyNoDecoding) {
  auto doc = legacytest::MemoryDoc("SOF 1\n");
  doc->associations.requests = {Record({3, 0x21, 1, 0, 0, 0x34, 0x12})};
  CRequestEndpointAssociation sheet;
  sheet.SetDocument(doc.get());
  platform::Dialog::SetModalHandler([&](platform::Dialog&) {
    EXPECT_EQ(Choices(sheet.requestPage), std::vector<std::string>{"---- No Decoding ----"});
    // A record whose decoder is not loaded shows without a name.
    EXPECT_EQ(Lines(sheet.requestPage), std::vector<std::string>{"Address 0x03, Interface 1"});
    sheet.requestPage.Item<QComboBox>(1401)->setCurrentIndex(0);
    sheet.requestPage.ClickButton(1006);
    return platform::IDCANCEL;
  });
  EXPECT_EQ(sheet.DoModal(), platform::IDCANCEL);
  platform::Dialog::SetModalHandler(nullptr);
  EXPECT_EQ(doc->associations.requests[0], Record({3, 0x21, 1, 0, 0, 0x34, 0x12}));
}

// Command 2499 from the view's cell menu: the sheet runs on the active
// trace; OK with the box on keeps the tables, OK with it off clears the
// flag and keeps the set, Cancel changes neither; OK writes the section.
TEST(AssociationSheet, KeepAcrossRecordingsDecidesTheKeptSet) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SETUP 2 0\nDATA0 21 0A 00 00 01 00 00 00\nACK\nIN 2 0\nDATA1\nACK\n"
                                   "IN 2 1\nDATA0 01\nACK\n",
                                   folder / "a.usb", -1, &error))
      << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "a.usb"}));
  CMainFrame* frame = app.MainFrame();
  CChildFrame* child = frame->ActiveChild();
  ASSERT_NE(child, nullptr);
  struct Run {
    bool tick;
    int answer;
  };
  std::vector<std::string> shown;
  auto run = [&](Run r) {
    platform::Dialog::SetModalHandler([&, r](platform::Dialog& d) {
      auto& sheet = dynamic_cast<CRequestEndpointAssociation&>(d);
      auto* box = qobject_cast<QCheckBox*>(sheet.GetDlgItem(CRequestEndpointAssociation::kKeepAcrossRecordings));
      EXPECT_NE(box, nullptr);
      if (!box) return platform::IDCANCEL;
      shown.push_back(box->text().toStdString() + (box->isChecked() ? " on" : " off"));
      if (box->isChecked() != r.tick) sheet.ClickButton(CRequestEndpointAssociation::kKeepAcrossRecordings);
      if (r.answer == platform::IDOK) sheet.ClickButton(platform::IDOK);
      return r.answer;
    });
    child->OnViewCommand(kCmdRequestRecipients);
    platform::Dialog::SetModalHandler(nullptr);
  };
  // The endpoint page is never shown: its table is kept all the same.
  run({true, platform::IDOK});
  EXPECT_EQ(frame->keepAssociations, 1);
  EXPECT_EQ(frame->keptAssociations.endpoints, child->Document()->associations.endpoints);
  ASSERT_FALSE(frame->keptAssociations.endpoints.empty());
  EXPECT_NE(child->Document()->associationOffset, 0u);
  // The next upload takes the kept set while the flag is on.
  ASSERT_TRUE(frame->Recorder().keptAssociations);
  EXPECT_EQ(frame->Recorder().keptAssociations(), &frame->keptAssociations);
  // Cancel with the box off: nothing changes.
  const CDecodeAssociations kept = frame->keptAssociations;
  run({false, platform::IDCANCEL});
  EXPECT_EQ(frame->keepAssociations, 1);
  // OK with the box off: the flag goes, the set stays.
  run({false, platform::IDOK});
  EXPECT_EQ(frame->keepAssociations, 0);
  EXPECT_EQ(frame->keptAssociations.endpoints, kept.endpoints);
  // With the flag off no upload takes the set still kept.
  EXPECT_EQ(frame->Recorder().keptAssociations(), nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"&Keep Across Recordings off", "&Keep Across Recordings on",
                                             "&Keep Across Recordings on"}));
  GlobalDescriptorList().clear();
}
