// Resource ids shared by the menu template and the viewer shell.
#ifndef ZEV_RESOURCES_RESOURCE_H
#define ZEV_RESOURCES_RESOURCE_H

// The main window's menu bar.
#define IDR_MAINMENU 101

// zevview.exe's icons: the program's (the first, the window class's) and the
// .zev document's.
#define IDI_PROGRAM 1
#define IDI_ZEV_DOCUMENT 2

// Menu commands, sent to the main window as WM_COMMAND.
#define IDM_LOAD_TGA   40001
#define IDM_LOAD_ZEV   40002
#define IDM_SAVE_TGA24 40003
#define IDM_SAVE_TGA32 40004
#define IDM_SAVE_ZEV8  40005
#define IDM_SAVE_ZEV24 40006
#define IDM_SAVE_ZEV32 40007
#define IDM_QUIT       40008

#endif
