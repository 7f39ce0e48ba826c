// What zevconv needs from the system beyond the standard library: the
// console, files, interrupts and the worker processes of a batch. One
// implementation per system: tool_platform_posix.cpp, tool_platform_windows.cpp.
#ifndef ZEV_TOOLS_TOOL_PLATFORM_H
#define ZEV_TOOLS_TOOL_PLATFORM_H

#include <stddef.h>
#include <stdio.h>

// Sets up the standard streams: on Windows a console shows UTF-8 (its output
// code page, put back at exit) and standard input and output are binary.
void PrepareStreams(void);

// Nonzero when stream is a terminal (a console on Windows).
int IsTerminal(FILE *stream);
// Columns of the terminal (console window) that stream shows on; 0 when it
// is none or does not say.
int MeasureTerminalWidth(FILE *stream);

// Processors this process may run on (at least 1: its affinity, and on Linux
// no more than its cgroups' processor time allows), and the bytes of memory
// available to new processes (0 when the system does not say; on Linux no
// more than its cgroups leave free below their limits).
int CountProcessors(void);
unsigned long long FindAvailableMemory(void);

// Lets a worker keep the memory of one file's pixel block for the next, in
// its heap, instead of handing it back to the system and faulting in and
// zeroing fresh pages for every file. Blocks past 32 MiB still go back.
void KeepFreedBlocksForReuse(void);

// Seconds from some fixed moment, monotonic.
double ReadClock(void);

// Names as the system reads them: '/' separates folders ('\\' too on
// Windows, where "C:" also ends a drive's part); two names of one file
// compare equal (on Windows case is not told apart). CompareFileNames
// orders like strcmp.
int IsPathSeparator(char c);
// The separator of the paths zevconv composes: "/", or "\\" on Windows.
extern const char FOLDER_SEPARATOR[];
const char *FindFileName(const char *path);
int CompareFileNames(const char *a, const char *b);

// Facts about paths. FindFileSize returns -1 when path cannot be examined or
// is not a plain file (a folder, a pipe: nothing to peek into ahead).
int IsFolder(const char *path);
int PathExists(const char *path);
long long FindFileSize(const char *path);
// Nonzero when both paths exist and name the same file.
int IsSameFile(const char *a, const char *b);
// Creates the folder (one level) unless it exists. Nonzero on success; on
// failure errno tells why (ENOTDIR: path is a file, not a folder).
int MakeFolder(const char *path);
// The path of this program, for starting copies of it.
const char *FindOwnProgram(const char *argv0);

// Text of the system's ANSI code page (a list as dir /b > list.txt writes
// it), NUL-ended, as UTF-8 on the heap: on Windows; NULL elsewhere, where
// there is no such code page, or when memory ran out.
char *ConvertCodePageText(const char *text);

// Creates an empty scratch file in the system's temporary folder and puts
// its path in path. Nonzero on success.
int CreateScratchFile(char *path, size_t size);

// The one-file form's copies of standard input and output: they give up on
// a stop asked (IsStopAsked), also one that comes just before they would
// wait for the other end, so a pipe that never delivers or never drains
// cannot hold them. ReadStandardInput reads up to size bytes into buffer:
// >0 the bytes read, 0 at the end, -1 on an error or a stop.
// WriteStandardOutput writes all count bytes: nonzero when they went.
// (A Windows pipe cannot be waited on for room: a write to a full one waits
// there until its reader reads or goes.)
long ReadStandardInput(void *buffer, size_t size);
int WriteStandardOutput(const void *data, size_t count);

// Interrupts: SIGINT, SIGTERM, SIGHUP (Ctrl+C, Ctrl+Break, closing the
// console on Windows) set InterruptSignal to the signal's number (2, 15, 1;
// 21 for Ctrl+Break) and nothing else.
extern volatile int InterruptSignal;
void CatchInterrupts(void);
// Ends the process as the interrupt would have: by the signal itself where
// the system has them, else with status 128 + InterruptSignal.
void EndByInterrupt(void);
// A short name of signal for messages ("Interrupt", "Terminated").
const char *DescribeSignal(int signal);

// Worker side: shows this process under the program's own name in ps, top
// and pgrep (argv[0] is set by StartWorker; on Linux the kernel's name of
// the process is set too), not as the path it was started by.
void ShowOwnName(void);

// Worker side: nonzero when the batch that started this worker asked it to
// stop (a signal, or on Windows the batch's stop event, named by stopToken).
void ListenForStop(const char *stopToken);
int IsStopAsked(void);

// One worker of a batch: a copy of this program whose standard input is a
// pipe from us and whose standard output a pipe to us; standard error is ours.
struct WorkerProcess {
    long long id;       // process id, or HANDLE of the process
    long long input;    // our end of its standard input (descriptor or HANDLE), -1 once closed
    long long output;   // our end of its standard output, -1 once it ended
};

// Starts program with args (args[0] is the program, null-terminated list);
// on Windows the batch's stop event goes along as "--stop-token" and a value,
// put at the placeholder STOP_TOKEN_PLACEHOLDER in args. Nonzero on success.
#define STOP_TOKEN_PLACEHOLDER "@stop-token"
int StartWorker(WorkerProcess *worker, const char *const *args);
// Writes count bytes to the worker's input. Nonzero when all went.
int SendToWorker(WorkerProcess *worker, const void *data, size_t count);
// Closes the worker's input: it ends once its current file is done.
void CloseWorkerInput(WorkerProcess *worker);
// Waits until some worker has output or has ended, or at most milliseconds.
void WaitForWorkers(WorkerProcess *workers, int count, int milliseconds);
// Reads what the worker's output has now: >0 bytes read, 0 nothing yet,
// -1 the worker's output has ended (it exited or died).
long ReadFromWorker(WorkerProcess *worker, char *buffer, size_t size);
// Asks every worker to abandon its current file and end.
void StopWorkers(WorkerProcess *workers, int count);
// Waits for the worker to exit. Returns nonzero when it exited normally;
// otherwise puts how it ended into why ("killed by signal 9 (Killed)"), and
// sets *interrupted when an interrupt ended it (SIGINT, SIGTERM, SIGHUP; on
// Windows Ctrl+C or Ctrl+Break before it listened for them), else clears it.
int EndWorker(WorkerProcess *worker, char *why, size_t size, int *interrupted);

#endif
