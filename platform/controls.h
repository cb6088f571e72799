// The form's controls: a thin class over one window each. Labels size themselves to their text;
// a right-justified label keeps its right edge. A Cancel button is clicked by the Esc key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/component.h"
#include "platform/window_handle.h"

class TForm;

using TNotifyEvent = std::function<void(TObject& Sender)>;

class TControl : public TComponent {
public:
  ~TControl() override;

  const std::string& GetCaption() const { return caption_; }
  virtual void SetCaption(const std::string& Value);
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  int32_t GetLeft() const { return left_; }
  int32_t GetTop() const { return top_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  TWindowHandle Handle() const { return handle_; }

protected:
  explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}
  void CreateHandle(TWindowHandle parent, const TWindowSpec& spec);

  std::string caption_;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  TWindowHandle handle_ = 0;
};

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
public:
  // Placed at left, top; the width and height are the design size until the text sets them.
  TLabel(TForm& Parent, int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight,
         TAlignment AAlignment = taLeftJustify, bool AAutoSize = true);

  void SetCaption(const std::string& Value) override;
  TAlignment GetAlignment() const { return alignment_; }

private:
  void AdjustBounds();

  TAlignment alignment_;
  bool autoSize_;
};

class TButton : public TControl {
public:
  TButton(TForm& Parent, int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);

  bool GetCancel() const { return cancel_; }
  void SetCancel(bool Value) { cancel_ = Value; }
  // Fires OnClick; an exception from the handler is shown by the application object.
  void Click();

  TNotifyEvent OnClick;

private:
  bool cancel_ = false;
};
