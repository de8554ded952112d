// Preloaded into acpiexec (LD_PRELOAD, set in its environment only): notebook time instead of
// real time. The AML's Sleep and Stall, and acpiexec's own pauses, return at once; what they
// asked for is added to the counter in the file that MARVANE_CLOCK_FILE names, which the harness
// maps, and the clocks that acpiexec reads run on that counter.
//
// acpiexec bounds each AML While loop by a time-out on its clock. A loop that pauses runs as its
// AML says, its pauses on this clock. A loop that waits without a pause (a start-up that polls a
// firmware mailbox nobody answers) still ends: every clock read, one a round for the loop's
// time-out, moves the clock by 250 us, so that it ends after 4 000 rounds, some milliseconds,
// instead of the seconds that a million took. Loops that only count run far fewer rounds.
//
// AML events (semaphores that start empty) are signalled by nobody but the AML, which runs on
// one thread: a Wait for one that is not signalled is its whole time-out of notebook time, and
// 0xFFFF, which acpiexec waits for without end, is taken as the 65.535 s that it says.
//
// The EC's own firmware answers at the pauses too: the harness finds a region's memory among
// acpiexec's buffers (malloc'ed, which this library follows) by a pattern it writes there, and
// names the bytes in which the AML hands the EC a command and then waits; at each pause, such
// a byte that holds a command is taken and cleared, as an EC does within one poll.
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
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static const uint64_t kPerRead = 250000;
// ACPI's Wait and Acquire wait without end for 0xFFFF ms.
static const uint64_t kWaitForeverNs = 0xFFFFull * 1000000ull;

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
    return startNs + pausedNs + __atomic_load_n(&reads, __ATOMIC_RELAXED) * kPerRead;
}

static uint64_t readClock(void) {
    __atomic_add_fetch(&reads, 1, __ATOMIC_RELAXED);
    return virtualNow();
}

// --- acpiexec's live buffers small enough to be emulated memory, by address ---------------
// Open addressing with linear probing; a removal shifts its run back, so no slot is ever
// marked dead. The table lives outside the heap it follows.

struct Block {
    uintptr_t address;
    size_t size;
};

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);

static pthread_mutex_t blocksLock = PTHREAD_MUTEX_INITIALIZER;
static struct Block *blocks;
static size_t capacity, used;

static size_t slotOf(uintptr_t address) {
    return (size_t)((address >> 4) * 0x9E3779B97F4A7C15ull) & (capacity - 1);
}

static void place(struct Block block) {
    size_t slot = slotOf(block.address);
    while (blocks[slot].address)
        slot = (slot + 1) & (capacity - 1);
    blocks[slot] = block;
}

// Called with the lock held. Without room, the block is not followed (it cannot be looked for).
static void track(void *pointer, size_t size) {
    if ((used + 1) * 2 > capacity) {
        size_t grown = capacity ? capacity * 2 : 1u << 16;
        void *map = mmap(NULL, grown * sizeof *blocks, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return;
        struct Block *old = blocks;
        size_t oldCapacity = capacity;
        blocks = map;
        capacity = grown;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].address)
                place(old[i]);
        if (old)
            munmap(old, oldCapacity * sizeof *blocks);
    }
    struct Block block = {(uintptr_t)pointer, size};
    place(block);
    ++used;
}

static size_t find(uintptr_t address) {
    if (!capacity)
        return (size_t)-1;
    for (size_t slot = slotOf(address); blocks[slot].address; slot = (slot + 1) & (capacity - 1))
        if (blocks[slot].address == address)
            return slot;
    return (size_t)-1;
}

static void untrack(void *pointer) {
    size_t hole = find((uintptr_t)pointer);
    if (hole == (size_t)-1)
        return;
    for (size_t next = (hole + 1) & (capacity - 1); blocks[next].address; next = (next + 1) & (capacity - 1)) {
        size_t home = slotOf(blocks[next].address);
        // The entry may move into the hole unless its home lies cyclically in (hole, next].
        int between = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!between) {
            blocks[hole] = blocks[next];
            hole = next;
        }
    }
    blocks[hole].address = 0;
    --used;
}

static void follow(void *pointer, size_t size) {
    if (!pointer || size == 0 || size > MARVANE_CLOCK_LARGEST_REGION)
        return;
    pthread_mutex_lock(&blocksLock);
    track(pointer, size);
    pthread_mutex_unlock(&blocksLock);
}

static void forget(void *pointer) {
    if (!pointer)
        return;
    pthread_mutex_lock(&blocksLock);
    untrack(pointer);
    pthread_mutex_unlock(&blocksLock);
}

void *malloc(size_t size) {
    void *pointer = __libc_malloc(size);
    follow(pointer, size);
    return pointer;
}

void *calloc(size_t count, size_t size) {
    void *pointer = __libc_calloc(count, size);
    follow(pointer, count * size); // no overflow when it succeeded
    return pointer;
}

void *realloc(void *old, size_t size) {
    forget(old);
    void *pointer = __libc_realloc(old, size);
    // A block that a failed realloc left as it was is no longer followed: nothing is looked for
    // in it.
    follow(pointer, size);
    return pointer;
}

void free(void *pointer) {
    forget(pointer);
    __libc_free(pointer);
}

// --- the EC's own firmware ------------------------------------------------------------------

// Where a region's bytes [index, index + length) lie in one of acpiexec's buffers.
struct Copy {
    uintptr_t block;
    size_t blockSize;
    size_t offset;
    uint32_t index;
    uint32_t length;
};

static struct Copy copies[MARVANE_CLOCK_REGIONS][MARVANE_CLOCK_BLOCKS];
static uint32_t copyCounts[MARVANE_CLOCK_REGIONS];

static uint32_t matching(const uint8_t *bytes, size_t size, uint32_t index, uint32_t regionLength) {
    uint32_t length = 0;
    while (length < size && index + length < regionLength && bytes[length] == marvaneRegionPattern(index + length))
        ++length;
    return length;
}

// Enough of the pattern to be nothing else: 16 bytes, or a whole region of at least 8.
static int convincing(uint32_t length, size_t room, uint32_t index, uint32_t regionLength) {
    uint32_t possible = (uint32_t)(room < regionLength - index ? room : regionLength - index);
    return length == possible && (length >= 16 || (length == regionLength && length >= 8));
}

static void addCopy(uint32_t region, struct Block block, size_t offset, uint32_t index, uint32_t length) {
    if (copyCounts[region] < MARVANE_CLOCK_BLOCKS) {
        struct Copy copy = {block.address, block.size, offset, index, length};
        copies[region][copyCounts[region]++] = copy;
    }
}

// A buffer holds the region when it starts inside the region, or the region starts inside it.
static void findRegion(uint32_t region, uint32_t regionLength) {
    copyCounts[region] = 0;
    pthread_mutex_lock(&blocksLock);
    for (size_t slot = 0; slot < capacity; ++slot) {
        struct Block block = blocks[slot];
        if (!block.address)
            continue;
        const uint8_t *bytes = (const uint8_t *)block.address;
        for (uint32_t index = 0; index < regionLength; ++index) {
            if (bytes[0] != marvaneRegionPattern(index))
                continue;
            uint32_t length = matching(bytes, block.size, index, regionLength);
            if (convincing(length, block.size, index, regionLength))
                addCopy(region, block, 0, index, length);
        }
        for (size_t offset = 1; offset < block.size; ++offset) {
            if (bytes[offset] != marvaneRegionPattern(0))
                continue;
            uint32_t length = matching(bytes + offset, block.size - offset, 0, regionLength);
            if (convincing(length, block.size - offset, 0, regionLength))
                addCopy(region, block, offset, 0, length);
        }
    }
    pthread_mutex_unlock(&blocksLock);
}

// Called with the lock held: the copy's buffer is still the one that was found.
static uint8_t *byteOf(const struct Copy *copy, uint32_t index) {
    if (index < copy->index || index >= copy->index + copy->length)
        return NULL;
    size_t slot = find(copy->block);
    if (slot == (size_t)-1 || blocks[slot].size != copy->blockSize)
        return NULL;
    return (uint8_t *)copy->block + copy->offset + (index - copy->index);
}

static void answerWatches(void) {
    uint32_t watches = __atomic_load_n(&shared->watchCount, __ATOMIC_ACQUIRE);
    if (watches > MARVANE_CLOCK_WATCHES)
        watches = MARVANE_CLOCK_WATCHES;
    pthread_mutex_lock(&blocksLock);
    for (uint32_t w = 0; w < watches; ++w) {
        uint32_t region = shared->watches[w].region, index = shared->watches[w].index;
        if (region == 0 || region > MARVANE_CLOCK_REGIONS)
            continue;
        uint8_t command = 0;
        for (uint32_t c = 0; c < copyCounts[region - 1]; ++c) {
            uint8_t *byte = byteOf(&copies[region - 1][c], index);
            if (byte && *byte) {
                command = command ? command : *byte;
                *byte = 0;
            }
        }
        uint32_t taken = shared->takenCount;
        if (command && taken < MARVANE_CLOCK_TAKEN) {
            shared->taken[taken].watch = w;
            shared->taken[taken].value = command;
            __atomic_store_n(&shared->takenCount, taken + 1, __ATOMIC_RELEASE);
        }
    }
    pthread_mutex_unlock(&blocksLock);
}

static void runEcFirmware(void) {
    uint32_t region = __atomic_load_n(&shared->findRegion, __ATOMIC_ACQUIRE);
    if (region && region <= MARVANE_CLOCK_REGIONS) {
        uint32_t length = shared->findLength;
        findRegion(region - 1, length <= MARVANE_CLOCK_LARGEST_REGION ? length : 0);
        shared->found = copyCounts[region - 1];
        __atomic_store_n(&shared->findRegion, 0, __ATOMIC_RELEASE);
    }
    answerWatches();
}

// --- threads and pauses ---------------------------------------------------------------------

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
        runEcFirmware();
    }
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

// --- AML events ---------------------------------------------------------------------------
// acpiexec's mutexes are semaphores that start at 1; the AML's Event objects start at 0.

#define MAX_EVENTS 1024
static pthread_mutex_t eventsLock = PTHREAD_MUTEX_INITIALIZER;
static sem_t *events[MAX_EVENTS];
static unsigned eventCount;

static int isEvent(sem_t *semaphore) {
    int found = 0;
    pthread_mutex_lock(&eventsLock);
    for (unsigned i = 0; i < eventCount && !found; ++i)
        found = events[i] == semaphore;
    pthread_mutex_unlock(&eventsLock);
    return found;
}

static void setEvent(sem_t *semaphore, int event) {
    pthread_mutex_lock(&eventsLock);
    for (unsigned i = 0; i < eventCount; ++i)
        if (events[i] == semaphore)
            events[i--] = events[--eventCount];
    if (event && eventCount < MAX_EVENTS)
        events[eventCount++] = semaphore;
    pthread_mutex_unlock(&eventsLock);
}

int sem_init(sem_t *semaphore, int processes, unsigned int value) {
    static int (*realInit)(sem_t *, int, unsigned int);
    if (!realInit)
        realInit = (int (*)(sem_t *, int, unsigned int))dlsym(RTLD_NEXT, "sem_init");
    int failed = realInit(semaphore, processes, value);
    if (!failed)
        setEvent(semaphore, value == 0);
    return failed;
}

int sem_destroy(sem_t *semaphore) {
    static int (*realDestroy)(sem_t *);
    if (!realDestroy)
        realDestroy = (int (*)(sem_t *))dlsym(RTLD_NEXT, "sem_destroy");
    setEvent(semaphore, 0);
    return realDestroy(semaphore);
}

// An event that is not signalled now will not be while the AML waits: the wait is notebook time.
static int waitForEvent(uint64_t ns) {
    addPause(ns);
    errno = ETIMEDOUT;
    return -1;
}

int sem_wait(sem_t *semaphore) {
    static int (*realWait)(sem_t *);
    if (!realWait)
        realWait = (int (*)(sem_t *))dlsym(RTLD_NEXT, "sem_wait");
    // Most waits are for a mutex that is free.
    if (sem_trywait(semaphore) == 0)
        return 0;
    if (isEvent(semaphore))
        return waitForEvent(kWaitForeverNs);
    return realWait(semaphore);
}

// For a mutex, a deadline on the virtual clock becomes the same distance on the real one: they
// are posted by acpiexec's other thread, in real time.
int sem_timedwait(sem_t *restrict semaphore, const struct timespec *restrict deadline) {
    static int (*realTimedwait)(sem_t *, const struct timespec *);
    if (!realTimedwait)
        realTimedwait = (int (*)(sem_t *, const struct timespec *))dlsym(RTLD_NEXT, "sem_timedwait");
    if (sem_trywait(semaphore) == 0)
        return 0;
    uint64_t wanted = nsOf(deadline), now = virtualNow();
    uint64_t left = wanted > now ? wanted - now : 0;
    if (isEvent(semaphore))
        return waitForEvent(left);
    struct timespec real = timespecOf(realNow() + left);
    return realTimedwait(semaphore, &real);
}
