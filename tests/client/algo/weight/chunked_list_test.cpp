/*
 * Tests a list that grows in fixed chunks of kChunk, so elements never move. forSpans visits a
 * range as one contiguous piece per chunk, and clear(n) empties the list but keeps room.
 */
#include "client/algo/weight/chunked_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using List = weight::ChunkedList<int32_t>;
constexpr size_t kChunk = List::kChunk;

TEST(ChunkedList, GrowsWithoutMovingAndSpansCrossChunks) {
  List l;
  l.push_back(0);
  // This pointer must stay valid across the growth below.
  const int32_t* first = &l[0];
  for (int32_t i = 1; i < static_cast<int32_t>(2 * kChunk + 10); ++i) l.push_back(i);
  EXPECT_EQ(&l[0], first);
  EXPECT_EQ(l.room(), 3 * kChunk);

  std::vector<size_t> pieces;
  int64_t sum = 0;
  l.forSpans(kChunk - 3, 2 * kChunk + 2, [&](const int32_t* p, size_t n) {
    pieces.push_back(n);
    for (size_t k = 0; k < n; ++k) sum += p[k];
  });
  // The range kChunk − 3 to 2·kChunk + 2 splits at chunk edges into 3, kChunk and 2.
  EXPECT_EQ(pieces, (std::vector<size_t>{3, kChunk, 2}));
  int64_t want = 0;
  for (size_t i = kChunk - 3; i < 2 * kChunk + 2; ++i) want += static_cast<int64_t>(i);
  EXPECT_EQ(sum, want);
}

TEST(ChunkedList, ClearKeepsTheRoomAskedForAndOneChunkMore) {
  List l;
  for (size_t i = 0; i < 5 * kChunk; ++i) l.push_back(1);
  l.clear(5 * kChunk);
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.room(), 5 * kChunk);
  // Asking for kChunk + 1 keeps three chunks, and asking for 0 still keeps one.
  l.clear(kChunk + 1);
  EXPECT_EQ(l.room(), 3 * kChunk);
  l.clear(0);
  EXPECT_EQ(l.room(), kChunk);
}

}  // namespace
