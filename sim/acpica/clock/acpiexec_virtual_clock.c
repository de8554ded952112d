// Preloaded into acpiexec (LD_PRELOAD, set in its environment only): notebook time instead of
// real time. The AML's Sleep and Stall, and acpiexec's own pauses, return at once; what they
// asked for is added to the counter in the file that MARVANE_CLOCK_FILE names, which the harness
// maps, and the clocks that acpiexec reads run on that counter.
//
// acpiexec bounds each AML While loop by a time-out on its clock. A loop that pauses is a wait
// for hardware, and the harness's EC answers at its first poll: so every pause also moves the
// clock past any time-out begun before it, the loop ends there, and with -te the method goes on.
// A loop that waits without a pause (a start-up that polls a firmware mailbox nobody answers)
// still ends: every clock read, one a round for the loop's time-out, moves the clock by 250 us,
// so that it ends after 4 000 rounds, some milliseconds, instead of the seconds that a million
// took. Loops that only count run far fewer rounds.
//
// acpiexec hands each Notify to a thread of its own, and its pause after a command is what lets
// that thread print before the prompt. A pause of the debugger's thread (the one thread besides
// the main one that lives long) therefore waits, in real time, until it is the only thread
// acpiexec started that still runs.
#define _GNU_SOURCE
#include "sim/acpica/clock/VirtualClockFile.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// More than the time-out the harness gives acpiexec (-to 1).
static const uint64_t kPastAnyTimeout = 2000000000ull;
static const uint64_t kPerRead = 250000;

static struct VirtualClockFile *shared;
static struct VirtualClockFile unshared;
static int (*realClockGettime)(clockid_t, struct timespec *);
static uint64_t startNs;
static uint64_t reads;

static uint64_t nsOf(const struct timespec *time) {
    return (uint64_t)time->tv_sec * 1000000000ull + (uint64_t)time->tv_nsec;
}

static struct timespec timespecOf(uint64_t ns) {
    struct timespec time = {(time_t)(ns / 1000000000ull), (long)(ns % 1000000000ull)};
    return time;
}

static uint64_t realNow(void) {
    struct timespec now;
    realClockGettime(CLOCK_REALTIME, &now);
    return nsOf(&now);
}

__attribute__((constructor)) static void start(void) {
    realClockGettime = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
    startNs = realNow();
    shared = &unshared;
    const char *file = getenv(MARVANE_CLOCK_FILE_VARIABLE);
    int fd = file ? open(file, O_RDWR | O_CLOEXEC) : -1;
    if (fd < 0)
        return;
    void *map = mmap(NULL, sizeof *shared, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map != MAP_FAILED)
        shared = map;
}

static uint64_t virtualNow(void) {
    uint64_t pausedNs = __atomic_load_n(&shared->pausedNs, __ATOMIC_ACQUIRE);
    uint64_t pauses = __atomic_load_n(&shared->pauses, __ATOMIC_ACQUIRE);
    return startNs + pausedNs + pauses * kPastAnyTimeout + __atomic_load_n(&reads, __ATOMIC_RELAXED) * kPerRead;
}

static uint64_t readClock(void) {
    __atomic_add_fetch(&reads, 1, __ATOMIC_RELAXED);
    return virtualNow();
}

static pthread_mutex_t threadsLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t threadsEnded = PTHREAD_COND_INITIALIZER;
// Threads started through pthread_create that still run.
static unsigned running;
static __thread int started;

struct Start {
    void *(*routine)(void *);
    void *argument;
};

static void *run(void *context) {
    struct Start start = *(struct Start *)context;
    free(context);
    started = 1;
    void *result = start.routine(start.argument);
    pthread_mutex_lock(&threadsLock);
    --running;
    pthread_cond_broadcast(&threadsEnded);
    pthread_mutex_unlock(&threadsLock);
    return result;
}

static int isMainThread(void) { return gettid() == getpid(); }

int pthread_create(pthread_t *restrict thread, const pthread_attr_t *restrict attributes,
                   void *(*routine)(void *), void *restrict argument) {
    static int (*realCreate)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    if (!realCreate)
        realCreate = (int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *))dlsym(
            RTLD_NEXT, "pthread_create");
    struct Start *start = malloc(sizeof *start);
    if (!start)
        return EAGAIN;
    start->routine = routine;
    start->argument = argument;
    pthread_mutex_lock(&threadsLock);
    ++running;
    pthread_mutex_unlock(&threadsLock);
    int failed = realCreate(thread, attributes, run, start);
    if (failed) {
        pthread_mutex_lock(&threadsLock);
        --running;
        pthread_mutex_unlock(&threadsLock);
        free(start);
    }
    return failed;
}

// A pause may also be acpiexec waiting for its other threads: let them run. The main thread's
// pauses are its wait for the debugger's thread at the start, in step with nothing the harness
// counts; the debugger's commands, the AML among them, run on that other thread.
static void addPause(uint64_t ns) {
    if (isMainThread()) {
        sched_yield();
    } else {
        pthread_mutex_lock(&threadsLock);
        while (running > (unsigned)started)
            pthread_cond_wait(&threadsEnded, &threadsLock);
        pthread_mutex_unlock(&threadsLock);
        __atomic_add_fetch(&shared->pausedNs, ns, __ATOMIC_RELEASE);
    }
    __atomic_add_fetch(&shared->pauses, 1, __ATOMIC_RELEASE);
}

unsigned int sleep(unsigned int seconds) {
    if (seconds)
        addPause(seconds * 1000000000ull);
    return 0;
}

int usleep(useconds_t microseconds) {
    if (microseconds)
        addPause(microseconds * 1000ull);
    return 0;
}

int nanosleep(const struct timespec *duration, struct timespec *remaining) {
    if (!duration || duration->tv_nsec < 0 || duration->tv_nsec >= 1000000000L) {
        errno = EINVAL;
        return -1;
    }
    if (nsOf(duration))
        addPause(nsOf(duration));
    if (remaining)
        *remaining = timespecOf(0);
    return 0;
}

int clock_gettime(clockid_t id, struct timespec *time) {
    (void)id;
    *time = timespecOf(readClock());
    return 0;
}

int gettimeofday(struct timeval *restrict time, void *restrict zone) {
    (void)zone;
    uint64_t ns = readClock();
    time->tv_sec = (time_t)(ns / 1000000000ull);
    time->tv_usec = (suseconds_t)(ns % 1000000000ull / 1000);
    return 0;
}

// A deadline on the virtual clock becomes the same distance on the real one: the semaphores
// are posted by acpiexec's other thread, in real time.
int sem_timedwait(sem_t *restrict semaphore, const struct timespec *restrict deadline) {
    static int (*realTimedwait)(sem_t *, const struct timespec *);
    if (!realTimedwait)
        realTimedwait = (int (*)(sem_t *, const struct timespec *))dlsym(RTLD_NEXT, "sem_timedwait");
    uint64_t wanted = nsOf(deadline), now = virtualNow();
    struct timespec real = timespecOf(realNow() + (wanted > now ? wanted - now : 0));
    return realTimedwait(semaphore, &real);
}
