#include "platform/sync.h"

bool IsMultiThread = false;
