// Stands in for the game program (Gravelon.exe) that the download host serves, and for the programs a file list
// marks to run: appends one line to stand-in-game.log in its working folder, its arguments (argv[0] included)
// separated by tabs, then ends with 0. The line is written with one append, so lines of parallel runs never mix.
//
// With VORNAK_STAND_IN_WINDOW set in its environment (the demo sets it for the launcher, whose games inherit it), it
// then opens a small window, as a game would: that it was started, its command line, and whether it got the session
// hand-over (" --login" and the "VornakLauncher" block that the launcher fills). The window closes on a click or a
// key, or by itself after a few seconds. It is a tool of the demo and draws with SDL and FreeType directly (X core
// fonts, which SDL's own message boxes need, are often missing); without a display it writes the text to stderr.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <fcntl.h>
#include <ft2build.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "platform/kernel.h"
#include "platform/system.h"

namespace {

constexpr Uint32 windowMilliseconds = 10000;
constexpr int windowWidth = 640, windowHeight = 240, margin = 24, fontPixels = 16, lineHeight = 24;

bool AppendLogLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += '\t';
    line += argv[i];
  }
  line += '\n';
  const int fd = ::open("stand-in-game.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return written;
}

// What a game reads from the launcher's session block: whether a session id is there, and the user name.
std::string SessionBlockReport() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, "VornakLauncher");
  if (mapping == nullptr) return "but there is no \"VornakLauncher\" block";
  const auto* view = static_cast<const std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1024));
  std::string report = "but the \"VornakLauncher\" block cannot be read";
  if (view != nullptr) {
    const bool hasSession = std::any_of(view, view + 64, [](std::uint8_t byte) { return byte != 0; });
    const char* name = reinterpret_cast<const char*>(view + 128);
    const std::string user(name, strnlen(name, 128));
    report = hasSession && !user.empty() ? "the \"VornakLauncher\" block holds the session of " + user
                                         : "but the \"VornakLauncher\" block holds no session";
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return report;
}

std::vector<std::string> Report(int argc, char** argv) {
  std::string commandLine;
  bool login = false;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    if (i > 0) commandLine += ' ';
    commandLine += word.find(' ') == std::string::npos ? word : "\"" + word + "\"";
    login = login || (i > 0 && word == "--login");
  }
  return {"The game was started.",
          "Command line: " + commandLine,
          "Session hand-over: " + (login ? "yes: --login was given, and " + SessionBlockReport()
                                         : std::string("no: no --login (nobody signed in, or the launcher has no session block)")),
          "This window closes after " + std::to_string(windowMilliseconds / 1000) + " seconds, or on a click."};
}

// Text drawn with FreeType into a 32-bit ARGB surface, wrapped at the surface's width less the margins.
class Painter {
 public:
  ~Painter() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  bool Open(const char* fontPath) {
    return FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, fontPath, 0, &face_) == 0 &&
           FT_Set_Pixel_Sizes(face_, 0, fontPixels) == 0;
  }
  // Draws the paragraph from line top `y` on, breaking lines between words (and inside a word wider than a line),
  // and answers the top of the line after it.
  int Paragraph(SDL_Surface* surface, const std::string& text, int y, Uint32 rgb) {
    const int right = surface->w - margin;
    int x = margin;
    const std::u32string all = Utf8ToUtf32(text);
    for (std::size_t start = 0; start < all.size();) {
      std::size_t end = all.find(U' ', start);
      end = end == std::u32string::npos ? all.size() : end + 1;
      const std::u32string word = all.substr(start, end - start);
      if (x > margin && x + Advance(word) > right) {
        x = margin;
        y += lineHeight;
      }
      for (char32_t c : word) {
        if (FT_Load_Char(face_, c, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = face_->glyph;
        const int advance = static_cast<int>(glyph->advance.x >> 6);
        if (x + advance > right && c != U' ') {
          x = margin;
          y += lineHeight;
        }
        Blend(surface, glyph->bitmap, x + glyph->bitmap_left, y + fontPixels - glyph->bitmap_top, rgb);
        x += advance;
      }
      start = end;
    }
    return y + lineHeight;
  }

 private:
  int Advance(const std::u32string& word) {
    int width = 0;
    for (char32_t c : word) {
      if (c != U' ' && FT_Load_Char(face_, c, FT_LOAD_DEFAULT) == 0)
        width += static_cast<int>(face_->glyph->advance.x >> 6);
    }
    return width;
  }

  static void Blend(SDL_Surface* surface, const FT_Bitmap& bitmap, int left, int top, Uint32 rgb) {
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    const int stride = surface->pitch / 4;
    for (int row = 0; row < static_cast<int>(bitmap.rows); ++row) {
      for (int col = 0; col < static_cast<int>(bitmap.width); ++col) {
        const int px = left + col, py = top + row;
        if (px < 0 || py < 0 || px >= surface->w || py >= surface->h) continue;
        const Uint32 alpha = bitmap.buffer[row * bitmap.pitch + col];
        Uint32& pixel = pixels[py * stride + px];
        Uint32 mixed = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const Uint32 over = (rgb >> shift) & 0xFF, under = (pixel >> shift) & 0xFF;
          mixed |= ((over * alpha + under * (255 - alpha)) / 255) << shift;
        }
        pixel = mixed;
      }
    }
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

void Draw(SDL_Window* window, Painter& painter, const std::vector<std::string>& lines) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (target == nullptr) return;
  SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, target->w, target->h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (canvas == nullptr) return;
  SDL_FillRect(canvas, nullptr, 0xFF1B2838u);
  const SDL_Rect band{0, 0, canvas->w, 6};
  SDL_FillRect(canvas, &band, 0xFFF5A524u);
  int y = margin;
  for (std::size_t i = 0; i < lines.size(); ++i)
    y = painter.Paragraph(canvas, lines[i], y, i == 0 ? 0xF5A524u : 0xE6EDF3u) + 8;
  SDL_BlitSurface(canvas, nullptr, target, nullptr);
  SDL_FreeSurface(canvas);
  SDL_UpdateWindowSurface(window);
}

void ShowWindow(const std::vector<std::string>& lines) {
  Painter painter;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without a display SDL may fall back to a driver that shows nothing; the text then goes to stderr instead.
  const bool shown = painter.Open(VORNAK_STAND_IN_FONT) && SDL_Init(SDL_INIT_VIDEO) == 0;
  const char* driver = shown ? SDL_GetCurrentVideoDriver() : nullptr;
  if (driver == nullptr || SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) {
    for (const std::string& line : lines) std::fprintf(stderr, "stand-in game: %s\n", line.c_str());
    SDL_Quit();
    return;
  }
  SDL_Window* window = SDL_CreateWindow("Gravelon (stand-in game)", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        windowWidth, windowHeight, SDL_WINDOW_SHOWN);
  if (window != nullptr) {
    Draw(window, painter, lines);
    const Uint32 end = SDL_GetTicks() + windowMilliseconds;
    bool open = true;
    while (open && SDL_GetTicks() < end) {
      SDL_Event event;
      if (!SDL_WaitEventTimeout(&event, 100)) continue;
      if (event.type == SDL_QUIT || event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_KEYDOWN) open = false;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) Draw(window, painter, lines);
    }
    SDL_DestroyWindow(window);
  }
  SDL_Quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (!AppendLogLine(argc, argv)) return 1;
  const char* window = std::getenv("VORNAK_STAND_IN_WINDOW");
  if (window != nullptr && *window != '\0') ShowWindow(Report(argc, argv));
  return 0;
}
