/*
 * Runs the application's message pump, message boxes and quit request against the shared headless
 * desktop, whose log shows what happened and in which order. PostQuit only raises a flag there,
 * and it takes a ProcessMessages call to turn it into terminated_.
 */
#include "platform/application.h"

#include "platform/files.h"
#include "platform/form.h"
#include "platform/posix/headless_desktop.h"

void TApplication::Initialize() {}

void TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
  // Nothing more arrives on a headless desktop than what the script has sent already.
  ProcessMessages();
}

void TApplication::ProcessMessages() {
  THeadlessDesktop& desktop = HeadlessDesktop();
  const int32_t call = ++desktop.processMessagesCalls;
  desktop.log.push_back("process");
  const auto action = desktop.duringProcessMessages.find(call);
  if (action != desktop.duringProcessMessages.end()) action->second();
  // Checked after the scripted action, so a PostQuit made by that action ends the application in
  // this same call.
  if (desktop.quitPosted) {
    desktop.quitPosted = false;
    terminated_ = true;
  }
}

int32_t TApplication::ShowBox(const std::string& Text, const std::string& Caption, uint32_t Flags) {
  THeadlessDesktop& desktop = HeadlessDesktop();
  // The low four bits choose the buttons: MB_YESNO with MB_ICONERROR is 0x14, masked to 4, so Yes
  // is the default.
  int32_t answer = (Flags & 0x0F) == MB_YESNO ? IDYES : IDOK;
  if (!desktop.boxAnswers.empty()) {
    answer = desktop.boxAnswers.front();
    desktop.boxAnswers.pop_front();
  }
  desktop.log.push_back("box " + Caption + " | " + Text + " | " + std::to_string(Flags) + " -> " +
                        std::to_string(answer));
  // The owner is activated again when its box goes.
  if (mainForm_ != nullptr) {
    desktop.log.push_back("activate " + mainForm_->GetName());
    mainForm_->DoActivate();
  }
  return answer;
}

void TApplication::PostQuit() {
  HeadlessDesktop().quitPosted = true;
  HeadlessDesktop().log.push_back("quit posted");
}

std::string TApplication::ExeName() const {
  const std::string& scripted = HeadlessDesktop().exeName;
  return scripted.empty() ? ParamStr0() : scripted;
}
