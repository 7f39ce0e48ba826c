// Entry point of the viewer. The command line is read again as UTF-16 once the
// window is shown (open_commands.h); the show state is not used.
#include <windows.h>

#include "main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showState)
{
    (void)previous;
    (void)commandLine;
    (void)showState;
    return RunViewer(instance);
}
