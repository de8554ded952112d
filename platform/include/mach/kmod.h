#pragma once
// A loadable module's identity record and its start and stop hooks.
#include <libkern/OSReturn.h>

struct kmod_info;
typedef kern_return_t kmod_start_func_t(struct kmod_info *ki, void *data);
typedef kern_return_t kmod_stop_func_t(struct kmod_info *ki, void *data);

typedef struct kmod_info {
    char name[64];
    char version[64];
    kmod_start_func_t *start;
    kmod_stop_func_t *stop;
} kmod_info_t;
