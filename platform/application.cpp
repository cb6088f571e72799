/*
 * Holds back a quit request while boxDepth_ counts an open message box, nested ones included, and
 * posts it once the outermost box has returned.
 */
#include "platform/application.h"

#include "platform/form.h"

TApplication* Application = nullptr;

TApplication::TApplication() : TComponent(nullptr) { Application = this; }

TApplication::~TApplication() {
  // The forms go first, while Application still answers them.
  while (GetComponentCount() > 0) delete GetComponent(GetComponentCount() - 1);
  // A later instance may have taken over the pointer, which is then left alone.
  if (Application == this) Application = nullptr;
}

void TApplication::Terminate() {
  if (boxDepth_ > 0) {
    quitHeld_ = true;
    return;
  }
  PostQuit();
}

int32_t TApplication::MessageBox(const std::string& Text, const std::string& Caption,
                                 uint32_t Flags) {
  ++boxDepth_;
  const int32_t answer = ShowBox(Text, Caption, Flags);
  --boxDepth_;
  if (boxDepth_ == 0 && quitHeld_) {
    quitHeld_ = false;
    PostQuit();
  }
  return answer;
}

void TApplication::ShowException(const std::exception& E) {
  MessageBox(ExceptionBoxText(E.what()), title_, MB_OK | MB_ICONERROR);
}

std::string ExceptionBoxText(const std::string& Message) {
  // "Disk full" gains a full stop, while "Done!" stays as it is because '!' sorts below '.'. The
  // cast makes bytes from 0x80 up count as above it.
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + '.';
  return Message;
}
