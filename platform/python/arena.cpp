/*
 * Hands out memory by bumping a cursor through chunks the arena owns. allocate carves each request
 * from the current chunk and opens a new, larger chunk when the request does not fit; copy_text
 * builds on allocate. The moves and absorb only hand chunk ownership over, so no allocation ever
 * moves.
 */
#include "platform/python/arena.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace marvolt::python {

namespace {

// Chunks start small so that tiny modules stay cheap and double up to a cap, so that a large
// module wastes at most one partly used chunk.
constexpr size_t FIRST_CHUNK_SIZE = 16 * 1024;
constexpr size_t MAX_CHUNK_SIZE = 1024 * 1024;

}  // namespace

Arena::Arena(Arena&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      next_(std::exchange(other.next_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)),
      next_chunk_size_(std::exchange(other.next_chunk_size_, 0)),
      used_(std::exchange(other.used_, 0)) {
  // A moved-from vector is valid but not surely empty; clearing it makes the moved-from arena
  // empty.
  other.chunks_.clear();
}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this == &other) return *this;
  chunks_ = std::move(other.chunks_);
  other.chunks_.clear();
  next_ = std::exchange(other.next_, nullptr);
  limit_ = std::exchange(other.limit_, nullptr);
  next_chunk_size_ = std::exchange(other.next_chunk_size_, 0);
  used_ = std::exchange(other.used_, 0);
  return *this;
}

void Arena::absorb(Arena&& other) {
  if (this == &other) return;
  // An arena with no chunks takes other over whole, including its cursor into the chunk being
  // filled.
  if (chunks_.empty()) {
    *this = std::move(other);
    return;
  }
  // next_ and limit_ keep pointing into the chunk being filled, wherever the list holds it.
  chunks_.reserve(chunks_.size() + other.chunks_.size());
  for (auto& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
  used_ += other.used_;
  // Resets other's cursor, which still points into a chunk now owned here, so its next allocation
  // opens a fresh chunk.
  other = Arena();
}

void* Arena::allocate(size_t size, size_t align) {
  assert(align != 0 && (align & (align - 1)) == 0 && align <= alignof(std::max_align_t));
  auto address = reinterpret_cast<uintptr_t>(next_);
  // Rounds the address up to the alignment: 0x1003 with align 8 gives 0x1008.
  auto aligned = (address + align - 1) & ~(uintptr_t{align} - 1);
  if (next_ == nullptr || aligned + size > reinterpret_cast<uintptr_t>(limit_)) {
    // Base sizes run 16 KiB, 32, 64 and so on, staying at 1 MiB from the seventh chunk on; the old
    // chunk's unused tail is abandoned.
    next_chunk_size_ = next_chunk_size_ == 0 ? FIRST_CHUNK_SIZE : std::min(next_chunk_size_ * 2, MAX_CHUNK_SIZE);
    // A request larger than the base gets a chunk of its own size plus room for the largest
    // alignment padding.
    const size_t chunk_size = std::max(next_chunk_size_, size + alignof(std::max_align_t));
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk_size));
    next_ = chunks_.back().get();
    limit_ = next_ + chunk_size;
    address = reinterpret_cast<uintptr_t>(next_);
    aligned = (address + align - 1) & ~(uintptr_t{align} - 1);
  }
  next_ += (aligned - address) + size;
  // Counts requested bytes only, not padding or abandoned tails.
  used_ += size;
  return reinterpret_cast<void*>(aligned);
}

std::string_view Arena::copy_text(std::string_view text) {
  // An empty text gets an empty view without allocating.
  if (text.empty()) return {};
  auto* out = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

}  // namespace marvolt::python
