#include "trace/LevelItemId.h"
