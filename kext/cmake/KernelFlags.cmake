# How a Mac compiles a kernel extension: the kernel's C++ dialect and code model, Apple's kernel
# headers only, warnings as errors, and the checks that catch a method which no longer overrides
# the kernel's own (the real headers declare some overloads the stand-in leaves out).
set(MARVANE_KERNEL_FLAGS
  -mkernel -fapple-kext -fno-rtti -fno-exceptions -fno-builtin -nostdinc -nostdinc++ -DKERNEL
  -Wall -Wextra -Werror
  -Werror=inconsistent-missing-override -Werror=suggest-override -Werror=overloaded-virtual
  # The keyboard base class is deprecated in favour of user-space drivers, which cannot post
  # the brightness keys this driver posts.
  -Wno-deprecated-declarations)
