#pragma once
// The kernel's C truth value.
typedef int boolean_t;
