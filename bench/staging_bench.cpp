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
#include "tests/support/staging_form.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: staging_bench INSTALLER TEMPDIR\n");
    return 2;
  }
  HeadlessDesktop().exeName = FromNativePath(argv[1]);
  HeadlessDesktop().tempPath = FromNativePath(argv[2]) + "\\";
  TApplication application;
  test_support::TStagingForm* form = nullptr;
  application.CreateForm(form);
  TStagedPayload staged;
  const bool verified =
      StagePayload(TInstallerLabels{*form->Unpacktext, *form->Percent, *form->Label1}, staged);
  return verified ? 0 : 1;
}
