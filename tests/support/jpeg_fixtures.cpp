/*
 * Makes and inspects JPEG files for tests through libjpeg, and writes baseline grey streams by
 * hand. Encode, ReferenceDecode and ReadCoefficients each set up a libjpeg object with an
 * ErrorManager whose error_exit jumps back. Each then hands the object to an Into helper that arms
 * setjmp before creating it, and destroys it whatever the helper returned, so a libjpeg error
 * becomes a false or empty result instead of ending the process. TestPicture supplies the samples
 * the encoder takes, while FindMarker and Build work on raw bytes without libjpeg.
 */
#include "tests/support/jpeg_fixtures.h"

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace jpeg_fixture {

namespace {

// The standard manager comes first, so the jpeg_error_mgr pointer in info->err can be cast back to
// the whole struct to reach the jump buffer.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process; the jump lands in the setjmp
// of the running Into helper, which then returns false.
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// Swallows warnings and trace messages so that libjpeg prints nothing during tests.
void OnMessage(j_common_ptr) {}

// libjpeg reports errors by a jump back into these functions; they hold nothing that needs a destructor.
bool EncodeInto(jpeg_compress_struct* info, const Settings& settings, const std::uint8_t* samples, unsigned char** out,
                unsigned long* outSize) {
  // setjmp returns 0 when armed and 1 after OnError jumps here; arming it before
  // jpeg_create_compress catches errors during creation too.
  if (setjmp(reinterpret_cast<ErrorManager*>(info->err)->jump)) return false;
  jpeg_create_compress(info);
  // libjpeg allocates and grows the output buffer itself, storing it in *out and its length in
  // *outSize; Encode frees it.
  jpeg_mem_dest(info, out, outSize);
  info->image_width = static_cast<JDIMENSION>(settings.width);
  info->image_height = static_cast<JDIMENSION>(settings.height);
  info->input_components = settings.components;
  info->in_color_space = settings.components == 1 ? JCS_GRAYSCALE : settings.components == 4 ? JCS_CMYK : JCS_RGB;
  // jpeg_set_defaults derives the stored colour space and default sampling from in_color_space, so
  // it must follow those assignments, and the settings after it must come later or the defaults
  // would overwrite them.
  jpeg_set_defaults(info);
  jpeg_set_quality(info, settings.quality, TRUE);
  info->dct_method = JDCT_ISLOW;
  info->optimize_coding = settings.optimiseTables ? TRUE : FALSE;
  // Only the first component takes the chosen factors; lumaH 2 and lumaV 2 give 4:2:0 because the
  // loop below sets the rest to 1 x 1.
  info->comp_info[0].h_samp_factor = settings.lumaH;
  info->comp_info[0].v_samp_factor = settings.lumaV;
  for (int i = 1; i < info->num_components; ++i) {
    info->comp_info[i].h_samp_factor = 1;
    info->comp_info[i].v_samp_factor = 1;
  }
  // Zero, the default, writes no restart markers.
  info->restart_interval = static_cast<unsigned>(settings.restartInterval);
  // Replaces the single sequential scan with libjpeg's standard progressive script for this
  // component count.
  if (settings.progressive) jpeg_simple_progression(info);
  jpeg_start_compress(info, TRUE);
  // Bytes per input row, e.g. width 100 with 3 components gives 300.
  const std::size_t stride = static_cast<std::size_t>(settings.width) * settings.components;
  while (info->next_scanline < info->image_height) {
    // jpeg_write_scanlines takes non-const rows, hence the cast.
    JSAMPROW row = const_cast<JSAMPROW>(samples + info->next_scanline * stride);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

bool DecodeInto(jpeg_decompress_struct* info, const std::vector<std::uint8_t>& file,
                std::vector<std::uint8_t>* samples, int* width, int* height, int* components) {
  if (setjmp(reinterpret_cast<ErrorManager*>(info->err)->jump)) return false;
  jpeg_create_decompress(info);
  // The source reads the vector in place, so file must stay alive until the decode ends.
  jpeg_mem_src(info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(info, TRUE);
  // Set after jpeg_read_header, which fills in defaults, and before jpeg_start_decompress, which
  // fixes the output format.
  info->out_color_space = info->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  info->dct_method = JDCT_ISLOW;
  // output_width, output_height and output_components are known only after this call.
  jpeg_start_decompress(info);
  *width = static_cast<int>(info->output_width);
  *height = static_cast<int>(info->output_height);
  *components = info->output_components;
  const std::size_t stride = static_cast<std::size_t>(*width) * *components;
  // Sized in full first, because the rows below are written through raw pointers into the vector.
  samples->assign(stride * *height, 0);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = samples->data() + info->output_scanline * stride;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

bool ReadCoefficientsInto(jpeg_decompress_struct* info, const std::vector<std::uint8_t>& file,
                          Coefficients* coefficients) {
  if (setjmp(reinterpret_cast<ErrorManager*>(info->err)->jump)) return false;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(info, TRUE);
  // Runs only the entropy decoder, giving one virtual block array per component of quantised
  // coefficients, with no inverse DCT.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(info);
  coefficients->width = static_cast<int>(info->image_width);
  coefficients->height = static_cast<int>(info->image_height);
  coefficients->planes.clear();
  for (int c = 0; c < info->num_components; ++c) {
    const jpeg_component_info& component = info->comp_info[c];
    Coefficients::Plane plane;
    plane.ssx = component.h_samp_factor;
    plane.ssy = component.v_samp_factor;
    // Whole MCUs: the blocks past the picture's edge that an interleaved scan codes too.
    const int mcusWide = static_cast<int>(
        (info->image_width + 8 * info->max_h_samp_factor - 1) / (8 * info->max_h_samp_factor));
    // E.g. a 100 x 75 picture with 2 x 2 luma gives (100 + 15) / 16 = 7 MCUs wide and (75 + 15) /
    // 16 = 5 high.
    const int mcusHigh = static_cast<int>(
        (info->image_height + 8 * info->max_v_samp_factor - 1) / (8 * info->max_v_samp_factor));
    // A single component is coded non-interleaved, so only its own blocks count; otherwise each
    // MCU holds ssx x ssy blocks, e.g. 7 MCUs wide gives 14 luma and 7 chroma blocks with 2 x 2
    // luma.
    plane.blocksWide = info->num_components == 1 ? static_cast<int>(component.width_in_blocks) : mcusWide * plane.ssx;
    plane.blocksHigh = info->num_components == 1 ? static_cast<int>(component.height_in_blocks) : mcusHigh * plane.ssy;
    plane.values.resize(static_cast<std::size_t>(plane.blocksWide) * plane.blocksHigh * 64);
    // libjpeg keeps quantval in natural order, the same order as a block's coefficients, so index
    // k pairs them directly.
    const UINT16* quant = component.quant_table->quantval;
    for (int row = 0; row < plane.blocksHigh; ++row) {
      // Requests one block row for reading only (FALSE); it is copied out in full before the next
      // call asks for another row.
      JBLOCKARRAY blocks = (*info->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(info), arrays[c],
                                                            static_cast<JDIMENSION>(row), 1, FALSE);
      for (int column = 0; column < plane.blocksWide; ++column) {
        for (int k = 0; k < 64; ++k) {
          // E.g. a stored 3 under quantisation value 16 becomes 48.
          plane.values[(static_cast<std::size_t>(row) * plane.blocksWide + column) * 64 + k] =
              blocks[0][column][k] * static_cast<std::int32_t>(quant[k]);
        }
      }
    }
    coefficients->planes.push_back(std::move(plane));
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> TestPicture(int width, int height, int components) {
  // Detail in the luma, slow gradients in the chroma: subsampled chroma then loses little, so that the filters of
  // two decoders (ours, libjpeg's) differ by little.
  auto clamp = [](double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(width) * height * components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double luma = 50.0 + 150.0 * x / width + 30.0 * std::sin(x / 3.0) * std::cos(y / 4.0);
      const double cb = 128.0 + 70.0 * (static_cast<double>(y) / height - 0.5);
      const double cr = 128.0 + 60.0 * (static_cast<double>(x) / width - 0.5);
      const double rgb[3] = {luma + 1.402 * (cr - 128), luma - 0.344136 * (cb - 128) - 0.714136 * (cr - 128),
                             luma + 1.772 * (cb - 128)};
      if (components == 1) {
        samples.push_back(clamp(luma));
      } else {
        for (int c = 0; c < 3; ++c) samples.push_back(clamp(rgb[c]));
        if (components == 4) samples.push_back(clamp(255 - luma));
      }
    }
  }
  return samples;
}

// On failure, or when libjpeg produced no buffer, the result is an empty vector.
std::vector<std::uint8_t> Encode(const Settings& settings, const std::vector<std::uint8_t>& samples) {
  jpeg_compress_struct info;
  ErrorManager errors;
  // The error manager must be installed before EncodeInto calls jpeg_create_compress, which
  // already reports through it.
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  bool ok = EncodeInto(&info, settings, samples.data(), &out, &outSize);
  // Runs on both outcomes, so a jump out of mid-compression still releases libjpeg's working
  // memory.
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> file;
  if (ok && out) file.assign(out, out + outSize);
  // std::free of a null pointer does nothing, which covers a failure before jpeg_mem_dest
  // allocated anything.
  std::free(out);
  return file;
}

bool ReferenceDecode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& samples, int& width,
                     int& height, int& components) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  bool ok = DecodeInto(&info, file, &samples, &width, &height, &components);
  jpeg_destroy_decompress(&info);
  return ok;
}

bool ReadCoefficients(const std::vector<std::uint8_t>& file, Coefficients& coefficients) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  bool ok = ReadCoefficientsInto(&info, file, &coefficients);
  jpeg_destroy_decompress(&info);
  return ok;
}

// Checks every byte pair without parsing segments, so a pair inside a segment's payload matches
// too; fewer than two bytes from from onward give -1.
long FindMarker(const std::vector<std::uint8_t>& file, std::uint8_t marker, std::size_t from) {
  for (std::size_t i = from; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == marker) return static_cast<long>(i);
  return -1;
}

std::vector<std::uint8_t> Build(const HandMade& settings) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  auto segment = [&](std::uint8_t marker, const std::vector<std::uint8_t>& content) {
    out.push_back(0xFF);
    out.push_back(marker);
    // The big-endian length counts its own two bytes but not the marker: 65 bytes of content give
    // 67, written 0x00 0x43.
    std::size_t length = content.size() + 2;
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), content.begin(), content.end());
  };
  // Table 0 with 8-bit entries (precision nibble 0), then 64 entries all equal to settings.quant.
  std::vector<std::uint8_t> dqt = {0x00};
  dqt.insert(dqt.end(), 64, settings.quant);
  segment(0xDB, dqt);
  // 8-bit precision, height and width big-endian, then one component with id 1, sampling 1 x 1 and
  // quantisation table 0.
  segment(0xC0, {8, static_cast<std::uint8_t>(settings.height >> 8), static_cast<std::uint8_t>(settings.height),
                 static_cast<std::uint8_t>(settings.width >> 8), static_cast<std::uint8_t>(settings.width), 1, 1, 0x11, 0});
  // classAndId holds the class (0 DC, 1 AC) in the high nibble and the table id in the low one;
  // both tables here are id 0.
  auto table = [&](std::uint8_t classAndId, const std::vector<std::pair<std::uint8_t, int>>& codes) {
    std::vector<std::uint8_t> content = {classAndId};
    std::uint8_t counts[16] = {};
    // Counts codes per length 1 to 16; lengths {2, 2, 3} give counts[1] = 2 and counts[2] = 1.
    for (const auto& code : codes) counts[code.second - 1]++;
    content.insert(content.end(), counts, counts + 16);
    for (const auto& code : codes) content.push_back(code.first);
    segment(0xC4, content);
  };
  table(0x00, settings.dcCodes);
  table(0x10, settings.acCodes);
  // Scan header: one component with id 1 using DC and AC table 0, spectral range 0 to 63, no
  // successive approximation.
  segment(0xDA, {1, 1, 0x00, 0, 63, 0});
  std::string bits = settings.bits;
  while (bits.size() % 8) bits.push_back('1');
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (int b = 0; b < 8; ++b) byte = static_cast<std::uint8_t>((byte << 1) | (bits[i + b] == '1'));
    out.push_back(byte);
    // Byte stuffing: a data byte 0xFF is followed by 0x00 so that decoders don't take it for a
    // marker.
    if (byte == 0xFF) out.push_back(0x00);
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace jpeg_fixture
