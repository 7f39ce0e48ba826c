// zevconv's system layer on Windows (tool_platform.h). Paths and messages are
// UTF-8 throughout; every path goes to the system by its UTF-16 name (the W
// calls, windows_text.h), so that any name opens on every Windows version,
// whatever the ANSI code page holds.
#include "tool_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

#include <mmsystem.h>

#include "windows_text.h"

volatile int InterruptSignal;

// The console's output code page before PrepareStreams, 0 when not changed.
static UINT original_output_code_page;
// Set by the batch's stop event in a worker, or null.
static HANDLE stop_event;
// Signalled by EndByInterrupt once the batch has cleaned up: a console that
// is closing waits for it before the system ends the process.
static HANDLE cleaned_up;

static void RestoreCodePage(void)
{
    if (original_output_code_page)
        SetConsoleOutputCP(original_output_code_page);
}

void PrepareStreams(void)
{
    DWORD mode;
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        UINT page = GetConsoleOutputCP();
        if (page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            original_output_code_page = page;
            atexit(RestoreCodePage);
        }
    }
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);  // UTF-8 lines ended by \n, as on POSIX
    // The runtime writes an unbuffered stream a byte at a time, and a console
    // cannot decode a UTF-8 character that comes in pieces: every line goes
    // out whole, at the fflush that follows it.
    static char errorBuffer[8192];
    setvbuf(stderr, errorBuffer, _IOFBF, sizeof errorBuffer);
}

int IsTerminal(FILE *stream)
{
    DWORD mode;
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

int MeasureTerminalWidth(FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int CountProcessors(void)
{
    // Those this process may run on (start /affinity), else the system's.
    DWORD_PTR mine, system;
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) && mine) {
        int count = 0;
        for (; mine; mine &= mine - 1)
            count++;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (int)info.dwNumberOfProcessors : 1;
}

unsigned long long FindAvailableMemory(void)
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullAvailPhys;
}

void KeepFreedBlocksForReuse(void)
{
    // The process heap keeps what it can by itself; nothing to set.
}

double ReadClock(void)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

const char FOLDER_SEPARATOR[] = "\\";

int IsPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

const char *FindFileName(const char *path)
{
    const char *name = path;
    for (const char *c = path; *c; c++)
        if (IsPathSeparator(*c) || *c == ':')
            name = c + 1;
    return name;
}

int CompareFileNames(const char *a, const char *b)
{
    // As NTFS compares names: each character folded to upper case on its
    // own ("\xc3\x84" and "\xc3\xa4" are one name), no locale's rules.
    wchar_t *first = WidenText(a), *second = WidenText(b);
    int order;
    int result = first && second ? CompareStringOrdinal(first, -1, second, -1, TRUE) : 0;
    if (result == CSTR_LESS_THAN)
        order = -1;
    else if (result == CSTR_GREATER_THAN)
        order = 1;
    else if (result == CSTR_EQUAL)
        order = 0;
    else
        order = _stricmp(a, b);  // not UTF-8: ASCII letters folded only
    free(first);
    free(second);
    return order;
}

// The attributes of the file at path, INVALID_FILE_ATTRIBUTES when there is
// none (GetLastError tells why).
static DWORD ReadAttributes(const char *path)
{
    wchar_t *wide = WidenText(path);
    DWORD attributes = wide ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
    DWORD error = GetLastError();
    free(wide);
    SetLastError(error);
    return attributes;
}

int IsFolder(const char *path)
{
    DWORD attributes = ReadAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int PathExists(const char *path)
{
    return ReadAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

long long FindFileSize(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    wchar_t *wide = WidenText(path);
    int found = wide && GetFileAttributesExW(wide, GetFileExInfoStandard, &data);
    free(wide);
    if (!found || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// The volume and file index of path, which identify the file.
static int IdentifyFile(const char *path, BY_HANDLE_FILE_INFORMATION *info)
{
    wchar_t *wide = WidenText(path);
    HANDLE file = wide ? CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL)
                       : INVALID_HANDLE_VALUE;
    free(wide);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int ok = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return ok;
}

int IsSameFile(const char *a, const char *b)
{
    BY_HANDLE_FILE_INFORMATION first, second;
    return IdentifyFile(a, &first) && IdentifyFile(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

int MakeFolder(const char *path)
{
    wchar_t *wide = WidenText(path);
    if (!wide) {
        errno = EINVAL;
        return 0;
    }
    BOOL made = CreateDirectoryW(wide, NULL);
    DWORD error = GetLastError();
    free(wide);
    if (made)
        return 1;
    switch (error) {
    case ERROR_ALREADY_EXISTS:
        if (IsFolder(path))
            return 1;
        errno = ENOTDIR;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
        errno = EACCES;
        break;
    case ERROR_INVALID_NAME:
        errno = EINVAL;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
    }
    return 0;
}

const char *FindOwnProgram(const char *argv0)
{
    static wchar_t wide[32768];
    DWORD length = GetModuleFileNameW(NULL, wide, sizeof wide / sizeof wide[0]);
    if (length == 0 || length >= sizeof wide / sizeof wide[0])
        return argv0;
    char *path = NarrowText(wide);  // kept for the process's life
    return path ? path : argv0;
}

char *ConvertCodePageText(const char *text)
{
    wchar_t *wide = WidenCodePageText(text);
    char *narrow = wide ? NarrowText(wide) : NULL;
    free(wide);
    return narrow;
}

int CreateScratchFile(char *path, size_t size)
{
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || !GetTempFileNameW(folder, L"zev", 0, name))
        return 0;
    char *narrow = NarrowText(name);
    int fits = narrow && strlen(narrow) < size;
    if (fits)
        strcpy(path, narrow);
    else if (narrow)
        DeleteFileW(name);
    free(narrow);
    return fits;
}

static BOOL WINAPI NoteConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        InterruptSignal = 2;
        return TRUE;
    case CTRL_BREAK_EVENT:
        InterruptSignal = 21;
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The system ends the process when this returns: give the main
        // thread time to abandon its save and remove its temporary files.
        InterruptSignal = 1;
        if (cleaned_up)
            WaitForSingleObject(cleaned_up, 4000);
        return TRUE;
    default:
        return FALSE;
    }
}

void CatchInterrupts(void)
{
    if (!cleaned_up)
        cleaned_up = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
}

void EndByInterrupt(void)
{
    fflush(NULL);
    RestoreCodePage();
    if (cleaned_up)
        SetEvent(cleaned_up);
    ExitProcess(128 + (UINT)InterruptSignal);
}

const char *DescribeSignal(int signal)
{
    switch (signal) {
    case 1:
        return "console closed";
    case 2:
        return "Ctrl+C";
    case 21:
        return "Ctrl+Break";
    default:
        return "interrupt";
    }
}

// The batch's stop event, created inheritable before the first worker.
static HANDLE batch_stop_event;

void ShowOwnName(void)
{
    // A process shows as its executable's name (zevconv.exe) already.
}

void ListenForStop(const char *stopToken)
{
    CatchInterrupts();
    if (stopToken)
        stop_event = (HANDLE)(INT_PTR)_strtoi64(stopToken, NULL, 10);
}

int IsStopAsked(void)
{
    if (InterruptSignal)
        return 1;
    return stop_event && WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0;
}

long ReadStandardInput(void *buffer, size_t size)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD chunk = size > 0x40000000u ? 0x40000000u : (DWORD)size;
    if (GetFileType(input) == FILE_TYPE_PIPE) {
        // A pipe is read only once it holds bytes: a stop is seen meanwhile.
        for (;;) {
            if (IsStopAsked())
                return -1;
            DWORD waiting = 0;
            if (!PeekNamedPipe(input, NULL, 0, NULL, &waiting, NULL))
                break;  // the writer has gone, or a pipe that cannot be looked into: the read tells
            if (waiting > 0) {
                chunk = waiting < chunk ? waiting : chunk;
                break;
            }
            Sleep(10);
        }
    }
    if (IsStopAsked())
        return -1;
    DWORD got = 0;
    if (!ReadFile(input, buffer, chunk, &got, NULL)) {
        DWORD error = GetLastError();
        // The writer has gone: the end of the input.
        return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED ||
                       error == ERROR_HANDLE_EOF
                   ? 0
                   : -1;
    }
    return (long)got;
}

int WriteStandardOutput(const void *data, size_t count)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const char *next = (const char *)data;
    while (count > 0) {
        if (IsStopAsked())
            return 0;
        DWORD piece = count > 65536 ? 65536 : (DWORD)count;
        DWORD done = 0;
        if (!WriteFile(output, next, piece, &done, NULL) || done == 0)
            return 0;
        next += done;
        count -= done;
    }
    return 1;
}

// Appends text to line, quoted as the C runtime splits a command line.
static void AppendArgument(char *line, size_t size, const char *text)
{
    size_t at = strlen(line);
    if (at && at + 1 < size)
        line[at++] = ' ';
    if (at + 1 < size)
        line[at++] = '"';
    for (const char *c = text; *c && at + 3 < size; c++) {
        if (*c == '"')
            line[at++] = '\\';
        line[at++] = *c;
    }
    if (at + 1 < size)
        line[at++] = '"';
    line[at] = 0;
}

int StartWorker(WorkerProcess *worker, const char *const *args)
{
    if (!batch_stop_event) {
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
        batch_stop_event = CreateEventA(&inherited, TRUE, FALSE, NULL);
        if (!batch_stop_event)
            return 0;
    }
    char line[8192] = "";
    for (int i = 0; args[i]; i++) {
        if (strcmp(args[i], STOP_TOKEN_PLACEHOLDER) == 0) {
            char token[32];
            snprintf(token, sizeof token, "%lld", (long long)(INT_PTR)batch_stop_event);
            AppendArgument(line, sizeof line, "--stop-token");
            AppendArgument(line, sizeof line, token);
        } else {
            AppendArgument(line, sizeof line, args[i]);
        }
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE inputRead, inputWrite, outputRead, outputWrite;
    if (!CreatePipe(&inputRead, &inputWrite, &inherited, 0))
        return 0;
    if (!CreatePipe(&outputRead, &outputWrite, &inherited, 0)) {
        CloseHandle(inputRead);
        CloseHandle(inputWrite);
        return 0;
    }
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    wchar_t *program = WidenText(args[0]), *wideLine = WidenText(line);
    BOOL started = program && wideLine &&
                   CreateProcessW(program, wideLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
    free(program);
    free(wideLine);
    CloseHandle(inputRead);
    CloseHandle(outputWrite);
    if (!started) {
        CloseHandle(inputWrite);
        CloseHandle(outputRead);
        return 0;
    }
    CloseHandle(process.hThread);
    worker->id = (long long)(INT_PTR)process.hProcess;
    worker->input = (long long)(INT_PTR)inputWrite;
    worker->output = (long long)(INT_PTR)outputRead;
    return 1;
}

int SendToWorker(WorkerProcess *worker, const void *data, size_t count)
{
    const char *next = (const char *)data;
    while (count > 0 && worker->input >= 0) {
        DWORD done = 0;
        if (!WriteFile((HANDLE)(INT_PTR)worker->input, next, (DWORD)count, &done, NULL) || done == 0)
            return 0;
        next += done;
        count -= done;
    }
    return count == 0;
}

void CloseWorkerInput(WorkerProcess *worker)
{
    if (worker->input >= 0)
        CloseHandle((HANDLE)(INT_PTR)worker->input);
    worker->input = -1;
}

static void EndFineTimer(void)
{
    timeEndPeriod(1);
}

// Anonymous pipes cannot be waited on: the batch looks at each in turn and
// sleeps briefly between rounds that found nothing. The system's timer is
// set to 1 ms meanwhile (its default of about 15 ms would leave workers
// idle between files).
void WaitForWorkers(WorkerProcess *workers, int count, int milliseconds)
{
    static int fine_timer;
    if (!fine_timer && timeBeginPeriod(1) == TIMERR_NOERROR) {
        fine_timer = 1;
        atexit(EndFineTimer);
    }
    double until = ReadClock() + milliseconds / 1000.0;
    do {
        for (int i = 0; i < count; i++) {
            if (workers[i].output < 0)
                continue;
            DWORD available = 0;
            if (!PeekNamedPipe((HANDLE)(INT_PTR)workers[i].output, NULL, 0, NULL, &available, NULL) ||
                available > 0)
                return;
        }
        if (InterruptSignal)
            return;
        Sleep(1);
    } while (ReadClock() < until);
}

long ReadFromWorker(WorkerProcess *worker, char *buffer, size_t size)
{
    if (worker->output < 0)
        return -1;
    HANDLE pipe = (HANDLE)(INT_PTR)worker->output;
    DWORD available = 0;
    if (PeekNamedPipe(pipe, NULL, 0, NULL, &available, NULL)) {
        if (available == 0)
            return 0;
        DWORD got = 0;
        if (ReadFile(pipe, buffer, available < size ? available : (DWORD)size, &got, NULL) && got > 0)
            return (long)got;
    }
    CloseHandle(pipe);
    worker->output = -1;
    return -1;
}

void StopWorkers(WorkerProcess *workers, int count)
{
    (void)workers;
    (void)count;
    if (batch_stop_event)
        SetEvent(batch_stop_event);
}

int EndWorker(WorkerProcess *worker, char *why, size_t size, int *interrupted)
{
    *interrupted = 0;
    CloseWorkerInput(worker);
    if (worker->output >= 0) {
        CloseHandle((HANDLE)(INT_PTR)worker->output);
        worker->output = -1;
    }
    HANDLE process = (HANDLE)(INT_PTR)worker->id;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    worker->id = 0;
    if (code != 0) {
        // Ended by Ctrl+C or Ctrl+Break before its handler was set.
        *interrupted = code == (DWORD)STATUS_CONTROL_C_EXIT;
        snprintf(why, size, "worker ended with code %lu", (unsigned long)code);
        return 0;
    }
    return 1;
}
