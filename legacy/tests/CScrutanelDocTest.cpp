// Opening and saving the older trace document: each message of opening,
// the conversion offer, Save As by rename or copy and its refusals.
#include <sys/stat.h>

#include <cstring>

#include <gtest/gtest.h>

#include "documents/TraceFileHeader.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;
using legacytest::ReadFile;
using legacytest::WriteFile;

namespace {

// Drives CScrutanelDoc through opening, converting and saving, and judges the outcome by exact
// message box texts, bytes on disk and document state. Each test works in its own TestFolder, with
// files built from raw bytes or from kTraffic, which gives four packets numbered 0 to 3. Where
// boxes matter, a RecordingMessageBoxes has to exist, with its answers queued, before the call
// that shows them. A trace that a test patches or reopens must first be released by the document
// that wrote it.
const char kTraffic[] =
    "SOF 1\n"
    "OUT 3 1\n"
    "DATA0 01 02\n"
    "ACK\n";

// Compared character for character with the box text, so a change to the document's wording has to
// be made here too.
const char kConvertQuestion[] =
    "This trace file was recorded using USB Quasivant or USB Scrutanel anayzer,\nthe earlier versions of ZEDA "
    "analyzers. This file format is not supported directly.\nBut it can be converted to the USB Dravo trace file "
    "format with the new name \"convert.usb\".\nWould you like to convert it now?";


}  // namespace

TEST(CScrutanelDoc, NewerAnalyzerFileIsRefusedWithItsMessage) {
  testsupport::TestFolder folder;
  // The magic text at offset 0 of an otherwise zero 1024-byte file is enough to select this
  // refusal, and the single box shows that no conversion is offered.
  std::string bytes(1024, '\0');
  std::memcpy(&bytes[0], TraceFileHeader::kMagicText, std::strlen(TraceFileHeader::kMagicText));
  WriteFile(folder / "new.USB", bytes);
  platform::RecordingMessageBoxes boxes;
  CScrutanelDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(folder / "new.USB"));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "USB Quorbel or USBVantix File Format");
  EXPECT_EQ(boxes.Shown()[0].text,
            std::string("This file was recorded on a USB Quorbel or USBVantix,\nnewer generations of ZEDA USB "
                        "Analyzers.\nYou need to get one of these two programs from\n\n") +
                kMakerWebAddress + "\n\nand use it to open the file.");
}

TEST(CScrutanelDoc, UnknownUsbFileOffersConversionAndDecliningBeeps) {
  testsupport::TestFolder folder;
  WriteFile(folder / "junk.usb", std::string(200, 'q'));
  platform::RecordingMessageBoxes boxes;
  // The question comes up inside OnOpenDocument, so the answer must be queued first. Declining
  // does not end quietly: the format message follows as a second box, with one beep.
  boxes.QueueAnswer(platform::IDNO);
  legacytest::BeepCounter beeps;
  CScrutanelDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(folder / "junk.usb"));
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].text, kConvertQuestion);
  EXPECT_EQ(boxes.Shown()[0].caption, "Old file format");
  EXPECT_EQ(boxes.Shown()[1].text, "Unexpected file format.");
  EXPECT_EQ(beeps.count, 1);
}

TEST(CScrutanelDoc, OtherExtensionGoesStraightToTheFormatMessage) {
  testsupport::TestFolder folder;
  // The same 200 bytes as in the .usb case above, so the extension alone decides whether the
  // conversion question appears. No answer is queued because no question is expected.
  WriteFile(folder / "junk.dat", std::string(200, 'q'));
  platform::RecordingMessageBoxes boxes;
  legacytest::BeepCounter beeps;
  CScrutanelDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(folder / "junk.dat"));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unexpected file format."});
  EXPECT_EQ(beeps.count, 1);
}

TEST(CScrutanelDoc, ConversionWritesConvertUsbBesideTheSourceAndOpensIt) {
  testsupport::TestFolder folder;
  WriteFile(folder / "old.usb", legacytest::OldestSource());
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);
  std::string opened;
  CScrutanelDoc doc;
  // The callback only records the path it is handed and reports success. That keeps the converted
  // file closed until the test opens it itself below.
  doc.openConverted = [&opened](const std::string& path) {
    opened = path;
    return true;
  };
  EXPECT_FALSE(doc.OnOpenDocument(folder / "old.usb"));  // the converted file opens as a new document
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(opened, folder / "convert.usb");
  // A second document reads the result, since the first one returned false and holds no trace. The
  // flag tells a converted trace from a recorded one.
  CScrutanelDoc converted;
  ASSERT_TRUE(converted.OnOpenDocument(opened));
  EXPECT_EQ(converted.GetPacketCount(), 1u);
  EXPECT_EQ(converted.fileInfo->convertedFlag, 1);
}

TEST(CScrutanelDoc, ConversionRefusedWhileADocumentHoldsConvertUsb) {
  testsupport::TestFolder folder;
  WriteFile(folder / "old.usb", legacytest::OldestSource());
  // The holder has to outlive the OnOpenDocument call: its open document is what makes convert.usb
  // count as in use. Creating it in a closed scope would let the conversion go ahead.
  auto holder = legacytest::FileDoc(kTraffic, folder / "convert.usb");
  const std::string before = ReadFile(folder / "convert.usb");
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);
  CScrutanelDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(folder / "old.usb"));
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[1].caption, "Sharing violation");
  EXPECT_EQ(boxes.Shown()[1].text,
            "The \"convert.usb\" file is currently in use.\nThe conversion cannot be performed at this time.");
  // Unchanged bytes show that the refusal comes before anything is written to the target.
  EXPECT_EQ(ReadFile(folder / "convert.usb"), before);
}

TEST(CScrutanelDoc, TwoChannelFileWithoutSecondaryPacketsIsRefused) {
  testsupport::TestFolder folder;
  { legacytest::FileDoc(kTraffic, folder / "two.usb"); }
  // The document above is a temporary that ends with its own statement, so the file is closed
  // before its bytes are read and patched.
  std::string bytes = ReadFile(folder / "two.usb");
  // The packets are numbered 0 to 3, so a first secondary packet of 4 lies just past the last one
  // and leaves the secondary channel empty. The value fills bytes 58 to 61 of the header.
  const std::uint32_t count = 4;
  std::memcpy(&bytes[58], &count, 4);  // first secondary packet = packet count
  WriteFile(folder / "two.usb", bytes);
  platform::RecordingMessageBoxes boxes;
  CScrutanelDoc doc;
  EXPECT_FALSE(doc.OnOpenDocument(folder / "two.usb"));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, "Invalid File Format");
  EXPECT_EQ(boxes.Shown()[0].text,
            "This file is supposed to contain traces for 2 channels,\nbut no information was recorded for the "
            "secondary channel.\n\nThe file cannot be opened.");
}

TEST(CScrutanelDoc, GeneratorTextSavesOnlyAsUsb) {
  testsupport::TestFolder folder;
  auto doc = legacytest::MemoryDoc(kTraffic);
  TraceViewState view;
  doc->views.push_back(&view);
  platform::RecordingMessageBoxes boxes;
  EXPECT_FALSE(doc->OnSaveDocument(folder / "again.utg"));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "The document could only be saved as file with .usb extension");
  EXPECT_EQ(boxes.Shown()[0].caption, "Couldn't be saved");
  EXPECT_FALSE(platform::FileExists(folder / "again.utg"));
  EXPECT_TRUE(doc->inMemory);
  // Even the refused save reaches the registered view, with exactly one hint. The document stays
  // in memory, so the next save can still succeed.
  EXPECT_EQ(view.hints, std::vector<int>{29});
  ASSERT_TRUE(doc->OnSaveDocument(folder / "saved.usb"));
  EXPECT_FALSE(doc->inMemory);
  EXPECT_EQ(doc->GetPacketCount(), 4u);
}

TEST(CScrutanelDoc, SaveAsRenamesOrCopies) {
  testsupport::TestFolder folder;
  auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb");
  const std::string original = ReadFile(folder / "a.usb");
  CScrutanelDoc::SaveAsChoice choice;
  choice.path = folder / "copy.usb";
  // The range is inclusive: 0 to 3 covers all four packets, which makes this a save of the whole
  // trace rather than a portion.
  choice.first = 0;
  choice.last = 3;
  choice.rename = false;
  ASSERT_TRUE(doc->SaveAs(choice, nullptr));
  EXPECT_EQ(ReadFile(folder / "copy.usb"), original);
  EXPECT_EQ(ReadFile(folder / "a.usb"), original);
  // After a copy the document belongs to the new file. The rename below therefore moves copy.usb
  // and leaves a.usb where it is.
  EXPECT_EQ(doc->GetPathName(), folder / "copy.usb");
  choice.path = folder / "moved.usb";
  choice.rename = true;
  ASSERT_TRUE(doc->SaveAs(choice, nullptr));
  EXPECT_FALSE(platform::FileExists(folder / "copy.usb"));
  EXPECT_EQ(ReadFile(folder / "moved.usb"), original);
  // The document works on under its new name.
  doc->SetMarker(2, "here", false);
  CScrutanelDoc reopened;
  // Releasing the document before the reopening makes sure the marker is read from moved.usb
  // itself and not from a file still held open.
  doc.reset();
  ASSERT_TRUE(reopened.OnOpenDocument(folder / "moved.usb"));
  EXPECT_EQ(reopened.fileInfo->markers.size(), 1u);
}

TEST(CScrutanelDoc, SaveAsRefusals) {
  testsupport::TestFolder folder;
  auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb");
  const std::string original = ReadFile(folder / "a.usb");
  WriteFile(folder / "locked.usb", "keep me");
  ::chmod((folder / "locked.usb").c_str(), 0444);
  // Mode 0444 does not stop a superuser from writing, so the locked file is used as a refusal case
  // only when access confirms that it is really read-only for this user.
  const bool rootCanWrite = ::access((folder / "locked.usb").c_str(), W_OK) == 0;
  // One SaveAs request together with the only message it may produce.
  struct Case {
    std::string target;
    std::uint32_t first, last;
    bool rename;
    std::string message;
  };
  // The second target names the source by another spelling, so comparing path strings would not
  // catch it. The third asks for packets 150 to 160 of a trace that ends at 3. The same document
  // serves every case, so a refusal must leave it usable for the next.
  std::vector<Case> cases = {
      {folder / "a.usb", 0, 3, true, "File " + (folder / "a.usb") + " cannot be removed"},
      {folder / "./a.usb", 0, 3, false, "File " + (folder / "./a.usb") + " cannot be removed"},
      {folder / "b.usb", 150, 160, true,
       "The packets you specified (150 S-160 S)\ndo not exist in this document (4 packets)."},
  };
  if (!rootCanWrite) cases.push_back({folder / "locked.usb", 0, 3, true, "File " + (folder / "locked.usb") + " cannot be removed"});
  for (const Case& c : cases) {
    // A fresh recorder per case keeps the messages of earlier cases out of the comparison.
    platform::RecordingMessageBoxes boxes;
    CScrutanelDoc::SaveAsChoice choice;
    choice.path = c.target;
    choice.first = c.first;
    choice.last = c.last;
    choice.rename = c.rename;
    EXPECT_FALSE(doc->SaveAs(choice, nullptr)) << c.target;
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
  }
  EXPECT_EQ(ReadFile(folder / "a.usb"), original);
  EXPECT_EQ(ReadFile(folder / "locked.usb"), "keep me");
  // The range is refused before the target is created, so no empty file stays behind.
  EXPECT_FALSE(platform::FileExists(folder / "b.usb"));
  // A portion onto its own source is refused the same way.
  platform::RecordingMessageBoxes boxes;
  EXPECT_FALSE(doc->SavePortion(folder / "a.usb", 1, 2, false, nullptr));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File " + (folder / "a.usb") + " cannot be removed"});
  EXPECT_EQ(ReadFile(folder / "a.usb"), original);
  // A portion onto a trace another document holds open, or onto a file the
  // user may not change, is refused too: both files stay as they were.
  auto other = legacytest::FileDoc(kTraffic, folder / "other.usb");
  const std::string otherBytes = ReadFile(folder / "other.usb");
  std::vector<std::string> portionTargets = {folder / "other.usb"};
  if (!rootCanWrite) portionTargets.push_back(folder / "locked.usb");
  for (const std::string& target : portionTargets) {
    platform::RecordingMessageBoxes refused;
    EXPECT_FALSE(doc->SavePortion(target, 1, 2, false, nullptr)) << target;
    EXPECT_EQ(refused.Texts(), std::vector<std::string>{"File " + target + " cannot be removed"});
  }
  EXPECT_EQ(ReadFile(folder / "other.usb"), otherBytes);
  EXPECT_EQ(ReadFile(folder / "locked.usb"), "keep me");
  // The holder must still be writing to the file that bears this name. Had the refused portion
  // replaced it, the marker would be missing when other.usb is opened again.
  other->SetMarker(1, "still in the file", false);
  other.reset();
  CScrutanelDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument(folder / "other.usb"));
  EXPECT_EQ(reopened.fileInfo->markers.size(), 1u);
}
