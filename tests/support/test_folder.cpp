/*
 * Makes scratch folders for the tests and moves whole files between disk and memory. The Windows
 * half tries numbered names until one is free; the other half leaves the unique ending to mkdtemp.
 * A folder that could not be made comes back as an empty string and a failed write or read as
 * zero, so callers check before they build paths on the result. Nothing is kept between calls.
 */
#include "test_folder.h"

#include <stdio.h>
#include <stdlib.h>

#include <system_error>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
std::string MakeTestFolder(const char *prefix)
{
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small. On
    // success the path ends in a backslash, so the name below adds none.
    if (length == 0 || length >= sizeof temp)
        return "";
    // CreateDirectory refuses a name that exists: the first free one is ours.
    for (unsigned count = 0; count < 10000; count++) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%s%s-%lu-%u", temp, prefix, (unsigned long)GetCurrentProcessId(), count);
        if (CreateDirectoryA(name, NULL))
            return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return "";
    }
    return "";
}
std::string MakePathOfLength(const std::string &folder, size_t length, size_t name_length)
{
    char full[MAX_PATH];
    GetFullPathNameA(folder.c_str(), MAX_PATH, full, NULL);
    std::string path = full;
    // Folders of at most 60 characters until only the name is left.
    while (path.size() + 1 + name_length < length) {
        size_t room = length - path.size() - 1 - name_length - 1;
        path += "\\" + std::string(room < 60 ? room : 60, 'f');
        // With 62 characters to fill, a separator and 60 letters leave one, too few for another
        // separator and folder; one more letter here fills it.
        if (path.size() + 1 + name_length == length - 1)
            path += "f";  // no folder of length 0
        CreateDirectoryA(path.c_str(), NULL);
    }
    std::string name(name_length, 'n');
    if (name_length > 4)
        name.replace(name_length - 4, 4, ".img");
    return path + "\\" + name;
}

#else
static std::string MakeFolderUnder(const std::string &base, const char *prefix)
{
    std::string pattern = base + "/" + prefix + ".XXXXXX";
    // mkdtemp writes the unique ending over the six X in place, so it needs a writable copy that
    // ends in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data()))
        return "";
    return name.data();
}

static std::string TemporaryBase(void)
{
    const char *base = getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

std::string MakeTestFolder(const char *prefix)
{
    return MakeFolderUnder(TemporaryBase(), prefix);
}

// Nonzero when everyone may search path and every folder above it.
static int SearchableByEveryone(std::string path)
{
    std::error_code error;
    // Links are resolved first, so the loop climbs the folders really passed through: /a/b, then
    // /a, then /, which is tested too before the answer is yes.
    path = std::filesystem::canonical(path, error).string();
    if (error)
        return 0;
    for (;;) {
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return 0;
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/")
            return 1;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

std::string MakeTestFolderForAnyUser(const char *prefix)
{
    std::string base = TemporaryBase();
    std::string folder = MakeFolderUnder(SearchableByEveryone(base) ? base : "/tmp", prefix);
    // mkdtemp makes the folder with mode 0700, closed to other users until this call.
    if (!folder.empty() && chmod(folder.c_str(), 0755) != 0) {
        rmdir(folder.c_str());
        return "";
    }
    return folder;
}
#endif

int RemoveTestFolder(const std::string &path)
{
    std::error_code error;
    // A path that does not exist is no error to remove_all, so removing it counts as success.
    std::filesystem::remove_all(path, error);
    return !error;
}

int WriteFileBytes(const std::string &path, const Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    int ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // fwrite reported success.
    if (fclose(file) != 0)
        ok = 0;
    return ok;
}

int ReadFileBytes(const std::string &path, Bytes *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    bytes->clear();
    unsigned char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // After a failed read *bytes keeps the part that was read.
    int ok = !ferror(file);
    fclose(file);
    return ok;
}

Bytes ReadWholeFile(const std::string &path)
{
    Bytes bytes;
    if (!ReadFileBytes(path, &bytes))
        bytes.clear();
    return bytes;
}
