// The Windows entry point. No command line and no show state are used, so it needs none of the
// system's types: the C runtime finds it by its undecorated stdcall name.
#include "installer/installer_main.h"

extern "C" int __stdcall WinMain(void* /*instance*/, void* /*previous*/, char* /*commandLine*/,
                                 int /*showState*/) {
  return InstallerMain();
}

// The runtime's default handler for an uncaught exception prints its demangled type name on a
// console this program does not have; the demangler alone would cost about 50 KB of the image.
namespace __gnu_cxx {
void __verbose_terminate_handler() { __builtin_abort(); }
}  // namespace __gnu_cxx
