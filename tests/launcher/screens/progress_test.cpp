// Byte sizes, the progress line and fraction of a download, the keep-alive interval, and where popup menus open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "launcher/popup_menu.h"
#include "launcher/screens.h"
#include "process/translations.h"

namespace {

TEST(ByteSize, IsWrittenInTheLargestUnitBelowTheValueWithOneDecimal) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  // single precision rounds up to the next unit's worth, still in KB
      {1048576, "1.0 MB"},
      {20 * 1048576ull, "20.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {5ull << 40, "5120.0 GB"},
      {UINT64_MAX, "17179869184.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

class ProgressLine : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Translations;
    Translations.clear();
  }
  void TearDown() override { Translations = saved_; }
  std::unordered_map<std::string, std::string> saved_;
};

TEST_F(ProgressLine, JoinsTheSizesSpeedAndFileCountsWithTheTranslatedWordForFiles) {
  DownloadProgress_t progress;
  progress.bytesDownloaded = 1572864;  // 1.5 MB
  progress.bytesToDownload = 20 * 1048576ull;
  progress.speed = 524288;
  progress.filesDone = 3;
  progress.filesTotal = 120;
  Translations["DownloaderFiles"] = "files";
  EXPECT_EQ(FormatProgressLine(progress), "1.5 MB / 20.0 MB (512.0 KB/s) - 3/120 files");
  // Without a translation the key itself is shown.
  Translations.clear();
  EXPECT_EQ(FormatProgressLine(DownloadProgress_t{}), "0 B / 0 B (0 B/s) - 0/0 DownloaderFiles");
}

TEST_F(ProgressLine, FractionIsDoneOverTotalAndZeroWhileTheTotalIsUnknown) {
  const struct {
    std::uint64_t done, total;
    float fraction;
  } cases[] = {
      {0, 0, 0.0f},  // the list is not read yet: no division by zero
      {5, 0, 0.0f},
      {0, 100, 0.0f},
      {25, 100, 0.25f},
      {100, 100, 1.0f},
      {(1ull << 33) + 1, 1ull << 34, 0.5f},  // counts beyond 32 bits, in single precision
  };
  for (const auto& c : cases) {
    DownloadProgress_t progress;
    progress.bytesDone = c.done;
    progress.bytesTotal = c.total;
    const float fraction = ProgressFraction(progress);
    EXPECT_FALSE(std::isnan(fraction));
    EXPECT_FLOAT_EQ(fraction, c.fraction) << c.done << " of " << c.total;
  }
}

TEST(KeepAlive, IsDueOnceExactly1501SecondsHavePassed) {
  const std::int64_t last = 123456789;
  EXPECT_FALSE(KeepAliveDue(last, last));
  EXPECT_FALSE(KeepAliveDue(last + 15'009'999'999, last));
  EXPECT_TRUE(KeepAliveDue(last + 15'010'000'000, last));
  EXPECT_TRUE(KeepAliveDue(last + 20'000'000'000, last));
}

TEST(PopupPlacement, OpensBesideTheAnchorAndInsideTheWindowNearEveryEdge) {
  const struct {
    const char* where;
    VECTOR4<int, int, int, int> anchor;
    int width, height, windowWidth;
    VECTOR2<int, int> place;
  } cases[] = {
      // The options button at the top right: below it, right edges aligned.
      {"top right", {970, 0, 1000, 47}, 350, 120, 1000, {650, 47}},
      {"top left", {0, 0, 30, 47}, 350, 90, 1000, {0, 47}},
      // Right edge plus width exactly at the window's edge keeps the left edges aligned.
      {"just fits", {600, 0, 650, 47}, 350, 60, 1000, {600, 47}},
      {"one pixel over", {601, 0, 651, 47}, 350, 60, 1000, {301, 47}},
      // Low enough: above the anchor, ending at its top.
      {"games bar", {970, 380, 1000, 410}, 250, 150, 1000, {750, 230}},
      {"bottom left", {0, 470, 30, 500}, 250, 90, 1000, {0, 380}},
      {"bottom edge", {400, 470, 430, 500}, 250, 90, 1000, {400, 380}},
      // Exactly room above.
      {"room above", {100, 90, 130, 120}, 200, 90, 1000, {100, 0}},
      // A wide menu right-aligned to an anchor near the left edge would start left of the window.
      {"left edge", {10, 0, 40, 20}, 350, 60, 300, {0, 20}},
      {"wider than the window", {980, 0, 1000, 47}, 1200, 30, 1000, {0, 47}},
      // No rows: height 0, at the anchor's top.
      {"empty", {970, 0, 1000, 47}, 350, 0, 1000, {650, 0}},
  };
  for (const auto& c : cases) {
    const VECTOR2<int, int> place = PopupMenuPlacement(c.anchor, c.width, c.height, c.windowWidth);
    EXPECT_EQ(place.x, c.place.x) << c.where;
    EXPECT_EQ(place.y, c.place.y) << c.where;
    EXPECT_GE(place.x, 0) << c.where;
  }
}

}  // namespace
