// Layouts and renders from several threads at once: FontMutex keeps the shared faces and glyph caches whole, so
// every thread gets what one thread alone gets.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "graphics/text/text.h"
#include "tests/graphics/text/font_environment.h"

namespace {

// Upload needs no device here: it keeps Draw's bytes in pixels and the view is always null, so
// renders from different threads can be compared byte for byte without a GPU.
class PixelText : public FreeTypeText_t {
 public:
  using FreeTypeText_t::FreeTypeText_t;
  ID3D11ShaderResourceView** GetShaderResourceView() override { return nullptr; }
  bool Upload(Graphics::Device_t*, Graphics::DeviceContext_t*) override {
    pixels = Draw();
    return true;
  }
  std::vector<unsigned char> pixels;
};

// Each call builds its own text object, 160 by 60, with a selection from 1 to 2, so the only state
// threads share is inside the font code.
std::vector<unsigned char> Render(const std::u32string& text, float size) {
  PixelText object(VECTOR2<unsigned, unsigned>(160, 60), size, text, 1, 1, true,
                   SharedPointer<Graphics::TextLayout_t>(), 0);
  object.selectionStart = 1;
  object.selectionEnd = 2;
  object.Upload(nullptr, nullptr);
  return object.pixels;
}

TEST(TextConcurrencyTest, ThreadsLayingOutAndRenderingAgreeWithOneThread) {
  text_test::UseProgramFonts();
  const std::vector<std::u32string> texts = {U"Parallel text", U"\u4E2D\u6587\u5B57", U"\u0E2A\u0E27\u0E31\u0E2A",
                                             U"\u2B9C news \u2B9E", U"wrapping words across a narrow box"};
  // Sizes nothing else uses, so the threads race to fill cold caches.
  const float sizes[] = {27, 29};
  // results[t] is written only by thread t, so the vectors need no lock; they hold 3 rounds × 2
  // sizes × 5 texts = 30 renders each.
  std::vector<std::vector<std::vector<unsigned char>>> results(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // t is captured by value, and texts are offset by t, so at the same moment the threads work on
    // different scripts: thread 1 renders texts 1, 2, 3, 4, 0.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (float size : sizes)
          for (std::size_t k = 0; k < texts.size(); ++k)
            results[t].push_back(Render(texts[(k + t) % texts.size()], size));
    });
  }
  for (std::thread& thread : threads) thread.join();

  // The expected renders are made afterwards on this one thread, in the same order, so n walks 0
  // to 29 in step with each thread's pushes.
  for (std::size_t t = 0; t < results.size(); ++t) {
    std::size_t n = 0;
    for (int round = 0; round < 3; ++round)
      for (float size : sizes)
        for (std::size_t k = 0; k < texts.size(); ++k, ++n)
          EXPECT_EQ(results[t][n], Render(texts[(k + t) % texts.size()], size)) << "thread " << t << " item " << n;
  }
}

}  // namespace
