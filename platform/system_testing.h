// Test seam of the system services.
#pragma once

#ifdef VORNAK_TEST_SEAMS
#include <string>

#include "platform/types.h"

// Where the named shared memory object of this name lives in the file system (under /dev/shm), so that a test can
// check its access rights or plant an object there first.
std::string SharedMemoryPathForTesting(LPCSTR name);
#endif
