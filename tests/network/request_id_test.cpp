// Request ids: 0 after connecting, never -1, wrapping through the negative numbers, unique across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include "network/connection.h"

namespace {

TEST(RequestIdTest, CounterSkipsMinusOneAndWraps) {
  NetworkConnection connection(nullptr);  // connects nothing, runs no thread
  EXPECT_EQ(connection.GetState(), ConnectionState::ConnectFailed);
  EXPECT_EQ(connection.TakeRequestId(), 0);
  EXPECT_EQ(connection.TakeRequestId(), 1);

  connection.nextRequestId = INT_MAX;
  EXPECT_EQ(connection.TakeRequestId(), INT_MAX);
  EXPECT_EQ(connection.TakeRequestId(), INT_MIN);

  connection.nextRequestId = -2;
  EXPECT_EQ(connection.TakeRequestId(), -2);
  EXPECT_EQ(connection.TakeRequestId(), 0);  // -1 is never issued
  EXPECT_EQ(connection.TakeRequestId(), 1);
}

TEST(RequestIdTest, ThreadsNeverShareAnId) {
  NetworkConnection connection(nullptr);
  connection.nextRequestId = -5000;  // the run crosses -1
  constexpr int threads = 8;
  constexpr int perThread = 5000;
  std::vector<std::vector<std::int32_t>> taken(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) taken[t].push_back(connection.TakeRequestId());
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::vector<std::int32_t> all;
  for (const auto& ids : taken) all.insert(all.end(), ids.begin(), ids.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_FALSE(std::binary_search(all.begin(), all.end(), -1));
  EXPECT_EQ(all.front(), -5000);
  EXPECT_EQ(all.back(), threads * perThread - 5000);  // one more than the count, for the skipped -1
}

}  // namespace
