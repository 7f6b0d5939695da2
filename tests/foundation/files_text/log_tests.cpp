/*
 * Tests Log, which prints each message and a newline to standard output, but only while the global
 * DebugLogEnabled flag is set. Each test captures standard output with Google Test's capture
 * helpers and compares the exact bytes written.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class LogTest : public ::testing::Test {
 protected:
  // DebugLogEnabled is one flag for the whole process, so a test that turns it on would leave
  // logging on for every later test unless it is reset here.
  void TearDown() override { DebugLogEnabled = false; }
};

TEST_F(LogTest, WritesNothingUnlessEnabled) {
  DebugLogEnabled = false;
  ::testing::internal::CaptureStdout();
  Log("Initializing network...");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, WritesEachLineWithANewline) {
  DebugLogEnabled = true;
  ::testing::internal::CaptureStdout();
  Log("Initializing network...");
  // An empty message still gets its newline, which is why the expected output has "\n\n" between
  // the other two lines.
  Log("");
  Log("Done.");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Initializing network...\n\nDone.\n");
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  constexpr int Threads = 8;
  constexpr int LinesPerThread = 200;
  DebugLogEnabled = true;
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([t] {
      // Long lines of one letter each, so that any interleaving shows as a mixed line.
      std::string line(3000, static_cast<char>('a' + t));
      for (int i = 0; i < LinesPerThread; ++i) Log(line);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::string output = ::testing::internal::GetCapturedStdout();

  std::map<char, int> counts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // A line that was split or merged with another thread's line would have a length other than
    // 3000.
    ASSERT_EQ(line.size(), 3000u);
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "a line mixes threads";
    ++counts[line[0]];
  }
  // With 8 threads of 200 lines each, exactly 8 letters with 200 lines apiece means no line was
  // lost or duplicated.
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(Threads));
  for (const auto& [letter, count] : counts) EXPECT_EQ(count, LinesPerThread) << letter;
  // getline also accepts a last line with no newline, so this check is what proves that the final
  // line was ended too.
  EXPECT_EQ(output.back(), '\n');
}

}  // namespace
