// Lets the trace store's passes (walkers, decoders) report through the
// program's progress reporter, CTaskProgress.
#pragma once

// Installs the bridge once; later calls do nothing.
void InstallTaskProgressReporter();
