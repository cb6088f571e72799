// What the form and its controls ask of a window backend: one window per object, positions in
// pixels at 96 pixels per inch, the backend scaling them to the screen.
#pragma once

#include <cstdint>
#include <string>

class TControl;

using TWindowHandle = intptr_t;

enum class TWindowKind : uint8_t { Form, Label, RightLabel, Button };

struct TWindowSpec {
  TWindowKind kind = TWindowKind::Form;
  std::string className;  // forms only: the window class registered for them
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;  // of the client area for a form
  int32_t height = 0;
  int32_t id = 0;  // controls: the child window id
};

struct TTextExtent {
  int32_t width = 0;
  int32_t height = 0;
};

// parent is 0 for a form. The backend keeps owner to route messages back to it.
TWindowHandle CreateBackendWindow(TControl& owner, TWindowHandle parent, const TWindowSpec& spec);
void DestroyBackendWindow(TWindowHandle window);
void SetBackendWindowText(TWindowHandle window, const std::string& text);
void SetBackendWindowBounds(TWindowHandle window, int32_t left, int32_t top, int32_t width,
                            int32_t height);
// Centres a form on the desktop and shows it; activation follows as the system decides.
void ShowBackendForm(TWindowHandle window);
// The extent of one line of text in the window's font.
TTextExtent MeasureBackendText(TWindowHandle window, const std::string& text);
