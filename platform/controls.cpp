#include "platform/controls.h"

#include "platform/application.h"
#include "platform/form.h"

namespace {

// A child of the form at these bounds, with the form's next child id: ids go in creation order.
TWindowSpec ChildSpec(TForm& parent, TWindowKind kind, int32_t left, int32_t top, int32_t width,
                      int32_t height) {
  TWindowSpec spec;
  spec.kind = kind;
  spec.left = left;
  spec.top = top;
  spec.width = width;
  spec.height = height;
  spec.id = parent.NextControlId();
  return spec;
}

}  // namespace

TControl::~TControl() {
  if (handle_ != 0) DestroyBackendWindow(handle_);
}

void TControl::CreateHandle(TWindowHandle parent, const TWindowSpec& spec) {
  left_ = spec.left;
  top_ = spec.top;
  width_ = spec.width;
  height_ = spec.height;
  handle_ = CreateBackendWindow(*this, parent, spec);
}

void TControl::SetCaption(const std::string& Value) {
  caption_ = Value;
  SetBackendWindowText(handle_, Value);
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  SetBackendWindowBounds(handle_, left_, top_, width_, height_);
}

TLabel::TLabel(TForm& Parent, int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight,
               TAlignment AAlignment, bool AAutoSize)
    : TControl(&Parent), alignment_(AAlignment), autoSize_(AAutoSize) {
  const TWindowKind kind =
      AAlignment == taRightJustify ? TWindowKind::RightLabel : TWindowKind::Label;
  CreateHandle(Parent.Handle(), ChildSpec(Parent, kind, ALeft, ATop, AWidth, AHeight));
}

void TLabel::SetCaption(const std::string& Value) {
  // Resized before the text shows, so that a longer text is never clipped on screen.
  caption_ = Value;
  AdjustBounds();
  SetBackendWindowText(handle_, Value);
}

void TLabel::AdjustBounds() {
  if (!autoSize_) return;
  const TTextExtent extent = MeasureBackendText(handle_, caption_);
  // A right-justified label grows to the left: its right edge stays where it was designed.
  const int32_t newLeft = alignment_ == taRightJustify ? left_ + width_ - extent.width : left_;
  SetBounds(newLeft, top_, extent.width, extent.height);
}

TButton::TButton(TForm& Parent, int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
    : TControl(&Parent) {
  CreateHandle(Parent.Handle(),
               ChildSpec(Parent, TWindowKind::Button, ALeft, ATop, AWidth, AHeight));
}

void TButton::Click() {
  if (!OnClick) return;
  try {
    OnClick(*this);
  } catch (const std::exception& e) {
    Application->ShowException(e);
  }
}
