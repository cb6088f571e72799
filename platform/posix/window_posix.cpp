/*
 * Keeps each window as a record in HeadlessDesktop().windows instead of showing anything. A handle
 * is the record's index plus one, so destroying a window only marks its record: removing it would
 * shift the handles of those after it. The other calls go through Find and do nothing for a dead
 * or unknown handle, while new texts and shown forms are logged.
 */
#include "platform/window_handle.h"

#include "platform/form.h"
#include "platform/posix/headless_desktop.h"

namespace {

// The pointer leads into the container itself, so do not keep it across a CreateBackendWindow
// call, which may move the records.
THeadlessWindow* Find(TWindowHandle window) {
  auto& windows = HeadlessDesktop().windows;
  if (window <= 0 || static_cast<size_t>(window) > windows.size()) return nullptr;
  THeadlessWindow& w = windows[static_cast<size_t>(window) - 1];
  return w.destroyed ? nullptr : &w;
}

}  // namespace

TWindowHandle CreateBackendWindow(TControl& owner, TWindowHandle /*parent*/,
                                  const TWindowSpec& spec) {
  THeadlessWindow w;
  // The owner is kept as a bare pointer and used again when text is set or the form is shown, so
  // it must outlive those calls.
  w.owner = &owner;
  w.kind = spec.kind;
  w.left = spec.left;
  w.top = spec.top;
  w.width = spec.width;
  w.height = spec.height;
  auto& windows = HeadlessDesktop().windows;
  windows.push_back(w);
  return static_cast<TWindowHandle>(windows.size());
}

void DestroyBackendWindow(TWindowHandle window) {
  if (THeadlessWindow* w = Find(window)) w->destroyed = true;
}

void SetBackendWindowText(TWindowHandle window, const std::string& text) {
  THeadlessWindow* w = Find(window);
  if (w == nullptr) return;
  w->text = text;
  HeadlessDesktop().log.push_back(w->owner->GetName() + ": " + text);
}

void SetBackendWindowBounds(TWindowHandle window, int32_t left, int32_t top, int32_t width,
                            int32_t height) {
  THeadlessWindow* w = Find(window);
  if (w == nullptr) return;
  w->left = left;
  w->top = top;
  w->width = width;
  w->height = height;
}

void ShowBackendForm(TWindowHandle window) {
  THeadlessWindow* w = Find(window);
  if (w == nullptr) return;
  w->shown = true;
  TControl* owner = w->owner;
  HeadlessDesktop().log.push_back("show " + owner->GetName());
  // Shown means activated here, as a newly shown window of the foreground program is.
  if (auto* form = dynamic_cast<TForm*>(owner)) {
    HeadlessDesktop().log.push_back("activate " + form->GetName());
    // The record is not touched after this call, as an activation that creates windows could move
    // it.
    form->DoActivate();
  }
}

// Length counts bytes and line breaks add no height: a text of 5 bytes measures 30 by 13.
TTextExtent MeasureBackendText(TWindowHandle /*window*/, const std::string& text) {
  // A fixed pitch: six pixels a character, one line 13 high.
  return {static_cast<int32_t>(text.size()) * 6, 13};
}
