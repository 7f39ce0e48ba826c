// The handler's two classes and their places in the registry, which
// DllRegisterServer writes and DllUnregisterServer takes back, and which the
// installer (installer/zevview.nsi) writes alike.
//
//   HKLM\Software\Classes\CLSID\{class}                  "ZEV picture handler" / "TGA picture handler"
//   HKLM\Software\Classes\CLSID\{class}\InprocServer32   the DLL's path; ThreadingModel Apartment
//   HKLM\Software\Classes\.zev\ShellEx\{THUMBNAIL_PROVIDER}  {ZEV class}   (.tga: {TGA class})
//   HKLM\Software\Microsoft\Windows\CurrentVersion\PropertySystem\PropertyHandlers\.zev  {ZEV class}
//
// A thumbnail or property handler another program has put on an extension is
// left in place: ours is then not registered there, and unregistering takes
// away only values that name our classes.
#ifndef ZEV_THUMBNAIL_ZEVTHUMB_CLASSES_H
#define ZEV_THUMBNAIL_ZEVTHUMB_CLASSES_H

#include <windows.h>

// {B906D63C-CD10-414E-9606-A926B655E9A7}
static const CLSID ZEV_HANDLER_CLSID = {0xb906d63c, 0xcd10, 0x414e, {0x96, 0x06, 0xa9, 0x26, 0xb6, 0x55, 0xe9, 0xa7}};
// {0B64B623-1684-4473-9505-903F60D474F3}
static const CLSID TGA_HANDLER_CLSID = {0x0b64b623, 0x1684, 0x4473, {0x95, 0x05, 0x90, 0x3f, 0x60, 0xd4, 0x74, 0xf3}};

#define ZEV_HANDLER_CLASS L"{B906D63C-CD10-414E-9606-A926B655E9A7}"
#define TGA_HANDLER_CLASS L"{0B64B623-1684-4473-9505-903F60D474F3}"
#define THUMBNAIL_PROVIDER_SHELLEX L"{E357FCCD-A995-4576-B01F-234630154E96}"

// Writes the keys above for the DLL at path, in the registry view of this
// process's width. Returns nonzero when every key was written.
int RegisterHandlers(const wchar_t *path);

// Removes what RegisterHandlers wrote: the two classes, and each extension's
// value where it still names our class (and the keys that are then empty).
void UnregisterHandlers(void);

#endif
