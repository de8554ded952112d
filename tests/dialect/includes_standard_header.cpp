// A driver source may not use the C++ library. Built once as is (it must compile, so the
// check below is not failing for another reason) and once with MARVANE_USE_STD (it must not).
#include <IOKit/IOService.h>
#ifdef MARVANE_USE_STD
#include <vector>
#endif

int driverHelper() { return 1; }
