// Faults that strike between a file dialog and the command that uses its
// answer, and the clock from a confirmed dialog to the first message box.
//
// A thread-local CBT hook of its own sees the file dialog being destroyed:
// the dialog has accepted the name by then (the file or folder existed), and
// the command has not yet used it. A fault armed for that moment makes a file
// vanish, a folder disappear, or a folder take the place of a file, as another
// program on the machine could.
#ifndef ZEV_TESTS_SHELL_DIALOG_FAULTS_H
#define ZEV_TESTS_SHELL_DIALOG_FAULTS_H

#include <string>

// What to do to path when the next file dialog closes.
enum DialogCloseFault {
    NO_FAULT,
    DELETE_FILE,         // the file at path vanishes
    REMOVE_FOLDER,       // the folder at path (empty) vanishes
    MAKE_FOLDER,         // a folder appears at path
    FILE_TO_FOLDER,      // the file at path vanishes and a folder takes its name
};

// Arms fault for the next file dialog that closes, and starts the clock:
// the moments of that close and of the first message box after it are noted.
void ArmDialogCloseFault(DialogCloseFault fault, const std::string &path);

// Nonzero once the armed fault has struck since the last ArmDialogCloseFault.
int DialogCloseFaultStruck(void);

// Seconds from the last file dialog closing to the first message box that
// appeared after it; negative when either was not seen.
double SecondsFromDialogToFirstMessage(void);

// Names of the temporary files a writer leaves behind (every name that starts with ~) in folder,
// which ends with a backslash.
std::string LeftoverTempFiles(const std::string &folder);

#endif
