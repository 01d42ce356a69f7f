// The CSV writer: header lines of the two column sets, quoting, matching by
// caption without regard to case, empty fields and the CR LF line end.
#include <gtest/gtest.h>

#include <sstream>

#include "documents/CCsvRowWriter.h"

TEST(CsvRowWriter, HeaderLinesOfBothSets) {
  CCsvRowWriter packets(CCsvRowWriter::PacketColumns());
  packets.ResetValuesToCaptions();
  EXPECT_EQ(packets.FormatRow(),
            "Packet,Ch,Time Stamp,H,Dr,Sp,Sync,Pid,Frame,Ad,Ep,CRC5,CRC16,EOP,HiEOP,Reset,Sus,Rsm,ChK,ChJ,FSK,FSJ,SE0,"
            "SE1,VBus,SC,HbA,P,S,E,ET,External,PL,Data\n");
  CCsvRowWriter transactions(CCsvRowWriter::TransactionColumns());
  transactions.ResetValuesToCaptions();
  EXPECT_EQ(transactions.FormatRow(),
            "Transaction,Packet,Ch,Time Stamp,H,Pid,Frame,Ad,Ep,T,D,Tp,R,bRequest,wValue,wIndex,wLength,Hand,Reset,"
            "Sus,Rsm,SE0,SE1,VBus,HNP,SRP,Data\n");
}

TEST(CsvRowWriter, ValuesByCaptionQuotedAndEndedWithCrLf) {
  CCsvRowWriter w(CCsvRowWriter::PacketColumns());
  w.ClearValues();
  EXPECT_EQ(w.FormatRow(), std::string(33, ',') + "\n");  // no matching cells

  struct Case {
    const char* value;
    const char* written;
  } cases[] = {
      {"abc", "abc"},
      {"a\"b,c", "\"a\"\"b,c\""},
      {"\"x\"", "\"\"\"x\"\"\""},
      {"1,2", "\"1,2\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    w.ClearValues();
    w.SetValueFromCell("time stamp", c.value);  // captions match without regard to case
    w.SetValueFromCell("No Such Column", "ignored");
    EXPECT_EQ(w.FormatRow(), ",," + std::string(c.written) + std::string(31, ',') + "\n") << c.value;
  }
  w.ClearValues();
  w.SetValueFromCell("Packet", "7");
  w.SetValueFromCell("Data", "01 02");
  std::ostringstream out;
  w.WriteRow(out);
  EXPECT_EQ(out.str(), "7" + std::string(33, ',') + "01 02\r\n");
}
