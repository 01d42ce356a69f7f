// The analyzer program, edition B.
#include "editionb/CQuorbelAnalyzerApp.h"

int main(int argc, char** argv) {
  CQuorbelAnalyzerApp app;
  return app.Run(argc, argv);
}
