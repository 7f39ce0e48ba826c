/*
 * Wraps thread starts, joins and counting semaphores for both platforms. StartWorkThread hands the
 * function and its argument to RunThread in a heap block, which the new thread frees once it has
 * copied it. Each started thread needs one join, which also releases it. A signal must be created
 * before it is posted or waited on, and destroyed only when no thread uses it.
 */
#include "work_threads.h"

#include <errno.h>
#include <stdlib.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#endif

#ifdef ZEV_THREAD_HOOK
int WorkThreadStartsLeft = -1;
#endif

// What a new thread runs, with its argument.
struct ThreadStart {
    void (*run)(void *);
    void *argument;
};

#ifdef _WIN32

static unsigned __stdcall RunThread(void *start)
{
    ThreadStart copy = *(ThreadStart *)start;
    free(start);
    copy.run(copy.argument);
    return 0;
}

#else

static void *RunThread(void *start)
{
    ThreadStart copy = *(ThreadStart *)start;
    free(start);
    copy.run(copy.argument);
    return NULL;
}

#endif

int StartWorkThread(WorkThread *thread, void (*run)(void *argument), void *argument)
{
#ifdef ZEV_THREAD_HOOK
    // A limit of 2 lets two calls past this point and fails the third; -1 skips both tests.
    if (WorkThreadStartsLeft == 0) {
        errno = EAGAIN;
        return 0;
    }
    if (WorkThreadStartsLeft > 0)
        WorkThreadStartsLeft--;
#endif
    ThreadStart *start = (ThreadStart *)malloc(sizeof *start);
    if (!start) {
        errno = ENOMEM;
        return 0;
    }
    start->run = run;
    start->argument = argument;
#ifdef _WIN32
    uintptr_t handle = _beginthreadex(NULL, 0, RunThread, start, 0, NULL);
    if (!handle) {
        // No thread began, so the block still belongs to this call.
        free(start);
        errno = EAGAIN;
        return 0;
    }
    thread->handle = (void *)handle;
#else
    int failure = pthread_create(&thread->thread, NULL, RunThread, start);
    // pthread_create returns its error number and need not set errno, hence the copy below.
    if (failure) {
        free(start);
        errno = failure;
        return 0;
    }
#endif
    return 1;
}

void JoinWorkThread(WorkThread *thread)
{
#ifdef _WIN32
    // The handle from _beginthreadex stays open after the thread ends, so it is closed here, after
    // the wait.
    WaitForSingleObject((HANDLE)thread->handle, INFINITE);
    CloseHandle((HANDLE)thread->handle);
#else
    pthread_join(thread->thread, NULL);
#endif
}

int CreateWorkSignal(WorkSignal *signal)
{
#ifdef _WIN32
    signal->handle = CreateSemaphoreA(NULL, 0, 0x7FFFFFFF, NULL);
    if (!signal->handle) {
        errno = ENOMEM;
        return 0;
    }
    return 1;
#else
    return sem_init(&signal->semaphore, 0, 0) == 0;
#endif
}

void DestroyWorkSignal(WorkSignal *signal)
{
#ifdef _WIN32
    CloseHandle((HANDLE)signal->handle);
#else
    sem_destroy(&signal->semaphore);
#endif
}

void PostWorkSignal(WorkSignal *signal)
{
#ifdef _WIN32
    ReleaseSemaphore((HANDLE)signal->handle, 1, NULL);
#else
    sem_post(&signal->semaphore);
#endif
}

void WaitWorkSignal(WorkSignal *signal)
{
#ifdef _WIN32
    WaitForSingleObject((HANDLE)signal->handle, INFINITE);
#else
    int cause = errno;  // a wait interrupted and taken up again is no failure of the caller's
    // An interrupted wait has taken no post, so it is simply repeated.
    while (sem_wait(&signal->semaphore) != 0 && errno == EINTR) {
    }
    errno = cause;
#endif
}
