// The installer's start, run and stop, apart from the Windows entry point that calls it.
#pragma once

// Creates the message tables, the application and its window, and runs the message loop until
// the installation ends. 0 when the program ran; 1 when it could not start (the message tables
// missing), which has been shown in a box.
int InstallerMain();

// The application's part of that, with the message tables already there: initialise, title,
// the window, the message loop; an exception that escapes is shown in a box.
void RunApplication();
