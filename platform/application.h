// The application object: title, forms, the message loop, message boxes and the standard
// display of an exception. One message pump serves Run and ProcessMessages.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/component.h"
#include "platform/message_box.h"

class TForm;

class TApplication : public TComponent {
public:
  // Becomes the global Application for its lifetime.
  TApplication();
  ~TApplication() override;

  void Initialize();
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& Value) { title_ = Value; }

  // Creates a form owned by the application; the first one created becomes the main form.
  // Its OnCreate runs once construction is complete.
  template <typename T>
  void CreateForm(T*& Reference) {
    T* form = new T(this);
    Reference = form;
    if (mainForm_ == nullptr) mainForm_ = form;
    form->DoCreate();
  }
  TForm* GetMainForm() const { return mainForm_; }

  // Shows the main form and pumps messages until the application is terminated.
  void Run();
  // Handles every message waiting in the queue; a quit request marks the application as
  // terminated and nothing more.
  void ProcessMessages();
  // A modal box owned by the main form; answers IDOK, IDCANCEL, IDYES, IDNO...
  int32_t MessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags);
  // Posts the quit request. A box on screen keeps it until the box has been answered, so that
  // no box vanishes unanswered.
  void Terminate();
  bool GetTerminated() const { return terminated_; }
  // The exception's message (with a full stop added when it ends in a character above '.') in
  // an error box captioned with the title.
  void ShowException(const std::exception& E);
  std::string ExeName() const;

private:
  // The backend's parts: the box itself and the quit request.
  int32_t ShowBox(const std::string& Text, const std::string& Caption, uint32_t Flags);
  void PostQuit();

  std::string title_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  int32_t boxDepth_ = 0;
  bool quitHeld_ = false;
};

// The running program's application object, or null outside its lifetime.
extern TApplication* Application;

// The text ShowException displays for a message.
std::string ExceptionBoxText(const std::string& Message);
