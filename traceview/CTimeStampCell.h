// The time stamp of a row (kind 105): the record's time less the view's time
// reference, as seconds, microframe count and offset in hexadecimal or
// decimal by the kind's format. User-interface thread.
#pragma once

#include "trace/CBusTimeStamp.h"
#include "traceview/CCell.h"

class CTimeStampCell : public CCell {
 public:
  CTimeStampCell(CTraceLine* row, const CBusTimeStamp& timeStamp);

  // The shown time and its description.
  void PrepareText() override;
  void BuildContextMenu(QMenu& menu) override;

  const CBusTimeStamp& GetTimeStamp() const { return timeStamp_; }

 private:
  CBusTimeStamp timeStamp_;
};
