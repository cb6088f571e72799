// A form: a small top-level tool window with a fixed client size, centred on the desktop,
// button-face coloured, its controls in "MS Sans Serif" 8 pt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls.h"

class TForm : public TControl {
public:
  // windowClassName names the window class, as the form class is named.
  TForm(TComponent* AOwner, const std::string& windowClassName, int32_t AClientWidth,
        int32_t AClientHeight);
  ~TForm() override;

  void Show();
  // Fires OnCreate once construction is complete (the application object calls it).
  void DoCreate();
  // Fires OnActivate; the backend calls it on every activation. An exception from the handler
  // is shown by the application object and goes no further.
  void DoActivate();
  // Esc: clicks the form's Cancel button, if it has one.
  void ClickCancelButton();
  // The window's close request: closing the main form terminates the application.
  void CloseRequested();
  // The next free child window id.
  int32_t NextControlId() { return ++lastControlId_; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnActivate;

private:
  int32_t lastControlId_ = 0;
};
