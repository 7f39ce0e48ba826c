// The file commands and their dialog records.
//
// Every run of a command refills its record: the dialog starts in the
// process's current directory with no name filled in. No default extension is
// given, so a name typed without one is used as typed, and no overwrite prompt
// is asked for, so an existing file is replaced without a question.
#include "file_commands.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "current_image.h"
#include "file_output.h"
#include "open_commands.h"
#include "shell_ground.h"
#include "windows_text.h"

FileDialogRecord OpenTgaDialog;
FileDialogRecord OpenZevDialog;
FileDialogRecord SaveTgaDialog;
FileDialogRecord SaveZevDialog;

#define OPEN_FLAGS (OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)
#define SAVE_FLAGS (OFN_HIDEREADONLY | OFN_PATHMUSTEXIST)

// The record as it stood before the reserved fields and FlagsEx were added:
// the dialogs then show in their classic form.
#define DIALOG_RECORD_BYTES (offsetof(OPENFILENAMEW, lpTemplateName) + sizeof(LPCWSTR))
#if defined(_WIN32) && !defined(_WIN64)
static_assert(DIALOG_RECORD_BYTES == 76, "the 32-bit record is 76 bytes");
#endif

// Copies the UTF-8 text into units as UTF-16 with its NUL; returns the units
// written, NUL included, or 0 (units left empty) when it does not fit room or
// cannot be converted.
static size_t WidenInto(const char *text, wchar_t *units, size_t room)
{
    wchar_t *wide = WidenText(text);
    size_t length = wide ? wcslen(wide) + 1 : 0;
    if (!wide || length > room)
        length = 0;
    if (length)
        memcpy(units, wide, length * sizeof(wchar_t));
    else if (room)
        units[0] = 0;
    free(wide);
    return length;
}

// The same for a list of texts (each NUL-terminated, then a closing NUL):
// as many whole texts as fit, the closing NUL always.
static void WidenTextList(const char *list, wchar_t *units, size_t room)
{
    size_t used = 0;
    for (const char *part = list; *part; part += strlen(part) + 1) {
        size_t length = WidenInto(part, units + used, room - used - 1);
        if (!length)
            break;
        used += length;
    }
    units[used] = 0;
}

static void PrepareFileDialog(FileDialogRecord *record, const char *filter,
                              const char *title, DWORD flags)
{
    if (GetCurrentDirectoryW(FILE_NAME_BYTES, record->directory) >= FILE_NAME_BYTES)
        record->directory[0] = 0;
    record->path[0] = 0;
    record->title[0] = 0;
    WidenTextList(filter, record->filter, DIALOG_TEXT_UNITS);
    WidenInto(title, record->caption, DIALOG_TEXT_UNITS);
    OPENFILENAMEW *dialog = &record->dialog;
    *dialog = OPENFILENAMEW();
    dialog->lStructSize = DIALOG_RECORD_BYTES;
    dialog->hwndOwner = MainWindow;
    dialog->lpstrFilter = record->filter;
    dialog->nFilterIndex = 1;
    dialog->lpstrFile = record->path;
    dialog->nMaxFile = FILE_NAME_BYTES;
    dialog->lpstrFileTitle = record->title;
    dialog->nMaxFileTitle = FILE_NAME_BYTES;
    dialog->lpstrInitialDir = record->directory[0] ? record->directory : NULL;
    dialog->lpstrTitle = record->caption;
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
    if (!GetOpenFileNameW(&record->dialog)) {
        ShowDialogRefusal(format->loadFailure);
        return;
    }
    char *path = NarrowText(record->path);
    char *title = NarrowText(record->title);
    if (path && title) {
        LoadImageFile(path, title, format);
    } else {
        ShowFileCause(ENOMEM);
        ShowMessage(format->loadFailure, format->loadFailure);
    }
    free(path);
    free(title);
}

void SaveImage(FileDialogRecord *record, const ImageFormat *format, int depth)
{
    PrepareFileDialog(record, format->dialogFilter, "Save image", SAVE_FLAGS);
    if (!GetSaveFileNameW(&record->dialog)) {
        ShowDialogRefusal(format->saveFailure);
        return;
    }
    char *path = NarrowText(record->path);
    errno = path ? 0 : ENOMEM;
    SaveSettings settings = MakeSaveSettings(depth);
    if (!path || !format->Save(path, &settings)) {
        int cause = errno;
        if (cause)
            ShowFileCause(cause);
        ShowMessage(format->saveFailure, format->saveFailure);
    }
    free(path);
}
