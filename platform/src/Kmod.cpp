// The host's libkmod: the start and stop that a module record names, which run the module's
// own hooks when it has them.
#include <mach/kmod.h>

extern "C" {

extern kmod_start_func_t *_realmain;
extern kmod_stop_func_t *_antimain;

kern_return_t _start(kmod_info_t *ki, void *data)
{
    return _realmain ? _realmain(ki, data) : KERN_SUCCESS;
}

kern_return_t _stop(kmod_info_t *ki, void *data)
{
    return _antimain ? _antimain(ki, data) : KERN_SUCCESS;
}
}
