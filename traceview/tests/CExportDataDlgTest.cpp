// The "Export Data" dialog: the headers and screen rules, the size box, the
// values stored on OK and the missing-input refusals.
#include <functional>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "traceview/CExportDataDlg.h"

namespace {

using D = CExportDataDlg;

int OpenDlg(ExportDataSettings& settings, const std::function<int(D&)>& act) {
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) { return act(static_cast<D&>(d)); });
  D dlg;
  dlg.SetSettings(&settings);
  const int result = dlg.DoModal();
  platform::Dialog::SetModalHandler(previous);
  return result;
}

bool Enabled(D& d, std::uint32_t id) { return d.GetDlgItem(id)->isEnabled(); }

}  // namespace

TEST(ExportDataDlg, OpeningFromAPreviousChoice) {
  ExportDataSettings s;
  s.valid = 1;
  s.address = 5;
  s.endpoint = 2;
  s.direction = 3;
  s.otg = 1;
  s.channel = 1;
  OpenDlg(s, [](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::kAddressEdit), "005");
    EXPECT_EQ(d.GetDlgItemText(D::kEndpointEdit), "02");
    EXPECT_TRUE(d.IsDlgButtonChecked(D::kIn));
    EXPECT_TRUE(d.IsDlgButtonChecked(D::kOtgB));
    EXPECT_TRUE(d.IsDlgButtonChecked(D::kText));
    EXPECT_FALSE(d.IsDlgButtonChecked(D::kToScreen));
    EXPECT_TRUE(Enabled(d, D::kNoHeaders));  // one endpoint, one direction
    return platform::IDCANCEL;
  });
  EXPECT_EQ(s.fixedOne, 1);
  EXPECT_EQ(s.fixedBlock, 2048);

  ExportDataSettings plain;  // no OTG channel choice: the group is hidden
  OpenDlg(plain, [](D& d) {
    EXPECT_FALSE(d.GetDlgItem(D::kOtgA)->isEnabled());
    EXPECT_TRUE(d.GetDlgItem(D::kOtgGroup)->isHidden());
    EXPECT_TRUE(d.IsDlgButtonChecked(D::kEither));
    return platform::IDCANCEL;
  });
}

TEST(ExportDataDlg, HeadersScreenAndSizeRules) {
  ExportDataSettings s;
  OpenDlg(s, [&](D& d) {
    d.SetDlgItemText(D::kAddressEdit, "4");
    d.SetDlgItemText(D::kEndpointEdit, "1");
    EXPECT_FALSE(Enabled(d, D::kNoHeaders));  // "Either" still selected
    d.ClickButton(D::kOut);
    EXPECT_TRUE(Enabled(d, D::kNoHeaders));
    d.ClickButton(D::kNoHeaders);
    EXPECT_EQ(s.headers, 0);
    d.SetDlgItemText(D::kAddressEdit, "128");  // no valid address: headers printed
    EXPECT_FALSE(Enabled(d, D::kNoHeaders));
    EXPECT_FALSE(d.IsDlgButtonChecked(D::kNoHeaders));
    EXPECT_EQ(s.headers, 1);

    d.ClickButton(D::kToScreen);
    EXPECT_EQ(s.toScreen, 1);
    d.ClickButton(D::kBinary);
    EXPECT_FALSE(Enabled(d, D::kToScreen));
    EXPECT_FALSE(d.IsDlgButtonChecked(D::kToScreen));
    EXPECT_EQ(s.toScreen, 0);

    d.SetDlgItemText(D::kSizeEdit, "16");
    EXPECT_TRUE(d.IsDlgButtonChecked(D::kSizeCheck));
    d.SetDlgItemText(D::kSizeEdit, "");
    EXPECT_FALSE(d.IsDlgButtonChecked(D::kSizeCheck));
    return platform::IDCANCEL;
  });
}

TEST(ExportDataDlg, OkStoresTheChoiceOrAsksForMissingInput) {
  platform::RecordingMessageBoxes boxes;
  ExportDataSettings s;
  // No address, or a text that is no number: the dialog stays open.
  for (const char* address : {"", "abc", "1a"}) {
    EXPECT_EQ(OpenDlg(s, [address](D& d) {
                d.SetDlgItemText(D::kAddressEdit, address);
                d.OnOK();
                return platform::IDCANCEL;
              }),
              platform::IDCANCEL);
  }
  // A ticked size without a value: the same.
  OpenDlg(s, [](D& d) {
    d.SetDlgItemText(D::kAddressEdit, "3");
    d.CheckDlgButton(D::kSizeCheck, 1);
    d.OnOK();
    return platform::IDCANCEL;
  });
  ASSERT_EQ(boxes.Shown().size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(boxes.Shown()[i].text, "Please enter the Address !");
    EXPECT_EQ(boxes.Shown()[i].caption, "Missing Input");
  }
  EXPECT_EQ(boxes.Shown()[3].text, "Please enter the desired size.");

  // Address 128 is stored as typed; a blank endpoint means all endpoints;
  // the size is read as a number literal, in kilobytes.
  EXPECT_EQ(OpenDlg(s, [](D& d) {
              d.SetDlgItemText(D::kAddressEdit, "128");
              d.ClickButton(D::kOut);
              d.ClickButton(D::kBinary);
              d.SetDlgItemText(D::kSizeEdit, "0x10");
              d.OnOK();
              return 0;
            }),
            platform::IDOK);
  EXPECT_EQ(s.address, 128);
  EXPECT_EQ(s.endpoint, 128);
  EXPECT_EQ(s.direction, 2);
  EXPECT_EQ(s.binary, 1);
  EXPECT_EQ(s.sizeLimit, 16 * 1024);
  EXPECT_EQ(s.channel, 0);

  // Reopened, "all endpoints" shows as the blank that chose it.
  s.valid = 1;
  OpenDlg(s, [](D& d) {
    EXPECT_EQ(d.GetDlgItemText(D::kEndpointEdit), "");
    d.OnOK();
    return 0;
  });
  EXPECT_EQ(s.endpoint, 128);
  EXPECT_EQ(s.sizeLimit, -1);
}
