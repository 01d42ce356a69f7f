#include "device/CAnalyzerDevice.h"

namespace {
CAnalyzerDevice* g_device = nullptr;
}

int CAnalyzerDevice::Connect() {
  connected = false;
  lastStatus = 2;
  return 0;
}

CAnalyzerDevice* GetCurrentAnalyzerDevice() { return g_device; }

void SetCurrentAnalyzerDevice(CAnalyzerDevice* device) { g_device = device; }

CUsbAnalyzerBoard* GetAnalyzerBoard() { return g_device != nullptr ? g_device->GetBoard() : nullptr; }
