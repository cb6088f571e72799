// What the installer shows: captions and texts, word for word.
#pragma once

// Becomes the application's title, which ReportFailure reads back as its box caption, so changing
// it changes those boxes too.
inline constexpr const char* kApplicationTitle = "Orvex Driver v1.1";
inline constexpr const char* kFormCaption = "Orvex Driver v1.1";

inline constexpr const char* kConfirmCaption = "Driver installation - Lumora Orvex";
inline constexpr const char* kConfirmText =
    "NOTE: At the END of the installation you will be asked to restart your computer.\n"
    "At that time click the Cancel button to complete the installation.\n\n"
    "Click OK to continue.";

// Takes the plain staging name, without its directory.
inline constexpr const char* kInstallingFormat = "Installing %s...";
inline constexpr const char* kCheckingText = "Checking file...";
inline constexpr const char* kCorruptText = "File is corrupt";
inline constexpr const char* kCopyingFilesText = "Copying files...please wait";
inline constexpr const char* kDoneText = "Done!";

inline constexpr const char* kDeleteCorruptCaption = "Delete corrupt file";
// Yes deletes the staged copy, any other answer keeps it; staging fails either way. The second
// literal opens with two spaces because adjacent literals join with nothing between them.
inline constexpr const char* kDeleteCorruptText =
    "The file you just installed is corrupted.  Please call technical support for assistance."
    "  Would you like to delete the corrupt file?";

inline constexpr const char* kCompleteCaption = "Installation complete";
inline constexpr const char* kCompleteText = "Installation successful.  Click OK to exit.";

// Our own, for the failures the installer reports itself. Their boxes carry the title.
inline constexpr const char* kCannotReadStatus = "Cannot read the installation file";
// Shown when the installer's own file cannot be opened, positioned or read, including halfway
// through the copy.
inline constexpr const char* kCannotReadText =
    "The installation file cannot be read.  Please call technical support for assistance.";
// Covers a file that ends before a whole header, and a header name that yields no staging name.
inline constexpr const char* kDamagedStatus = "Installation file is damaged";
inline constexpr const char* kDamagedText =
    "The installation file is damaged.  Please call technical support for assistance.";
inline constexpr const char* kCannotWriteStatus = "Cannot write the temporary file";
// Takes the full staging path. It also serves a path longer than kMaxStagingPath, refused before
// any file is created.
inline constexpr const char* kCannotWriteFormat =
    "The file %s cannot be written.  Please check that the disk has room and try again.";
inline constexpr const char* kCannotCheckStatus = "Cannot check the temporary file";
// For a copy that cannot be opened or read back; one that reads well but has the wrong checksum
// gets kCorruptText.
inline constexpr const char* kCannotCheckFormat =
    "The file %s cannot be read back.  Please call technical support for assistance.";
inline constexpr const char* kSetupFailedStatus = "Setup did not start";
inline constexpr const char* kSetupFailedText =
    "The setup program could not be started.  Please call technical support for assistance.";
// Takes the exception's message when the message tables cannot be created, so this text must not
// depend on them.
inline constexpr const char* kCannotStartFormat = "The installer cannot start: %s";
