// The analyzer program, edition A.
#include "app/CUsbAnalyzerApp.h"

int main(int argc, char** argv) {
  CUsbAnalyzerApp app;
  return app.Run(argc, argv);
}
