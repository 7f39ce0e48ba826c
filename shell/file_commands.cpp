// The file commands and their dialog records.
//
// Every run of a command refills its record: the dialog starts in the
// process's current directory with no name filled in. No default extension is
// given, so a name typed without one is used as typed, and no overwrite prompt
// is asked for, so an existing file is replaced without a question.
#include "file_commands.h"

#include <stddef.h>
#include <stdio.h>

#include "current_image.h"
#include "main_window.h"
#include "view_state.h"

FileDialogRecord OpenTgaDialog;
FileDialogRecord OpenZevDialog;
FileDialogRecord SaveTgaDialog;
FileDialogRecord SaveZevDialog;

#define OPEN_FLAGS (OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)
#define SAVE_FLAGS (OFN_HIDEREADONLY | OFN_PATHMUSTEXIST)

// The record as it stood before the reserved fields and FlagsEx were added:
// the dialogs then show in their classic form.
#define DIALOG_RECORD_BYTES (offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR))
#if defined(_WIN32) && !defined(_WIN64)
static_assert(DIALOG_RECORD_BYTES == 76, "the 32-bit record is 76 bytes");
#endif

static void PrepareFileDialog(FileDialogRecord *record, const char *filter,
                              const char *title, DWORD flags)
{
    GetCurrentDirectoryA(FILE_NAME_BYTES, record->directory);
    record->path[0] = 0;
    record->title[0] = 0;
    OPENFILENAMEA *dialog = &record->dialog;
    *dialog = OPENFILENAMEA();
    dialog->lStructSize = DIALOG_RECORD_BYTES;
    dialog->hwndOwner = MainWindow;
    dialog->lpstrFilter = filter;
    dialog->nFilterIndex = 1;
    dialog->lpstrFile = record->path;
    dialog->nMaxFile = FILE_NAME_BYTES;
    dialog->lpstrFileTitle = record->title;
    dialog->nMaxFileTitle = FILE_NAME_BYTES;
    dialog->lpstrInitialDir = record->directory;
    dialog->lpstrTitle = title;
    dialog->Flags = flags;
}

// After a successful load: the view back to 1:1 centred, name, size and
// depth in the caption, then hiding and showing the window erases and
// repaints the whole view. snprintf cuts a long title so the caption keeps
// its NUL inside the buffer.
static void PresentImage(const char *title)
{
    char caption[CAPTION_BYTES];
    snprintf(caption, sizeof caption, "ZEV converter - %s   %ix%ix%i", title,
             CurrentImage.width, CurrentImage.height, CurrentImage.depth);
    ResetView(caption);
    SetWindowTextA(MainWindow, caption);
    ShowWindow(MainWindow, SW_HIDE);
    ShowWindow(MainWindow, SW_SHOW);
}

void OpenImage(FileDialogRecord *record, const ImageFormat *format)
{
    PrepareFileDialog(record, format->dialogFilter, "Open image", OPEN_FLAGS);
    if (!GetOpenFileNameA(&record->dialog))
        return;
    if (!format->Load(record->path)) {
        ShowMessage(format->loadFailure, format->loadFailure);
        return;
    }
    PresentImage(record->title);
}

void SaveImage(FileDialogRecord *record, const ImageFormat *format, int depth)
{
    PrepareFileDialog(record, format->dialogFilter, "Save image", SAVE_FLAGS);
    if (!GetSaveFileNameA(&record->dialog))
        return;
    if (!format->Save(record->path, depth))
        ShowMessage(format->saveFailure, format->saveFailure);
}
