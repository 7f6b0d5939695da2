// Reference-counted ownership shared between threads.
//
// A SharedPointer holds {object, counts}: counts is a heap block of two atomic 64-bit counts, counts[0] strong and
// counts[1] weak. The first owner makes it {1, 1}: the weak count holds one reference for all strong owners together,
// so the block outlives the object while any WeakPointer is left. An empty pointer has neither object nor block.
//
// The counts are changed atomically; the two fields of one pointer variable are not guarded (a variable that several
// threads read and write is guarded by its owner's lock).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace shared_pointer_detail {

using Count = std::atomic<std::int64_t>;

inline Count* NewCounts() { return new Count[2]{1, 1}; }

inline void AddStrong(Count* counts) { counts[0].fetch_add(1, std::memory_order_relaxed); }
inline void AddWeak(Count* counts) { counts[1].fetch_add(1, std::memory_order_relaxed); }

// Drops one weak reference and frees the block with the last one.
inline void DropWeak(Count* counts) {
  if (counts[1].fetch_sub(1, std::memory_order_acq_rel) == 1) delete[] counts;
}

// A pointer to From may be shared as a pointer to To only when deleting it through To* is sound.
template <typename From, typename To>
inline constexpr bool kCanShareAs =
    std::is_convertible_v<From*, To*> &&
    (std::is_same_v<std::remove_cv_t<From>, std::remove_cv_t<To>> || std::has_virtual_destructor_v<To>);

}  // namespace shared_pointer_detail

template <typename T>
class WeakPointer;

template <typename T>
class SharedPointer {
 public:
  using element_type = T;

  constexpr SharedPointer() noexcept = default;
  constexpr SharedPointer(std::nullptr_t) noexcept {}

  // Takes ownership of a new object (deleted through T*, so a derived object needs a virtual destructor in T).
  template <typename U, typename = std::enable_if_t<shared_pointer_detail::kCanShareAs<U, T>>>
  explicit SharedPointer(U* pointer) {
    Adopt(pointer);
  }

  SharedPointer(const SharedPointer& other) noexcept : object(other.object), counts(other.counts) {
    if (counts) shared_pointer_detail::AddStrong(counts);
  }
  template <typename U, typename = std::enable_if_t<shared_pointer_detail::kCanShareAs<U, T>>>
  SharedPointer(const SharedPointer<U>& other) noexcept : object(other.object), counts(other.counts) {
    if (counts) shared_pointer_detail::AddStrong(counts);
  }

  SharedPointer(SharedPointer&& other) noexcept : object(other.object), counts(other.counts) {
    other.object = nullptr;
    other.counts = nullptr;
  }
  template <typename U, typename = std::enable_if_t<shared_pointer_detail::kCanShareAs<U, T>>>
  SharedPointer(SharedPointer<U>&& other) noexcept : object(other.object), counts(other.counts) {
    other.object = nullptr;
    other.counts = nullptr;
  }

  ~SharedPointer() { Release(); }

  // Copy first, release the old value after: the source may be the old value itself, or live only through it.
  SharedPointer& operator=(const SharedPointer& other) noexcept {
    SharedPointer(other).Swap(*this);
    return *this;
  }
  template <typename U, typename = std::enable_if_t<shared_pointer_detail::kCanShareAs<U, T>>>
  SharedPointer& operator=(const SharedPointer<U>& other) noexcept {
    SharedPointer(other).Swap(*this);
    return *this;
  }
  // Self-move keeps the value: the temporary takes it and the swap hands it back.
  SharedPointer& operator=(SharedPointer&& other) noexcept {
    SharedPointer(std::move(other)).Swap(*this);
    return *this;
  }
  template <typename U, typename = std::enable_if_t<shared_pointer_detail::kCanShareAs<U, T>>>
  SharedPointer& operator=(SharedPointer<U>&& other) noexcept {
    SharedPointer(std::move(other)).Swap(*this);
    return *this;
  }
  SharedPointer& operator=(std::nullptr_t) noexcept {
    Release();
    return *this;
  }

  // Drops this owner's reference and leaves the pointer empty. The last owner deletes the object; the block goes
  // with the last reference of either kind.
  void Release() noexcept {
    T* oldObject = object;
    shared_pointer_detail::Count* oldCounts = counts;
    object = nullptr;
    counts = nullptr;
    if (!oldCounts) return;
    if (oldCounts[0].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    static_assert(sizeof(T) > 0, "deleting an incomplete type");
    delete oldObject;
    shared_pointer_detail::DropWeak(oldCounts);
  }

  void Reset() noexcept { Release(); }
  void Reset(std::nullptr_t) noexcept { Release(); }
  // Owns pointer from now on; resetting to the object already owned keeps it as it is.
  template <typename U, typename = std::enable_if_t<shared_pointer_detail::kCanShareAs<U, T>>>
  void Reset(U* pointer) {
    if (pointer && static_cast<T*>(pointer) == object) return;
    SharedPointer(pointer).Swap(*this);
  }

  void Swap(SharedPointer& other) noexcept {
    std::swap(object, other.object);
    std::swap(counts, other.counts);
  }

  T* Get() const noexcept { return object; }
  T* operator->() const noexcept { return object; }
  std::add_lvalue_reference_t<T> operator*() const noexcept { return *object; }
  explicit operator bool() const noexcept { return object != nullptr; }

  // Number of strong and weak references (0 without a block); the weak count includes the one of all strong owners.
  std::int64_t UseCount() const noexcept { return counts ? counts[0].load(std::memory_order_acquire) : 0; }
  std::int64_t WeakCount() const noexcept { return counts ? counts[1].load(std::memory_order_acquire) : 0; }

  template <typename U>
  bool operator==(const SharedPointer<U>& other) const noexcept {
    return object == other.Get();
  }
  bool operator==(std::nullptr_t) const noexcept { return object == nullptr; }

 private:
  template <typename U>
  friend class SharedPointer;
  template <typename U>
  friend class WeakPointer;
  template <typename To, typename From>
  friend SharedPointer<To> StaticPointerCast(const SharedPointer<From>& pointer) noexcept;

  // Shares an existing block; the caller has already counted the new strong reference.
  SharedPointer(T* object_, shared_pointer_detail::Count* counts_) noexcept : object(object_), counts(counts_) {}

  template <typename U>
  void Adopt(U* pointer) {
    if (!pointer) return;
    try {
      counts = shared_pointer_detail::NewCounts();
    } catch (...) {
      delete pointer;
      throw;
    }
    object = pointer;
  }

  T* object = nullptr;
  shared_pointer_detail::Count* counts = nullptr;
};

// The same object and block seen as another type (the reverse of the implicit derived-to-base conversion).
template <typename To, typename From>
SharedPointer<To> StaticPointerCast(const SharedPointer<From>& pointer) noexcept {
  if (!pointer.counts) return SharedPointer<To>();
  shared_pointer_detail::AddStrong(pointer.counts);
  return SharedPointer<To>(static_cast<To*>(pointer.object), pointer.counts);
}

template <typename T>
class WeakPointer {
 public:
  constexpr WeakPointer() noexcept = default;

  template <typename U, typename = std::enable_if_t<shared_pointer_detail::kCanShareAs<U, T>>>
  WeakPointer(const SharedPointer<U>& shared) noexcept : object(shared.object), counts(shared.counts) {
    if (counts) shared_pointer_detail::AddWeak(counts);
  }
  WeakPointer(const WeakPointer& other) noexcept : object(other.object), counts(other.counts) {
    if (counts) shared_pointer_detail::AddWeak(counts);
  }
  WeakPointer(WeakPointer&& other) noexcept : object(other.object), counts(other.counts) {
    other.object = nullptr;
    other.counts = nullptr;
  }
  ~WeakPointer() { Reset(); }

  WeakPointer& operator=(const WeakPointer& other) noexcept {
    WeakPointer(other).Swap(*this);
    return *this;
  }
  WeakPointer& operator=(WeakPointer&& other) noexcept {
    WeakPointer(std::move(other)).Swap(*this);
    return *this;
  }
  template <typename U, typename = std::enable_if_t<shared_pointer_detail::kCanShareAs<U, T>>>
  WeakPointer& operator=(const SharedPointer<U>& shared) noexcept {
    WeakPointer(shared).Swap(*this);
    return *this;
  }

  void Reset() noexcept {
    shared_pointer_detail::Count* oldCounts = counts;
    object = nullptr;
    counts = nullptr;
    if (oldCounts) shared_pointer_detail::DropWeak(oldCounts);
  }

  void Swap(WeakPointer& other) noexcept {
    std::swap(object, other.object);
    std::swap(counts, other.counts);
  }

  // An owner of the object while it lives, else empty. Never revives a count that has reached 0.
  SharedPointer<T> Lock() const noexcept {
    if (!counts) return SharedPointer<T>();
    std::int64_t strong = counts[0].load(std::memory_order_relaxed);
    while (strong != 0) {
      if (counts[0].compare_exchange_weak(strong, strong + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
        return SharedPointer<T>(object, counts);
    }
    return SharedPointer<T>();
  }

 private:
  T* object = nullptr;
  shared_pointer_detail::Count* counts = nullptr;
};
