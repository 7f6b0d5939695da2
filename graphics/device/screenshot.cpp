#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "graphics/direct3d.h"
#include "graphics/dx11.h"
#include "platform/d3d11_backend.h"

namespace {

// libpng reports errors by longjmp: nothing with a destructor is made between setjmp and the end of this function.
bool WritePng(std::FILE* file, const std::vector<png_bytep>& rows, png_uint_32 width, png_uint_32 height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // The window shows the colour channels only: the back buffer's alpha is whatever the last blend left there.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // the rows are RGBA: drop the fourth byte
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool SaveScreenshot(Graphics::SwapChain_t* swapChain, const std::string& path) {
  if (!swapChain || path.empty()) return false;
  std::vector<std::uint8_t> rgba;
  UINT width = 0, height = 0;
  if (!platform::d3d11::ReadBackBuffer(static_cast<Dx11SwapChain_t*>(swapChain)->object, rgba, width, height) ||
      width == 0 || height == 0) {
    return false;
  }
  std::vector<png_bytep> rows(height);
  for (UINT y = 0; y < height; ++y) rows[y] = &rgba[static_cast<std::size_t>(y) * width * 4];

  // Written beside the target and moved over it only when complete.
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written = WritePng(file, rows, width, height);
  const bool closed = std::fclose(file) == 0;
  std::error_code error;
  if (written && closed) {
    std::filesystem::rename(temporary, path, error);
    if (!error) return true;
  }
  std::filesystem::remove(temporary, error);
  return false;
}
