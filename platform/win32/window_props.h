// Our windows carry their control in a window property, so that a message for a window of
// someone else's class (a message box, say) is never mistaken for one of ours.
#pragma once

#include "platform/controls.h"
#include "platform/win32/win32_api.h"

TControl* ControlOfWindow(HWND window);
