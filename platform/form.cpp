/*
 * Creates a form's window and turns activation, Esc and close requests into handler calls or
 * termination. Construction makes the window but fires nothing; OnCreate waits for DoCreate, whose
 * exceptions, unlike those of DoActivate, pass to the caller.
 */
#include "platform/form.h"

#include "platform/application.h"

TForm::TForm(TComponent* AOwner, const std::string& windowClassName, int32_t AClientWidth,
             int32_t AClientHeight)
    : TControl(AOwner) {
  TWindowSpec spec;
  spec.kind = TWindowKind::Form;
  spec.className = windowClassName;
  spec.width = AClientWidth;
  spec.height = AClientHeight;
  CreateHandle(0, spec);
}

TForm::~TForm() {
  // The controls' windows go with the form's; they must not outlive it as handles.
  while (GetComponentCount() > 0) delete GetComponent(GetComponentCount() - 1);
}

void TForm::Show() { ShowBackendForm(handle_); }

void TForm::DoCreate() {
  if (OnCreate) OnCreate(*this);
}

void TForm::DoActivate() {
  if (!OnActivate) return;
  try {
    OnActivate(*this);
  } catch (const std::exception& e) {
    Application->ShowException(e);
  }
}

void TForm::ClickCancelButton() {
  // Controls are tried in creation order and only the first Cancel button is clicked. The list is
  // not touched after Click, whose handler may change it.
  for (int32_t i = 0; i < GetComponentCount(); ++i) {
    auto* button = dynamic_cast<TButton*>(GetComponent(i));
    if (button != nullptr && button->GetCancel()) {
      button->Click();
      return;
    }
  }
}

void TForm::CloseRequested() {
  if (Application != nullptr && Application->GetMainForm() == this) Application->Terminate();
}
