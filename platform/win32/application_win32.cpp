/*
 * Pumps the thread's Windows messages for the application object. Run blocks for each message
 * until terminated_ is set, while ProcessMessages drains what is already queued and returns, so
 * long work can call it in between. Both hand messages to Dispatch, which gives Escape to the form
 * before Windows sees it.
 */
#include "platform/application.h"

#include "platform/files.h"
#include "platform/form.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/window_props.h"

#include <commctrl.h>

namespace {

// Esc anywhere in a form clicks its Cancel button.
bool HandleEscape(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE) return false;
  // The key message names the focused control, so the form is looked up from its root window; a
  // root that is no TForm leaves the key to normal dispatch.
  auto* form = dynamic_cast<TForm*>(ControlOfWindow(GetAncestor(message.hwnd, GA_ROOT)));
  if (form == nullptr) return false;
  form->ClickCancelButton();
  return true;
}

void Dispatch(const MSG& message) {
  if (HandleEscape(message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

}  // namespace

void TApplication::Initialize() {
  // The manifest asks for the themed common controls; they must be loaded to take effect.
  InitCommonControls();
}

void TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
  while (!terminated_) {
    MSG message;
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // GetMessageA gives 0 for WM_QUIT and -1 for an error; neither leaves a message to dispatch.
      terminated_ = true;
      break;
    }
    Dispatch(message);
  }
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // WM_QUIT has now been taken off the queue, so the flag is what makes Run stop once control
      // returns to it.
      terminated_ = true;
      continue;
    }
    Dispatch(message);
  }
}

int32_t TApplication::ShowBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
  HWND owner = mainForm_ != nullptr ? reinterpret_cast<HWND>(mainForm_->Handle()) : nullptr;
  // A hidden main form is not used as owner; the box then stands alone.
  if (owner != nullptr && !IsWindowVisible(owner)) owner = nullptr;
  return MessageBoxA(owner, Text.c_str(), Caption.c_str(), Flags);
}

void TApplication::PostQuit() { PostQuitMessage(0); }

std::string TApplication::ExeName() const { return ParamStr0(); }
