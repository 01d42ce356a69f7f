#include "decoding/CClassDecodingManager.h"
