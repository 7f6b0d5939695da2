// The file object behind CreateFileW handles, and helpers shared by the file calls.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/kernel/object.h"

struct stat;

namespace platform::kernel {

struct FileObject : KernelObject {
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;

 protected:
  ~FileObject() override;
};

// Whether a name ends in ".exe" (any case): such files are made executable when the layer creates them.
bool HasExecutableName(const std::string& posixPath);
mode_t CreationMode(const std::string& posixPath, bool readOnly);
DWORD AttributesOf(const struct stat& info);

}  // namespace platform::kernel
