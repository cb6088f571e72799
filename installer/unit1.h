// Unit1: the progress window TForm1 and its handlers. The first activation runs the whole
// installation: confirmation, staging and verification, hand-off to setup and clean-up.
#pragma once

#include <cstdint>

#include "platform/controls.h"
#include "platform/dde_client.h"
#include "platform/form.h"
#include "unzip/unzipper_component.h"

class TForm1 : public TForm {
public:
  explicit TForm1(TComponent* AOwner);

  // Owned by the form, as components are.
  TAbUnZipper* AbUnZipper1;
  TLabel* Label1;
  TLabel* Percent;
  TLabel* Unpacktext;
  TButton* Button1;
  TDdeClientConv* DdeClientConv1;

  void Create(TObject& Sender);
  void Load(TObject& Sender);
  void Button1Click(TObject& Sender);

private:
  void RunInstallation();

  // 0 until the installation has started, then 1 for good.
  int32_t LoadStarted = 0;
};

extern TForm1* Form1;
