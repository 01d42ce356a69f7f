#include "device/CUsbRecOptions.h"
