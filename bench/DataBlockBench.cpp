// The data block dialog on a 16 MB block (offscreen): the time to open it
// (build and show its texts) and to change its unit size, which rebuilds
// the texts and keeps the same bytes in view. Target: each within 1 s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <QApplication>
#include <QComboBox>

#include "platform/ui/QtSupport.h"
#include "traceview/CDataBlockDlg.h"
#include "traceview/CSyncScrollEdit.h"

namespace {

constexpr std::int64_t kBytes = 16 * 1024 * 1024;

const std::vector<std::uint8_t>& Block() {
  static const std::vector<std::uint8_t> block = [] {
    std::vector<std::uint8_t> bytes(kBytes);
    for (std::int64_t i = 0; i < kBytes; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
    return bytes;
  }();
  return block;
}

// Opens the dialog (without a modal loop), runs the action, closes it.
template <class Action>
void WithDialog(Action action) {
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& dialog = static_cast<CDataBlockDlg&>(d);
    dialog.show();
    QApplication::processEvents();
    action(dialog);
    return platform::IDCANCEL;
  });
  CDataBlockDlg dialog(nullptr, nullptr, nullptr, kNoItem, false, Block().data(), kBytes, true, 1, 1000000, 1000100);
  dialog.DoModal();
  platform::Dialog::SetModalHandler(previous);
}

void BM_OpenDataBlock16MB(benchmark::State& state) {
  platform::EnsureQtApplication();
  Block();
  for (auto _ : state) {
    CDataBlockDlg::SharedOptions() = DataBlockOptions();
    WithDialog([](CDataBlockDlg& dialog) { benchmark::DoNotOptimize(dialog.DataEdit()->LineCount()); });
  }
}

void BM_ChangeUnitSize16MB(benchmark::State& state) {
  platform::EnsureQtApplication();
  Block();
  CDataBlockDlg::SharedOptions() = DataBlockOptions();
  WithDialog([&state](CDataBlockDlg& dialog) {
    QComboBox* units = dialog.Item<QComboBox>(CDataBlockDlg::kUnitComboId);
    int index = 0;
    for (auto _ : state) {
      index = (index + 1) % 3;
      units->setCurrentIndex(index);
      emit units->activated(index);
      dialog.DataEdit()->viewport()->repaint();
    }
  });
}

}  // namespace

BENCHMARK(BM_OpenDataBlock16MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeUnitSize16MB)->Unit(benchmark::kMillisecond);
