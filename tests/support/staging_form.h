// A window with the three labels that staging writes to, placed as the installer's are: for
// the programs that drive staging without the installer's own form (a benchmark, a fuzz
// target) on the headless desktop.
#pragma once

#include "platform/controls.h"
#include "platform/form.h"

namespace test_support {

class TStagingForm : public TForm {
public:
  explicit TStagingForm(TComponent* AOwner) : TForm(AOwner, "TStagingForm", 206, 101) {
    Unpacktext = new TLabel(*this, 52, 16, 41, 13);
    Percent = new TLabel(*this, 100, 40, 3, 13, taRightJustify);
    Label1 = new TLabel(*this, 112, 40, 8, 13, taLeftJustify, false);
  }
  TLabel* Unpacktext;
  TLabel* Percent;
  TLabel* Label1;
};

}  // namespace test_support
