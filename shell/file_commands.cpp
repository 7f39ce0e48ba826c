// The file commands and their dialog records.
//
// Every run of a command refills its record: the dialog starts in the
// process's current directory with no name filled in. No default extension is
// given, so a name typed without one is used as typed, and no overwrite prompt
// is asked for, so an existing file is replaced without a question.
#include "file_commands.h"

#include <errno.h>
#include <stddef.h>

#include "current_image.h"
#include "file_output.h"
#include "main_window.h"
#include "open_commands.h"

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

// Shows cause's words, as zevconv says them, text and caption the same.
static void ShowFileCause(int cause)
{
    const char *words = DescribeFileCause(cause);
    ShowMessage(words, words);
}

// After a dialog returned zero: a cancel, or a name the dialog refused. A
// refused name shows why, then summary; a cancel shows nothing.
static void ShowDialogRefusal(const char *summary)
{
    DWORD error = CommDlgExtendedError();
    int cause = 0;
    if (error == FNERR_BUFFERTOOSMALL)
        cause = ENAMETOOLONG;  // the name does not fit the path buffer
    else if (error == FNERR_INVALIDFILENAME)
        cause = ZEV_EBADNAME;
    if (!cause)
        return;
    ShowFileCause(cause);
    ShowMessage(summary, summary);
}

void OpenImage(FileDialogRecord *record, const ImageFormat *format)
{
    PrepareFileDialog(record, format->dialogFilter, "Open image", OPEN_FLAGS);
    if (!GetOpenFileNameA(&record->dialog)) {
        ShowDialogRefusal(format->loadFailure);
        return;
    }
    LoadImageFile(record->path, record->title, format);
}

void SaveImage(FileDialogRecord *record, const ImageFormat *format, int depth)
{
    PrepareFileDialog(record, format->dialogFilter, "Save image", SAVE_FLAGS);
    if (!GetSaveFileNameA(&record->dialog)) {
        ShowDialogRefusal(format->saveFailure);
        return;
    }
    errno = 0;
    SaveSettings settings = MakeSaveSettings(depth);
    if (!format->Save(record->path, &settings)) {
        int cause = errno;
        if (cause)
            ShowFileCause(cause);
        ShowMessage(format->saveFailure, format->saveFailure);
    }
}
