/*
 * Holds the process-wide application pointer atomically, so threads can read it during a
 * replacement.
 */
#include "appservices/AnalyzerAppServices.h"

#include <atomic>

namespace {
std::atomic<AnalyzerAppServices*> g_app{nullptr};
}

AnalyzerAppServices* GetAnalyzerApp() { return g_app.load(); }

// Takes no ownership: the previous object is not deleted.
void SetAnalyzerApp(AnalyzerAppServices* app) { g_app.store(app); }
