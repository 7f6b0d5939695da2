// Kernel objects behind HANDLE values, for every part of the platform layer that makes one (files, searches,
// threads, processes, mutexes, events, file mappings).
//
// A HANDLE is the address of a live KernelObject. The object carries a reference count: the handle owns one
// reference from the moment it is published until CloseHandle, and every call that uses the object holds one more
// for its duration, so that closing a handle on one thread never frees an object another thread is waiting on.
// Published handles are kept in a table, so that a stale, closed or foreign HANDLE is refused with
// ERROR_INVALID_HANDLE instead of being dereferenced.
#pragma once

#include <atomic>
#include <utility>

#include "platform/kernel.h"

struct KernelObject {
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  // WaitForSingleObject: WAIT_OBJECT_0, WAIT_ABANDONED or WAIT_TIMEOUT; WAIT_FAILED (with the last error set) for
  // objects that cannot be waited on.
  virtual DWORD Wait(DWORD milliseconds);

  void AddRef() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  virtual ~KernelObject() = default;

 private:
  std::atomic<long> references_{1};
};

namespace platform::kernel {

// An owned reference to a kernel object of type T.
template <class T>
class Ref {
 public:
  Ref() = default;
  static Ref Adopt(T* object) {
    Ref r;
    r.object_ = object;
    return r;
  }
  static Ref Share(T* object) {
    if (object) object->AddRef();
    return Adopt(object);
  }
  Ref(const Ref& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) object_->Release();
  }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  T* Get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives up ownership without releasing.
  T* Detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// Publishes a new object as a handle; the handle takes over the caller's reference.
HANDLE Publish(KernelObject* object);

// The object behind a published handle with one more reference, or null (last error ERROR_INVALID_HANDLE).
KernelObject* AcquireObject(HANDLE handle);

template <class T>
Ref<T> Acquire(HANDLE handle) {
  KernelObject* object = AcquireObject(handle);
  T* typed = dynamic_cast<T*>(object);
  if (!typed && object) {
    object->Release();
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return Ref<T>::Adopt(typed);
}

// Removes a published handle and drops its reference; false (ERROR_INVALID_HANDLE) for an unknown handle.
bool Unpublish(HANDLE handle);

}  // namespace platform::kernel
