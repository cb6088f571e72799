/*
 * Builds the progress window in code and drives the whole installation from its activation event.
 * Create clears the guard, Load sets it and calls RunInstallation, which asks for consent, stages
 * the payload and hands it to setup, stopping at the first step that answers no. Once
 * RunInstallation returns, whatever the outcome, Load asks the application to quit.
 */
#include "installer/unit1.h"

#include "installer/installer_texts.h"
#include "installer/payload_staging.h"
#include "installer/setup_handoff.h"
#include "platform/application.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner, "TForm1", 206, 101) {
  // The form description, in its order of creation.
  SetName("Form1");
  SetCaption(kFormCaption);
  Label1 = new TLabel(*this, 112, 40, 8, 13, taLeftJustify, false);
  Label1->SetName("Label1");
  Label1->SetCaption("%");
  Percent = new TLabel(*this, 100, 40, 3, 13, taRightJustify);
  Percent->SetName("Percent");
  Unpacktext = new TLabel(*this, 52, 16, 41, 13);
  Unpacktext->SetName("Unpacktext");
  Unpacktext->SetCaption("Installing");
  Button1 = new TButton(*this, 72, 64, 75, 25);
  Button1->SetName("Button1");
  Button1->SetCaption("Cancel");
  Button1->SetCancel(true);
  Button1->OnClick = [this](TObject& Sender) { Button1Click(Sender); };
  AbUnZipper1 = new TAbUnZipper(this);
  AbUnZipper1->SetName("AbUnZipper1");
  AbUnZipper1->BeginLoading();
  AbUnZipper1->SetExtractOptions(TAbExtractOptions{});
  AbUnZipper1->EndLoading();
  DdeClientConv1 = new TDdeClientConv(this);
  DdeClientConv1->SetName("DdeClientConv1");
  // CreateForm calls DoCreate only after this constructor has returned, so a handler assigned this
  // late still runs.
  OnCreate = [this](TObject& Sender) { Create(Sender); };
  OnActivate = [this](TObject& Sender) { Load(Sender); };
}

void TForm1::Create(TObject& /*Sender*/) { LoadStarted = 0; }

void TForm1::Load(TObject& /*Sender*/) {
  // Every box and every pumping of messages below can activate the window again.
  if (LoadStarted != 0) return;
  // Set before the work, not after it: a nested activation during RunInstallation would otherwise
  // start a second installation inside the first.
  LoadStarted = 1;
  RunInstallation();
  Application->Terminate();
}

void TForm1::Button1Click(TObject& /*Sender*/) { Application->Terminate(); }

void TForm1::RunInstallation() {
  // Closing the box counts as a refusal too, and nothing has been staged yet.
  if (Application->MessageBox(kConfirmText, kConfirmCaption, MB_OKCANCEL) != IDOK) return;
  const TInstallerLabels labels{*Unpacktext, *Percent, *Label1};
  TStagedPayload staged;
  if (!StagePayload(labels, staged)) return;
  HandOffToSetup(labels, *AbUnZipper1, *DdeClientConv1, staged);
}
