/*
 * Checks integer scaling, the tick source, the version constants and message boxes. Ticks and
 * boxes go through replaceable global hooks: a test installs its own source or recorder, and the
 * default behaviour returns once that is removed.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/core/MessageBox.h"
#include "platform/core/Util.h"
#include "platform/core/Version.h"

namespace {

// 10*3/4 is 7.5 and gives 8, and -7.5 gives -8. A zero divisor or a result outside int gives -1,
// which a caller cannot tell from a true -1. INT_MAX*2/2 succeeds, since only the final result has
// to fit in an int.
TEST(Util, MulDivRoundsHalfAwayFromZeroAndFailsWithMinusOne) {
  struct Case {
    std::int64_t a, b, c;
    int expected;
  } cases[] = {
      {10, 3, 4, 8},    {-10, 3, 4, -8}, {10, 3, -4, -8}, {5, -3, 2, -8},  {7, 1, 2, 4},
      {6, 1, 4, 2},     {1, 1, 0, -1},   {INT_MAX, 2, 1, -1}, {INT_MAX, 2, 2, INT_MAX},
      {INT_MIN, 1, 1, INT_MIN}, {100000, 100000, 1000, 10000000},
      // Counts past 32 bits (trace views scale item counts).
      {5000000000, 3000, 10000000000, 1500}, {4294967295, 2999, 4294967295, 2999},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Util, TickSourceCanBeReplaced) {
  platform::SetTickSource([] { return std::uint64_t{0x1'0000'0005}; });
  EXPECT_EQ(platform::GetTickCount64(), 0x1'0000'0005u);
  // The low 32 bits of 0x100000005 are 5.
  EXPECT_EQ(platform::GetTickCount(), 5u);  // wraps like a 32-bit tick count
  // Null brings back the default source, which must not run backwards between two calls.
  platform::SetTickSource(nullptr);
  const auto a = platform::GetTickCount64();
  EXPECT_LE(a, platform::GetTickCount64());
}

TEST(Version, GeneratedHeaderCarriesTheProgramVersion) {
  // Both constants are pinned, so a new version or build number has to be changed here too.
  EXPECT_EQ(platform::kProgramVersion, 0x0215);
  EXPECT_EQ(platform::kProgramBuild, 358u);
}

TEST(MessageBox, DefaultButtonAnswers) {
  using namespace platform;
  EXPECT_EQ(DefaultAnswer(MB_OK), IDOK);
  EXPECT_EQ(DefaultAnswer(MB_YESNO | MB_ICONWARNING), IDYES);
  EXPECT_EQ(DefaultAnswer(MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(DefaultAnswer(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
  // A default that points past the last button falls back to the first.
  EXPECT_EQ(DefaultAnswer(MB_OKCANCEL | MB_DEFBUTTON3), IDOK);  // no third button
  EXPECT_EQ(DefaultAnswer(MB_ABORTRETRYIGNORE | MB_DEFBUTTON2), IDRETRY);
  EXPECT_EQ(DefaultAnswer(MB_RETRYCANCEL), IDRETRY);
}

TEST(MessageBox, RecordingHandlerRecordsTextIconButtonsAndAnswers) {
  using namespace platform;
  {
    RecordingMessageBoxes boxes;
    // A queued answer serves one box; the second box below finds none and gets its default, OK.
    boxes.QueueAnswer(IDNO);
    EXPECT_EQ(MessageBox("Save changes?", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBox("Incorrect File Format!\r\n\r\nx", MB_ICONERROR, "Error"), IDOK);
    auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Save changes?");
    // Buttons and icon are passed in one flags value and taken apart again here.
    EXPECT_EQ(shown[0].buttons(), MB_YESNO);
    EXPECT_EQ(shown[0].icon(), MB_ICONQUESTION);
    EXPECT_EQ(shown[1].caption, "Error");
    EXPECT_EQ(shown[1].icon(), MB_ICONERROR);
    {
      // The newest recorder receives the boxes, and its destruction hands them back to the outer
      // one, so recorders must end in reverse order.
      RecordingMessageBoxes inner;
      MessageBox("inner");
      EXPECT_EQ(inner.Texts(), std::vector<std::string>{"inner"});
    }
    MessageBox("outer again");  // the outer recorder is back
    EXPECT_EQ(boxes.Texts().back(), "outer again");
  }
  // Without a handler: standard error and the default button.
  EXPECT_EQ(MessageBox("No handler", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

}  // namespace
