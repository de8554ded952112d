#pragma once
// A loadable module's record: the kernel's loader finds it under the name kmod_info, fills in
// where the module was loaded and runs its start and stop functions.
#include <mach/kern_return.h>
#include <mach/vm_types.h>

#define KMOD_MAX_NAME 64
#define KMOD_INFO_NAME kmod_info
#define KMOD_INFO_VERSION 1

struct kmod_info;
typedef kern_return_t kmod_start_func_t(struct kmod_info *ki, void *data);
typedef kern_return_t kmod_stop_func_t(struct kmod_info *ki, void *data);

typedef struct kmod_reference {
    struct kmod_reference *next;
    struct kmod_info *info;
} kmod_reference_t;

// The loader reads these fields at fixed offsets, packed to four bytes.
#pragma pack(push, 4)
typedef struct kmod_info {
    struct kmod_info *next;
    int32_t info_version;
    uint32_t id;
    char name[KMOD_MAX_NAME];
    char version[KMOD_MAX_NAME];
    int32_t reference_count;
    kmod_reference_t *reference_list;
    vm_address_t address;
    vm_size_t size;
    vm_size_t hdr_size;
    kmod_start_func_t *start;
    kmod_stop_func_t *stop;
} kmod_info_t;
#pragma pack(pop)

// The record of a module whose bundle identifier is `name` (written as plain tokens).
#define KMOD_EXPLICIT_DECL(name, version, start, stop)                                      \
    kmod_info_t KMOD_INFO_NAME = {0, KMOD_INFO_VERSION, 0xffffffffU, {#name}, {version}, -1, \
                                  0, 0, 0, 0, start, stop};
