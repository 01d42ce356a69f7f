// The "Import Parameters" dialog (14914) of File > Import: the recorded
// branch speed, the debugging options of the import, explicit idle and the
// VCD variable names of D+ and D-. User-interface thread.
#pragma once

#include <cstdint>

#include "documents/VcdImport.h"
#include "platform/ui/Dialog.h"

class CImportVCDParamsDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr int kIdd = 14914;
  static constexpr std::uint32_t kHigh = 1001;
  static constexpr std::uint32_t kFull = 1002;
  static constexpr std::uint32_t kLow = 1003;
  static constexpr std::uint32_t kKeepFiles = 1004;
  static constexpr std::uint32_t kPrintIgnored = 1005;
  static constexpr std::uint32_t kBitstreamText = 1006;
  static constexpr std::uint32_t kPacketText = 1007;
  static constexpr std::uint32_t kExplicitIdle = 1008;
  static constexpr std::uint32_t kDPlus = 1009;
  static constexpr std::uint32_t kDMinus = 1010;
  static constexpr int kNameLimit = 15;

  explicit CImportVCDParamsDlg(const VcdImportParams& params, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
  const VcdImportParams& Params() const { return params_; }

 private:
  VcdImportParams params_;
};
