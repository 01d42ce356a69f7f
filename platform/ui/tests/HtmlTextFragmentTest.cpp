#include <gtest/gtest.h>

#include "platform/ui/HtmlCtrl.h"

namespace {

TEST(CHtmlTextFragment, TurnsTextWithStyleIntoEscapedHtml) {
  struct Case {
    CHtmlTextFragment fragment;
    const char* html;
  };
  const Case cases[] = {
      // Line feeds and the indentation after them survive.
      {CHtmlTextFragment("a\n  b", CHtmlTextFragment::kNoColor, 0, "", 0, 10), "a<BR>&nbsp;&nbsp;b"},
      // Red, bold and underlined: the tags close in reverse order.
      {CHtmlTextFragment("x", 0x0000FF, 0, "", CHtmlTextFragment::kBold | CHtmlTextFragment::kUnderline, 0),
       "<FONT color=\"#FF0000\"><b><u>x</u></b></FONT>"},
      {CHtmlTextFragment("a b", CHtmlTextFragment::kNoColor, 3, "Arial", CHtmlTextFragment::kTeletype, 1 | 4),
       "<FONT size=\"3\" face=\"Arial\"><tt>a&nbsp;b"},
      // Text stays text: markup in a trace comment cannot add a link.
      {CHtmlTextFragment("<a href=\"app:recoptions_apply\">&</a>"),
       "&lt;a href=&quot;app:recoptions_apply&quot;&gt;&amp;&lt;/a&gt;"},
      {CHtmlTextFragment("f", CHtmlTextFragment::kNoColor, 0, "\"><script>"),
       "<FONT face=\"&quot;&gt;&lt;script&gt;\">f</FONT>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fragment.ToHtml(), c.html);
  CHtmlTextFragment f("t", 0x00FF00, 2, "Arial", 1, 2);
  f.SetText("u", true);
  EXPECT_EQ(f.ToHtml(), "u");
}

}  // namespace
