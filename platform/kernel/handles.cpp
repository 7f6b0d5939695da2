/*
 * Keeps the set of published kernel objects under one mutex. Publish adds an object; AcquireObject
 * finds one and adds a reference while still locked; Unpublish removes the object and then drops
 * the handle's reference.
 */
#include <mutex>
#include <unordered_set>

#include "platform/kernel/object.h"

DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

namespace platform::kernel {
namespace {

// Never destroyed: handles are used from static initialisers and may be closed by threads that outlive exit().
struct HandleTable {
  std::mutex mutex;
  std::unordered_set<KernelObject*> live;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE Publish(KernelObject* object) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.live.insert(object);
  return object;
}

KernelObject* AcquireObject(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  // The reference is added before the lock is released, so Unpublish on another thread cannot free
  // the object between the lookup and AddRef.
  auto it = table.live.find(handle);
  if (it == table.live.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  (*it)->AddRef();
  return *it;
}

bool Unpublish(HANDLE handle) {
  HandleTable& table = Table();
  {
    std::lock_guard lock(table.mutex);
    if (table.live.erase(handle) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  // Released outside the lock, because this may run the object's destructor.
  handle->Release();
  return true;
}

}  // namespace platform::kernel

BOOL CloseHandle(HANDLE handle) {
  // The current-thread pseudo-handle is accepted without touching the table.
  if (handle == GetCurrentThread()) return TRUE;
  return platform::kernel::Unpublish(handle) ? TRUE : FALSE;
}
