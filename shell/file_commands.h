// The file commands of the menu: two loads through the Open dialog, five
// saves through the Save As dialog, each one command over a format of
// image_formats.h.
#ifndef ZEV_SHELL_FILE_COMMANDS_H
#define ZEV_SHELL_FILE_COMMANDS_H

#include <windows.h>
#include <commdlg.h>

#include "image_formats.h"

// Size, in UTF-16 units, of the path, file-title and directory buffers of
// every dialog.
#define FILE_NAME_BYTES 260

// Room for a dialog's filter and title in UTF-16.
#define DIALOG_TEXT_UNITS 128

// One kind of dialog use, with its own buffers. The dialogs are the W ones,
// so that a name no ANSI code page holds comes back whole; the programs'
// UTF-8 is made from it in image/windows_text.cpp.
struct FileDialogRecord {
    OPENFILENAMEW dialog;
    wchar_t path[FILE_NAME_BYTES];        // the chosen path
    wchar_t title[FILE_NAME_BYTES];       // the chosen file name without its directory
    wchar_t directory[FILE_NAME_BYTES];   // the starting directory: the current one
    wchar_t filter[DIALOG_TEXT_UNITS];    // the format's filter, its pairs NUL-separated
    wchar_t caption[DIALOG_TEXT_UNITS];   // the dialog's title bar
};

// The four dialog uses. The three ZEV saves share SaveZevDialog, the two TGA
// saves SaveTgaDialog.
extern FileDialogRecord OpenTgaDialog;
extern FileDialogRecord OpenZevDialog;
extern FileDialogRecord SaveTgaDialog;
extern FileDialogRecord SaveZevDialog;

// Ask for a file through record's Open dialog (format's filter), load it with
// format's reader and show it with its name, size and depth in the caption. A
// cancelled dialog does nothing; a failed load shows the reader's message and
// then format's "Couldnt load ..." text; a name the dialog refuses (too long
// for the path buffer, a character no name may have) shows why, then that
// text.
void OpenImage(FileDialogRecord *record, const ImageFormat *format);

// Ask for a file name through record's Save As dialog and write CurrentImage
// there with format's writer at depth bits (one of format's depths). A
// cancelled dialog does nothing; a failed write, or a name the dialog
// refuses, shows the cause in zevconv's words ("Permission denied", "No space
// left on device", "File name too long"), then format's "Couldnt save ..."
// text. The caption stays as it is.
void SaveImage(FileDialogRecord *record, const ImageFormat *format, int depth);

#endif
