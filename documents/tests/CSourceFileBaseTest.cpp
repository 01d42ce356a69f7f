// The source-file base of the reader of older trace files.
#include <fstream>

#include <gtest/gtest.h>

#include "documents/CSourceFileBase.h"
#include "tools/testsupport/TestFolder.h"

TEST(CSourceFileBase, AnswersWhetherItsFileIsOpen) {
  testsupport::TestFolder dir;
  CSourceFileBase missing(dir / "missing.usb");
  EXPECT_EQ(missing.IsOpen(), 0);
  EXPECT_EQ(missing.OpenError().cause(), platform::FileException::fileNotFound);
  for (int answer : {missing.GetFormat(), missing.CheckFormat(1), missing.ReadHeader(), missing.ReadDirectory(),
                     missing.ReadSection(1), missing.ReadRecords(1), missing.ReadMarkers(1), missing.ReadOptions(1),
                     missing.ReadExtra(1)})
    EXPECT_EQ(answer, 0);

  // The temporary stream closes at the end of this statement, so the byte is written out before
  // the constructor below opens the file.
  std::ofstream(dir / "old.usb") << "x";
  CSourceFileBase present(dir / "old.usb");
  EXPECT_EQ(present.IsOpen(), 1);
  // The missing file gave 0 here too, so only IsOpen tells the two apart.
  EXPECT_EQ(present.GetFormat(), 0);
  // The file holds just one byte, so a 1 does not mean that a header was found.
  EXPECT_EQ(present.ReadHeader(), 1);
  EXPECT_EQ(present.ReadRecords(3), 1);
}
