# How a Mac compiles a kernel extension: the kernel's C++ dialect and code model, Apple's kernel
# headers only, warnings as errors, and the checks that catch a method which no longer overrides
# the kernel's own (the real headers declare some overloads the stand-in leaves out).
set(MARVANE_KERNEL_FLAGS
  -mkernel -fapple-kext -fno-rtti -fno-exceptions -fno-builtin -nostdinc -nostdinc++ -DKERNEL
  # As Xcode builds kexts: the kernel's operator new returns null when memory is short, and
  # without this the compiler drops the test of its result.
  -fcheck-new
  -Wall -Wextra -Werror
  -Werror=inconsistent-missing-override -Werror=suggest-override -Werror=overloaded-virtual
  # The keyboard base class is deprecated in favour of DriverKit, which a kext cannot use and
  # the systems back to OS X 10.8 do not have.
  -Wno-deprecated-declarations)
# LLVM 15 and later register a Mach-O object's global destructors (the meta-classes') with
# __cxa_atexit, which the kernel does not export; a kext keeps them in __mod_term_func, which
# the kernel runs as it unloads the kext.
set(MARVANE_KERNEL_DTOR_FLAGS -mllvm -disable-atexit-based-global-dtor-lowering)
