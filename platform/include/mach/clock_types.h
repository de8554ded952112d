/*
 * Nanoseconds in a second, unsigned long long so that multiplying a 32-bit count of seconds does
 * not overflow.
 */
#pragma once
#define NSEC_PER_SEC 1000000000ULL
