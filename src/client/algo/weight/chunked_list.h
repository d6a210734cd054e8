#pragma once
// A list that grows in fixed chunks: appending never moves existing entries, and memory is
// taken one chunk at a time as entries arrive, so a list meant to hold years of minutes
// commits only what it holds.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace weight {

template <typename T>
class ChunkedList {
  // Chunks are allocated without initialising them; a page is touched only when written.
  static_assert(std::is_trivially_default_constructible_v<T>);

 public:
  static constexpr size_t kShift = 16;
  static constexpr size_t kChunk = size_t{1} << kShift;
  static constexpr size_t kMask = kChunk - 1;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Entries the allocated chunks can hold.
  size_t room() const { return chunks_.size() * kChunk; }

  T& operator[](size_t i) {
    if (i < written_) written_ = i;
    return chunks_[i >> kShift][i & kMask];
  }
  const T& operator[](size_t i) const { return chunks_[i >> kShift][i & kMask]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  void push_back(const T& v) {
    if (size_ == room()) chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
    (*this)[size_++] = v;
  }

  // The lowest index handed out for writing since the last call, SIZE_MAX when none; a new or
  // emptied list counts as written from 0. For one cache kept beside the list, called under the
  // lock of the list's owner.
  size_t TakeWrittenFrom() const { return std::exchange(written_, SIZE_MAX); }

  // Empties the list. The chunks that `keep` entries need, plus one, stay for reuse; the
  // rest are given back.
  void clear(size_t keep) {
    size_ = 0;
    written_ = 0;
    const size_t chunks = (keep + kMask) / kChunk + 1;
    if (chunks_.size() > chunks) chunks_.resize(chunks);
  }

  // Calls f(pointer, count) for the contiguous pieces of [first, last), in order.
  template <typename F>
  void forSpans(size_t first, size_t last, F&& f) const {
    while (first < last) {
      const size_t inChunk = kChunk - (first & kMask);
      const size_t count = last - first < inChunk ? last - first : inChunk;
      f(&(*this)[first], count);
      first += count;
    }
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
  mutable size_t written_ = 0;
};

}  // namespace weight
