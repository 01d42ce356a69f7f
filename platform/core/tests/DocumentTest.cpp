#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/Document.h"
#include "platform/core/Sync.h"

namespace {

// A view whose window records posts; a post can be held open to show what
// the user-interface thread may do meanwhile.
class PostedView : public platform::DocumentView, public platform::MessageTarget {
 public:
  void OnUpdate(platform::DocumentView*, platform::LPARAM, void*) override {}
  platform::MessageTarget* ViewTarget() override { return this; }
  bool Post(std::uint32_t message, platform::WPARAM, platform::LPARAM) override {
    if (holdPost) {
      entered.Set();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finished = true;
    }
    posted.push_back(message);
    return true;
  }
  platform::LRESULT Send(std::uint32_t, platform::WPARAM, platform::LPARAM) override { return 0; }

  bool holdPost = false;
  platform::Event entered{true, false};
  std::atomic<bool> finished{false};
  std::vector<std::uint32_t> posted;
};

class PlainDocument : public platform::Document {};

TEST(DocumentViews, PostsReachEveryViewButTheExceptedOne) {
  PlainDocument doc;
  doc.SetAutoDelete(false);
  PostedView a, b;
  doc.AddView(&a);
  doc.AddView(&b);
  doc.PostToViews(0x8009, 0, 0, &a);
  doc.PostToViews(0x800A, 0, 0);
  EXPECT_EQ(a.posted, std::vector<std::uint32_t>({0x800A}));
  EXPECT_EQ(b.posted, std::vector<std::uint32_t>({0x8009, 0x800A}));
  doc.RemoveView(&a);
  doc.RemoveView(&b);
}

TEST(DocumentViews, AViewLeavesOnlyAfterAPostFromAnotherThreadIsDone) {
  // A background job posts to the views while the user closes one: the view
  // must not go (and its window be destroyed) in the middle of the post.
  PlainDocument doc;
  doc.SetAutoDelete(false);
  PostedView view;
  view.holdPost = true;
  doc.AddView(&view);
  std::thread job([&] { doc.PostToViews(0x8009, 0, 0); });
  ASSERT_TRUE(view.entered.Wait(5000));
  doc.RemoveView(&view);
  EXPECT_TRUE(view.finished);
  EXPECT_EQ(view.GetDocument(), nullptr);
  job.join();
}

}  // namespace
