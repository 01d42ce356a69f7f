// Decode contexts and the host functions: cell stacks and blocks, the
// members a context makes, the verdicts, RGB, view-field entries and the
// halt of calls by owner.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "decoding/CPBuiltin.h"
#include "decoding/CScriptDecodeContext.h"
#include "decoding/ScriptHostFunctions.h"
#include "decoding/tests/ScriptTestSupport.h"
#include "platform/core/Messages.h"
#include "trace/CJobThread.h"
#include "trace/WindowMessageIds.h"

namespace {

class ScriptContextsTest : public ScriptTest {
 protected:
  ScriptContextsTest() { RegisterScriptHostFunctions(); }
  // Runs function F of the script with the contexts; the result's text.
  std::string Run(const std::string& script, CPContext* in, CPContext* out, const std::string& name = "F") {
    parser_ = Parse(script);
    EXPECT_EQ(parser_->GetErrorCount(), 0) << parser_->GetErrorText();
    CPValue result;
    CallScriptFunction(*parser_, result, in, out, name);
    return result.DumpText();
  }
  std::unique_ptr<CParser> parser_;
};

TEST_F(ScriptContextsTest, FinishClosesOpenBlocksInnerFirstAsTheScriptWould) {
  const std::string open =
      "F() { AddCell(\"A\", 1); BeginCellBlock(\"Outer\", 2); AddCell(\"B\", 3); BeginCellBlock(\"Inner\", 4);"
      " AddCell(\"C\", 5); return Complete(); }\n";
  const std::string closed =
      "F() { AddCell(\"A\", 1); BeginCellBlock(\"Outer\", 2); AddCell(\"B\", 3); BeginCellBlock(\"Inner\", 4);"
      " AddCell(\"C\", 5); EndCellBlock(); EndCellBlock(); return Complete(); }\n";
  CScriptDecodeContext a, b;
  EXPECT_EQ(Run(open, nullptr, &a), "01");
  EXPECT_EQ(a.GetStackDepth(), 5u);  // a header and a content list per block
  EXPECT_EQ(a.GetCurrentBlockName(), "Inner");
  a.Finish();
  Run(closed, nullptr, &b);
  EXPECT_EQ(a.GetStackDepth(), 1u);
  EXPECT_EQ(a.GetCurrentList().DumpText(), b.GetCurrentList().DumpText());
  // The inner block is the last element of the outer block's content.
  const CPValue outer = a.GetCurrentList().GetAt(1);
  const CPValue content = outer.GetAt(outer.GetCount() - 1);
  EXPECT_EQ(content.GetAt(0).AsInt(), 32);
  EXPECT_EQ(content.GetAt(2).GetAt(0).AsString(), "Inner");
}

TEST_F(ScriptContextsTest, EndCellBlockAtTopLevelChangesNothing) {
  CScriptDecodeContext out;
  Run("F() { AddCell(\"A\", 1); EndCellBlock(); AddCell(\"B\", 2); }\n", nullptr, &out);
  EXPECT_EQ(out.GetStackDepth(), 1u);
  EXPECT_EQ(out.GetCurrentList().GetCount(), 2);
}

TEST_F(ScriptContextsTest, BlockNames) {
  struct Case {
    const char* header;
    const char* name;
  } cases[] = {
      {"[\"Config\", 1, NULL, 0, [_FIXEDWIDTH, 40]]", "Config"},
      {"[\"Config\", 1, NULL, 0, [_FIXEDWIDTH, 40], [_BLOCKNAME, \"Cfg\"]]", "Cfg"},
      {"[7, 1, NULL, 0]", ""},
      {"[\"A\", 1, NULL, 0, [_BLOCKNAME, \"X\"], [_BLOCKNAME, \"Y\"]]", "Y"},
      // Element 3 is the colour: a list there names nothing.
      {"[\"A\", 1, NULL, [_BLOCKNAME, \"X\"]]", "A"},
  };
  for (const Case& c : cases) {
    auto parser = Parse(std::string("F() { return ") + c.header + "; }\n");
    CPValue header;
    parser->CallFunction(header, "F", CPValue());
    EXPECT_EQ(CScriptDecodeContext::BlockNameOf(header), c.name) << c.header;
  }
}

TEST_F(ScriptContextsTest, DataContextMembers) {
  const std::uint8_t data[] = {0xA5, 0x01};
  CScriptDataContext none(nullptr, 0, 0, 0);
  EXPECT_TRUE(none.GetMember("Data").IsNull());
  EXPECT_TRUE(none.GetMember("DataLength").IsNull());
  EXPECT_TRUE(none.GetMember("Expanded").IsNull());
  EXPECT_TRUE(none.GetMember("PrepareFldsForDlg").IsNull());
  const std::uint8_t params[] = {9, 8, 7};
  CScriptRequestContext request(data, 2, params, 3, 0x100, 1);
  EXPECT_EQ(request.GetMember("DataLength").AsInt(), 2);
  EXPECT_EQ(request.GetMember("Expanded").AsInt(), 256);
  EXPECT_EQ(request.GetMember("PrepareFldsForDlg").AsInt(), 1);
  EXPECT_EQ(request.GetMember("DecodeParamLen").AsInt(), 3);
  // The bit reader points at Data: the first byte comes first.
  CScriptDecodeContext out;
  EXPECT_EQ(Run("F() { return [NextNBits(8), in.DataLength, in.Data]; }\n", &request, &out), "[A5, 02, 'A501']");
}

TEST_F(ScriptContextsTest, HostFunctionResults) {
  CScriptDecodeContext out;
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
      {"RGB(255, 128, 0)", "80FF"},
      {"RGB(300, 0, 0)", "2C"},
      {"Complete()", "01"},
      {"Pending()", "02"},
      {"Reject()", "04"},
      {"Abort()", "05"},
      {"IsCellBlockExpanded()", "NULL"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(std::string("F() { return ") + c.expression + "; }\n", nullptr, &out), c.result) << c.expression;
  // Without an output context the verdicts of a decode are 3.
  EXPECT_EQ(Run("F() { return [Complete(), Pending(), Reject()]; }\n", nullptr, nullptr), "[03, 03, 04]");
}

TEST_F(ScriptContextsTest, CellValuesOfDataCellsAndSeparators) {
  CScriptDecodeContext out;
  Run("F() { AddDataCell(\"dd\", \"Dwords\", _BYTES); AddSeparator(7); AddEvent(\"a\", 2); }\n", nullptr, &out);
  const CPValue list = out.GetCurrentList();
  ASSERT_EQ(list.GetCount(), 2);
  CPValue expected = CPValue::NewList();
  expected.AddTail(CPValue());
  expected.AddTail(CPValue("dd"));
  expected.AddTail(CPValue());
  expected.AddTail(CPValue());
  expected.AddTail(CPValue("DataBlockDwords"));
  expected.AddTail(CPValue("Dwords"));
  expected.AddTail(CPValue(2));
  expected.AddTail(CPValue(ScriptCellOption::kDataMarker));
  EXPECT_EQ(list.GetAt(0).DumpText(), expected.DumpText());
  const CPValue spacer = list.GetAt(1);
  EXPECT_EQ(spacer.GetCount(), 6);
  EXPECT_EQ(spacer.GetAt(4).AsInt(), ScriptCellOption::kSpacerMarker);
  EXPECT_EQ(spacer.GetAt(5).AsInt(), 7);
  EXPECT_EQ(out.GetEventPairs().size(), 2u);
}

TEST_F(ScriptContextsTest, ViewFieldEntriesNeedSixArguments) {
  CScriptDecodeContext out;
  Run("F() { AddViewFieldEntry(\"a\", 8, 0, \"x\", \"d\"); AddViewFieldEntry(\"b\", 4, 8, \"y\", \"e\", 0); }\n",
      nullptr, &out);
  ASSERT_EQ(out.GetViewFieldEntries().size(), 1u);
  const ViewFieldEntry& e = out.GetViewFieldEntries().front();
  EXPECT_EQ(e.name, "b");
  EXPECT_EQ(e.bitLength, 4);
  EXPECT_EQ(e.bitOffset, 8);
  EXPECT_EQ(e.valueText, "y");
  EXPECT_EQ(e.shown, 0);
}

TEST_F(ScriptContextsTest, TheInterpreterForgetsItsContextsAfterACall) {
  CScriptDecodeContext out;
  Run("F() { AddCell(\"A\", 1); }\n", nullptr, &out);
  EXPECT_EQ(parser_->GetOutputContext(), nullptr);
  EXPECT_EQ(parser_->GetInputContext(), nullptr);
}

// Two built-ins for a call that ends by an exception: one throws, the other
// runs a second interpreter's function from inside a running call.
struct ThrowingBuiltin : CPBuiltin {
  ThrowingBuiltin() : CPBuiltin("TestThrowFromHost") {}
  CPValue Call(const CPValue&) override { throw std::runtime_error("host failure"); }
};
struct NestedCallBuiltin : CPBuiltin {
  NestedCallBuiltin() : CPBuiltin("TestCallInnerScript") {}
  CPValue Call(const CPValue&) override {
    CPValue result;
    CallScriptFunction(*inner, result, nullptr, output, "G", CPValue(), owner);
    return result;
  }
  CParser* inner = nullptr;
  CPContext* output = nullptr;
  const void* owner = nullptr;
};

TEST_F(ScriptContextsTest, ACallEndedByAnExceptionLeavesNoContextsAndNoWatchBehind) {
  static ThrowingBuiltin throwing;
  static NestedCallBuiltin nested;
  throwing.Register();
  nested.Register();
  auto inner = Parse("G() { TestThrowFromHost(); return 2; }\n");
  int owner = 0;
  CScriptDecodeContext innerOut;
  nested.inner = inner.get();
  nested.output = &innerOut;
  nested.owner = &owner;
  CScriptDecodeContext out;
  // The inner call is a nested one: its exception unwinds through it to the
  // outer call, which stops its script.
  EXPECT_EQ(Run("F() { TestCallInnerScript(); return 1; }\n", nullptr, &out), "NULL");
  EXPECT_GT(parser_->GetErrorCount(), 0);
  EXPECT_EQ(inner->GetInputContext(), nullptr);
  EXPECT_EQ(inner->GetOutputContext(), nullptr);
  // The watchdog no longer knows the call: halting its owner reaches nothing.
  HaltScriptsOf(&owner);
  EXPECT_EQ(inner->GetHaltFlag(), 0);
}

TEST_F(ScriptContextsTest, HaltingAnOwnerStopsItsRunningCall) {
  auto parser = Parse("F() { i = 0; while (i < 30000) { j = 0; while (j < 30000) { j++; } i++; } return 1; }\n");
  int owner = 0;
  CScriptDecodeContext out;
  CPValue result(9);
  std::atomic<bool> ended{false};
  std::thread call([&] {
    CallScriptFunction(*parser, result, nullptr, &out, "F", CPValue(), &owner);
    ended = true;
  });
  // The call may not have started yet: halt until it has ended (its
  // messages are read once it has).
  for (int i = 0; i < 400 && !ended; ++i) {
    HaltScriptsOf(&owner);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  call.join();
  EXPECT_TRUE(result.IsNull());
  EXPECT_NE(parser->GetMessageText().find("Evaluation terminated by halt request."), std::string::npos);
}

// A job thread whose one job runs a long script call.
class ScriptJobThread : public CJobThread {
 public:
  static constexpr std::uint32_t kRun = kMsgDecodeLevels;
  explicit ScriptJobThread(CParser& parser) : CJobThread(1, "script job"), parser_(parser) {}
  ~ScriptJobThread() override { Stop(); }
  std::atomic<bool> done{false};
  CPValue result{9};

 protected:
  platform::LRESULT OnMessage(const platform::Message& m) override {
    if (m.message != kRun || QueueIfBusy(0, m.message, m.wParam, m.lParam)) return 0;
    BeginJob(0);
    CScriptDecodeContext out;
    CallScriptFunction(parser_, result, nullptr, &out, "F");
    done = true;
    EndJob(0);
    return 0;
  }

 private:
  CParser& parser_;
};

TEST_F(ScriptContextsTest, CancellingAJobHaltsItsScriptCall) {
  auto parser = Parse("F() { i = 0; while (i < 30000) { j = 0; while (j < 30000) { j++; } i++; } return 1; }\n");
  ScriptJobThread jobs(*parser);
  CJobSlot& slot = jobs.GetSlot(0);
  slot.Prepare();
  ASSERT_TRUE(jobs.Start());
  ASSERT_TRUE(jobs.Post(ScriptJobThread::kRun));
  // Cancelled while requested or while running: either way the call stops.
  while (slot.GetState() == CJobSlot::stateRequested) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  slot.Cancel(false);
  for (int i = 0; i < 2000 && !jobs.done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(jobs.done);
  EXPECT_TRUE(jobs.result.IsNull());
  EXPECT_NE(parser->GetMessageText().find("Evaluation terminated by halt request."), std::string::npos);
}

TEST_F(ScriptContextsTest, ACallOnTheUserInterfaceThreadIsHaltedAfterTheTimeLimit) {
  auto parser = Parse("F() { i = 0; while (i < 30000) { j = 0; while (j < 30000) { j++; } i++; } return 1; }\n");
  platform::MarkUiThread();
  CScriptDecodeContext out;
  CPValue result(9);
  const auto start = std::chrono::steady_clock::now();
  CallScriptFunction(*parser, result, nullptr, &out, "F");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(result.IsNull());
  EXPECT_NE(parser->GetMessageText().find("Evaluation terminated by halt request."), std::string::npos);
  EXPECT_GE(took, std::chrono::milliseconds(kUiScriptTimeLimitMs));
  EXPECT_LT(took, std::chrono::milliseconds(kUiScriptTimeLimitMs + 3000));
}

// The child's exits when it cannot set up its case: root cannot be
// dropped, or threads are still made under the limit.
constexpr int kCannotDropRoot = 77;
constexpr int kThreadsStillMade = 78;

// Ends the process: 0 when a call on the user-interface thread, made while
// the system refuses every new thread (so the watchdog cannot start), runs
// to its result and leaves nothing behind: the parser's contexts are the
// ones before, a halt of its owner afterwards reaches nothing, and once
// threads may be made again the next call has its time limit. The limit
// holds for a user other than root: root is dropped where the test runs as
// root. Where the case cannot be set up, one of the exits above.
[[noreturn]] void CallWhileNoThreadCanStart(CParser& quick, CParser& endless) {
  platform::MarkUiThread();
  rlimit limit{};
  getrlimit(RLIMIT_NPROC, &limit);
  const rlimit one{1, limit.rlim_max};
  setrlimit(RLIMIT_NPROC, &one);
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(kCannotDropRoot);
  try {
    std::thread([] {}).join();
    std::_Exit(kThreadsStillMade);
  } catch (const std::system_error&) {
  }
  int owner = 0;
  CScriptDecodeContext in, out;
  CPValue result;
  try {
    CallScriptFunction(quick, result, &in, &out, "F", CPValue(), &owner);
  } catch (const std::exception&) {
    std::_Exit(2);
  }
  if (result.AsInt() != 7) std::_Exit(3);
  if (quick.GetInputContext() != nullptr || quick.GetOutputContext() != nullptr) std::_Exit(4);
  HaltScriptsOf(&owner);
  if (quick.GetHaltFlag() != 0) std::_Exit(5);
  setrlimit(RLIMIT_NPROC, &limit);
  CPValue halted(9);
  CallScriptFunction(endless, halted, nullptr, &out, "F");
  std::_Exit(halted.IsNull() ? 0 : 6);
}

TEST_F(ScriptContextsTest, ACallMadeWhileNoThreadCanStartRunsAndLeavesNothingBehind) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process without the watchdog started
  auto quick = Parse("F() { return 7; }\n");
  auto endless = Parse("F() { i = 0; while (i < 30000) { j = 0; while (j < 30000) { j++; } i++; } return 1; }\n");
  int code = -1;
  const auto exited = [&code](int status) {
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFEXITED(status);
  };
  EXPECT_EXIT(CallWhileNoThreadCanStart(*quick, *endless), exited, "");
  GTEST_FLAG_SET(death_test_style, style);  // the tests after this one run as before
  if (code == kCannotDropRoot) GTEST_SKIP() << "root cannot be dropped here (setgid/setuid to 65534 refused)";
  if (code == kThreadsStillMade) GTEST_SKIP() << "threads are still made under a process limit of one";
  EXPECT_EQ(code, 0) << "the call failed its check " << code;
}

}  // namespace
