#pragma once
// The kernel's C library subset: bounded formatting and string helpers.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
