// The pages of the Go To Time dialog, one per time unit: a child dialog
// placed over the dialog's placeholder that reads and shows a time in its
// own unit. CSecondsTimePage shows the time in seconds. User-interface
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/DialogPlacer.h"
#include "trace/CBusTimeStamp.h"

class CTimeNumberEdit;

class CTimeFormatPage : public platform::CDialogPlacerEx {
  Q_OBJECT

 public:
  CTimeFormatPage(const platform::DialogTemplate& dialogTemplate, QWidget* parent);
  ~CTimeFormatPage() override;

  // The entered time; false (the user was told) when the text is no time.
  virtual bool GetTime(CBusTimeStamp& time) = 0;
  virtual void SetTime(const CBusTimeStamp& time) = 0;
  // The entered time as text; false when the text is no time.
  virtual bool GetTimeText(std::string& text) = 0;
  // The edit that takes the focus when the page is shown.
  virtual QWidget* FocusControl() = 0;

 protected:
  // As the placer's, except that the page itself is skipped and a control
  // whose rectangle holds the whole placeholder grows as well.
  void GrowDialog(QWidget* host, const platform::Rect& placeholder, int dx, int dy) override;
};

class CSecondsTimePage : public CTimeFormatPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 1045;
  static constexpr std::uint32_t kSecondsEditId = 3016;

  explicit CSecondsTimePage(QWidget* parent = nullptr);
  ~CSecondsTimePage() override;

  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
  bool GetTime(CBusTimeStamp& time) override;
  void SetTime(const CBusTimeStamp& time) override;
  bool GetTimeText(std::string& text) override;
  QWidget* FocusControl() override;

  double Seconds() const { return seconds_; }
  // The time stamp count (units of 10 ps) of a number of seconds, truncated.
  static std::int64_t SecondsToTime(double seconds);

 private:
  double seconds_ = 0.0;
  bool initialised_ = false;
  CTimeNumberEdit* edit_ = nullptr;
};
