// Threads for the work of one save, and the signals between them: POSIX
// threads and semaphores, or Windows threads and semaphores. Each call
// returns nonzero on success, 0 on failure (errno set), and raises nothing.
#ifndef ZEV_IMAGE_WORK_THREADS_H
#define ZEV_IMAGE_WORK_THREADS_H

#ifdef _WIN32
struct WorkThread {
    void *handle;
};
struct WorkSignal {
    void *handle;
};
#else
#include <pthread.h>
#include <semaphore.h>
struct WorkThread {
    pthread_t thread;
};
struct WorkSignal {
    sem_t semaphore;
};
#endif

// Starts a thread running run(argument).
int StartWorkThread(WorkThread *thread, void (*run)(void *argument), void *argument);

// Waits for the thread to end.
void JoinWorkThread(WorkThread *thread);

// A count of posts not yet waited for, 0 at the start.
int CreateWorkSignal(WorkSignal *signal);
void DestroyWorkSignal(WorkSignal *signal);
void PostWorkSignal(WorkSignal *signal);
void WaitWorkSignal(WorkSignal *signal);

#ifdef ZEV_THREAD_HOOK
// The tests' build only: the thread starts that succeed from now on before
// every later one fails (EAGAIN), or -1 (at start) for no limit.
extern int WorkThreadStartsLeft;
#endif

#endif
