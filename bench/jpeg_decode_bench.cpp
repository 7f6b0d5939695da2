// JPEG decode throughput: our decoder against libjpeg-turbo (accurate integer transform, fancy upsampling, RGB
// output: the work that matches ours) on the same in-memory images. Each case runs several times, the two decoders'
// runs interleaved at random so that a load on the machine falls on both. After the runs a table gives, per image,
// the median of our time per decode divided by the median of libjpeg-turbo's (1.0 is as fast, 2.0 takes twice as
// long; processor time, which a load on the shared machine disturbs less than wall time), then the worst of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "graphics/image/jpeg_decoder.h"
#include "tests/support/jpeg_fixtures.h"

namespace {

struct Image {
  std::string name;
  std::vector<std::uint8_t> file;
  std::size_t pixels;
};

// A test picture with grain, closer to a photograph's entropy than the smooth picture alone.
std::vector<std::uint8_t> Photo(int width, int height, int components) {
  std::vector<std::uint8_t> samples = jpeg_fixture::TestPicture(width, height, components);
  std::uint32_t seed = 12345;
  for (std::uint8_t& s : samples) {
    seed = seed * 1664525u + 1013904223u;
    int v = s + static_cast<int>((seed >> 24) % 25) - 12;
    s = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return samples;
}

std::vector<Image> MakeImages() {
  struct Settings {
    const char* name;
    jpeg_fixture::Settings settings;
  };
  const Settings settingsList[] = {
      {"news_640x360_420_q85", {640, 360, 3, 2, 2, 85}},
      {"1280x720_420_q90", {1280, 720, 3, 2, 2, 90}},
      {"1280x720_444_q90", {1280, 720, 3, 1, 1, 90}},
      {"1280x720_422_q75_restart", {1280, 720, 3, 2, 1, 75, 16}},
      {"1024x1024_grey_q90", {1024, 1024, 1, 1, 1, 90}},
  };
  std::vector<Image> images;
  for (const Settings& s : settingsList) {
    images.push_back({s.name, jpeg_fixture::Encode(s.settings, Photo(s.settings.width, s.settings.height, s.settings.components)),
                      static_cast<std::size_t>(s.settings.width) * s.settings.height});
  }
  return images;
}

void DecodeOurs(benchmark::State& state, const Image* image) {
  for (auto _ : state) {
    JpegDecoder_t* decoder = NewJpegDecoder();
    JpegResult result = DecodeJpeg(decoder, image->file.data(), static_cast<std::uint32_t>(image->file.size()));
    if (result != JpegOk) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoder->rgb);
    ReleaseJpegDecoder(decoder);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * image->pixels));
}

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

bool DecodeTurbo(jpeg_decompress_struct* info, const Image* image, std::vector<std::uint8_t>* out) {
  if (setjmp(reinterpret_cast<ErrorManager*>(info->err)->jump)) return false;
  jpeg_mem_src(info, image->file.data(), static_cast<unsigned long>(image->file.size()));
  jpeg_read_header(info, TRUE);
  info->out_color_space = info->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  info->dct_method = JDCT_ISLOW;
  jpeg_start_decompress(info);
  const std::size_t stride = static_cast<std::size_t>(info->output_width) * info->output_components;
  out->resize(stride * info->output_height);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = out->data() + info->output_scanline * stride;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

void DecodeLibjpegTurbo(benchmark::State& state, const Image* image) {
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    jpeg_create_decompress(&info);
    if (!DecodeTurbo(&info, image, &out)) state.SkipWithError("decode failed");
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * image->pixels));
}

constexpr int kRepetitions = 5;

// "model (N hardware threads)", from /proc/cpuinfo.
std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown processor";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return model + " (" + std::to_string(std::thread::hardware_concurrency()) + " hardware threads)";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The console report, then the ratio of each image's median times and the worst ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  bool ReportContext(const Context& context) override {
    std::printf("Machine: %s\n", Machine().c_str());
    return ConsoleReporter::ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.function_name;
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      times[name.substr(slash + 1)][name.substr(0, slash)].push_back(run.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nMachine: %s\n%-32s %12s\n", Machine().c_str(), "image", "ours/turbo");
    double worst = 0;
    std::string worstImage;
    for (const auto& [image, byDecoder] : times) {
      auto ours = byDecoder.find("vornak");
      auto turbo = byDecoder.find("libjpeg-turbo");
      if (ours == byDecoder.end() || turbo == byDecoder.end()) continue;
      const double turboTime = Median(turbo->second);
      if (turboTime <= 0) continue;
      const double ratio = Median(ours->second) / turboTime;
      std::printf("%-32s %12.2f\n", image.c_str(), ratio);
      if (ratio > worst) worst = ratio, worstImage = image;
    }
    if (!worstImage.empty()) std::printf("%-32s %12.2f (%s)\n", "worst", worst, worstImage.c_str());
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> times;
};

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Image> images = MakeImages();
  for (const Image& image : images) {
    if (image.file.empty()) {
      std::fprintf(stderr, "could not encode %s\n", image.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(("vornak/" + image.name).c_str(), DecodeOurs, &image)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark(("libjpeg-turbo/" + image.name).c_str(), DecodeLibjpegTurbo, &image)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions);
  }
  // Interleaved runs unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
