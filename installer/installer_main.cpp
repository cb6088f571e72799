#include "installer/installer_main.h"

#include <memory>

#include "archive/string_resource.h"
#include "installer/installer_texts.h"
#include "installer/unit1.h"
#include "platform/application.h"
#include "platform/format.h"

int InstallerMain() {
  std::unique_ptr<TAbStringResourcesScope> strings;
  try {
    strings = std::make_unique<TAbStringResourcesScope>();
  } catch (const std::exception& e) {
    TApplication application;
    application.SetTitle(kApplicationTitle);
    application.MessageBox(Format(kCannotStartFormat, {std::string(e.what())}), kApplicationTitle,
                           MB_OK | MB_ICONERROR);
    return 1;
  }
  // The application and its window go before the message tables do.
  RunApplication();
  return 0;
}

void RunApplication() {
  TApplication application;
  try {
    Application->Initialize();
    Application->SetTitle(kApplicationTitle);
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& e) {
    // Ours and the runtime's alike (out of memory, say): a box, never a silent crash.
    Application->ShowException(e);
  }
  Form1 = nullptr;
}
