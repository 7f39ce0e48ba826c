// Opening a picture by its path rather than through the Open dialog: the
// first argument of the command line, a file dropped on the window, the next
// or previous picture of the folder (Page Down, Page Up) and a reload from
// disk (F5). Every way in ends in LoadImageFile, the Open dialog's too, which
// keeps the last file tried: the folder walk and the reload go on from it.
#ifndef ZEV_SHELL_OPEN_COMMANDS_H
#define ZEV_SHELL_OPEN_COMMANDS_H

#include <windows.h>
#include <shellapi.h>

#include "image_formats.h"

// Shown, as text and caption, for a path whose extension names no format of
// image_formats.h, and for a folder.
extern const char NOT_AN_IMAGE_FILE[];

// Loads path (UTF-8) with format's reader and presents the outcome
// (load_outcome.h), the caption naming title: on failure the reader's
// message, then format's "Couldnt load ..." text, the view staying when the
// failure came before the old picture was released. On success the current
// folder becomes the file's. Either way path becomes the last file tried.
// Returns nonzero when the picture was loaded.
int LoadImageFile(const char *path, const char *title, const ImageFormat *format);

// Opens path (UTF-16, relative to the current folder or absolute) with the
// reader its extension names, as the Open dialog's command would; a folder
// or another extension shows NOT_AN_IMAGE_FILE, a full path of MAX_PATH
// characters or more "File name too long", then the format's "Couldnt load
// ...". Returns nonzero when the picture was loaded.
int OpenImagePath(const wchar_t *path);

// At start-up, once the window is shown: opens the command line's first
// argument when there is one (the rest are ignored). The window takes
// dropped files from its creation on (CreateMainWindow).
void StartOpenCommands(void);

// Answers WM_DROPFILES: opens the first dropped file and releases the drop.
void OpenDroppedFiles(HDROP drop);

// Answers the keys of WM_KEYDOWN that open pictures: Page Down and Page Up
// the next and previous picture of the last file tried's folder (its files
// with a format's extension, in Explorer's order, around the ends), F5 that
// file again. Returns nonzero when key is one of them (before any file was
// tried they do nothing), 0 for any other key.
int HandleOpenKey(WPARAM key);

#endif
