/*
 * Defines the process-wide thread flag, false until a TThreadHandle is constructed.
 */
#include "platform/sync.h"

std::atomic<bool> IsMultiThread{false};
