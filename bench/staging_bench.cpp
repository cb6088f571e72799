// The installer's staging and verification of one installer file, on the headless desktop:
// the whole first half of the sequence, as a program to be timed from outside.
//   staging_bench INSTALLER TEMPDIR
// Exit 0 when the staged copy verifies.
#include <cstdio>
#include <string>

#include "installer/payload_staging.h"
#include "platform/application.h"
#include "platform/form.h"
#include "platform/posix/headless_desktop.h"
#include "platform/posix/native_path.h"

namespace {

class TBenchForm : public TForm {
public:
  explicit TBenchForm(TComponent* AOwner) : TForm(AOwner, "TBenchForm", 206, 101) {
    Unpacktext = new TLabel(*this, 52, 16, 41, 13);
    Percent = new TLabel(*this, 100, 40, 3, 13, taRightJustify);
    Label1 = new TLabel(*this, 112, 40, 8, 13, taLeftJustify, false);
  }
  TLabel* Unpacktext;
  TLabel* Percent;
  TLabel* Label1;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: staging_bench INSTALLER TEMPDIR\n");
    return 2;
  }
  HeadlessDesktop().exeName = FromNativePath(argv[1]);
  HeadlessDesktop().tempPath = FromNativePath(argv[2]) + "\\";
  TApplication application;
  TBenchForm* form = nullptr;
  application.CreateForm(form);
  TStagedPayload staged;
  const bool verified =
      StagePayload(TInstallerLabels{*form->Unpacktext, *form->Percent, *form->Label1}, staged);
  return verified ? 0 : 1;
}
