// Bump allocator that owns every node of one parsed module. Nodes are plain trivially
// destructible structs, so freeing a module is freeing its chunks: no destructor walks the
// tree, however deep or long it is, and node addresses stay stable while the arena lives.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace marvolt::python {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  // Moving keeps every allocation where it is; the moved-from arena is empty and usable.
  Arena(Arena&& other) noexcept;
  Arena& operator=(Arena&& other) noexcept;
  ~Arena() = default;

  // Uninitialised storage of `size` bytes aligned to `align` (a power of two, at most
  // alignof(std::max_align_t)). Never returns null: allocation failure terminates.
  void* allocate(size_t size, size_t align);

  // A new T built from `args`. T must be trivially destructible: its destructor never runs.
  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  // A copy of `items` in the arena (an empty span for no items).
  template <class T>
  std::span<const T> copy(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (items.empty()) return {};
    auto* out = static_cast<T*>(allocate(items.size_bytes(), alignof(T)));
    std::memcpy(static_cast<void*>(out), items.data(), items.size_bytes());
    return {out, items.size()};
  }

  // A copy of `text` in the arena; the view stays valid while the arena lives.
  std::string_view copy_text(std::string_view text);

  // Takes over every chunk of `other`, whose allocations stay valid for as long as this arena
  // lives; `other` is left empty and usable. Later allocations go on in this arena's own chunk.
  void absorb(Arena&& other);

  // Bytes handed out so far (for diagnostics of memory use).
  size_t bytes_used() const { return used_; }

 private:
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;
  std::byte* limit_ = nullptr;
  size_t next_chunk_size_ = 0;
  size_t used_ = 0;
};

}  // namespace marvolt::python
