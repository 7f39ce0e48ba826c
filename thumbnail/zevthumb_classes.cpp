#include "zevthumb_classes.h"

#include <wchar.h>

#define CLASSES L"Software\\Classes\\"
#define PROPERTY_HANDLERS L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\"

struct HandlerPlace {
    const wchar_t *classId;
    const wchar_t *name;
    const wchar_t *shellEx;     // the extension's thumbnail key
    const wchar_t *properties;  // the extension's property handler key
};

static const HandlerPlace PLACES[] = {
    {ZEV_HANDLER_CLASS, L"ZEV picture handler", CLASSES L".zev\\ShellEx\\" THUMBNAIL_PROVIDER_SHELLEX,
     PROPERTY_HANDLERS L".zev"},
    {TGA_HANDLER_CLASS, L"TGA picture handler", CLASSES L".tga\\ShellEx\\" THUMBNAIL_PROVIDER_SHELLEX,
     PROPERTY_HANDLERS L".tga"},
};
#define PLACE_COUNT 2

// Sets HKLM key's value name (NULL: the default value) to text.
static int WriteText(const wchar_t *key, const wchar_t *name, const wchar_t *text)
{
    HKEY opened;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_SET_VALUE, NULL, &opened, NULL) != ERROR_SUCCESS)
        return 0;
    LONG result = RegSetValueExW(opened, name, 0, REG_SZ, (const BYTE *)text,
                                 (DWORD)((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
    return result == ERROR_SUCCESS;
}

// The default value of HKLM key into text (count characters); nonzero when
// it is there.
static int ReadDefault(const wchar_t *key, wchar_t *text, DWORD count)
{
    DWORD bytes = count * sizeof(wchar_t);
    text[0] = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, NULL, RRF_RT_REG_SZ, NULL, text, &bytes) != ERROR_SUCCESS)
        return 0;
    return 1;
}

// Points key's default value at classId unless it names another class.
static int ClaimDefault(const wchar_t *key, const wchar_t *classId)
{
    wchar_t now[64];
    if (ReadDefault(key, now, 64) && now[0] && _wcsicmp(now, classId) != 0)
        return 1;  // another program's handler: kept
    return WriteText(key, NULL, classId);
}

// Deletes HKLM key when it holds no value and no subkey, then its parents up
// to (not including) the one named by stop characters of key.
static void DeleteBareKeys(wchar_t *key, size_t stop)
{
    while (wcslen(key) > stop) {
        HKEY opened;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
            return;
        DWORD subkeys = 1, values = 1;
        LONG result = RegQueryInfoKeyW(opened, NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL);
        RegCloseKey(opened);
        if (result != ERROR_SUCCESS || subkeys != 0 || values != 0 || RegDeleteKeyW(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
            return;
        wchar_t *last = wcsrchr(key, L'\\');
        if (!last)
            return;
        *last = 0;
    }
}

// Takes the default value of key away where it names classId.
static void ReleaseDefault(const wchar_t *key, const wchar_t *classId, size_t stop)
{
    wchar_t now[64];
    if (!ReadDefault(key, now, 64) || _wcsicmp(now, classId) != 0)
        return;
    HKEY opened;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &opened) == ERROR_SUCCESS) {
        RegDeleteValueW(opened, NULL);
        RegCloseKey(opened);
    }
    wchar_t path[512];
    wcscpy(path, key);
    DeleteBareKeys(path, stop);
}

int RegisterHandlers(const wchar_t *path)
{
    int written = 1;
    for (int i = 0; i < PLACE_COUNT; i++) {
        const HandlerPlace *place = &PLACES[i];
        wchar_t key[256];
        swprintf(key, 256, CLASSES L"CLSID\\%ls", place->classId);
        written &= WriteText(key, NULL, place->name);
        wcscat(key, L"\\InprocServer32");
        written &= WriteText(key, NULL, path);
        written &= WriteText(key, L"ThreadingModel", L"Apartment");
        written &= ClaimDefault(place->shellEx, place->classId);
        written &= ClaimDefault(place->properties, place->classId);
    }
    return written;
}

void UnregisterHandlers(void)
{
    for (int i = 0; i < PLACE_COUNT; i++) {
        const HandlerPlace *place = &PLACES[i];
        wchar_t key[256];
        swprintf(key, 256, CLASSES L"CLSID\\%ls", place->classId);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
        // The extension's key itself stays: it is the association's.
        ReleaseDefault(place->shellEx, place->classId, wcslen(CLASSES) + 4);
        // PropertyHandlers and PropertySystem too where ours were all they held.
        ReleaseDefault(place->properties, place->classId, wcslen(L"Software\\Microsoft\\Windows\\CurrentVersion"));
    }
}
