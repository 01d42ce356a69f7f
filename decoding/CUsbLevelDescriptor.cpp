#include "decoding/CUsbLevelDescriptor.h"
