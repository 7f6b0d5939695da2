/*
 * Serves the launcher's news answers, the item pictures and small item pages from one State object
 * that NewsApi and its route handlers share through a shared_ptr, so handlers keep working after
 * the NewsApi is destroyed. Content starts as the built-in demo, is swapped whole by Load, or
 * changed piece by piece by the test setters, all under the State mutex. Answer and picture
 * handlers first pass WaitWhileHeld, which counts them and blocks them while a test holds them,
 * until released or the server's stop action runs. A small PNG writer here draws the demo
 * pictures.
 */
#include "services/web/news_api.h"

#include <zlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "services/web/web_server.h"

namespace services {
namespace {

namespace fs = std::filesystem;

// False only when the file cannot be opened or a read fails (badbit); hitting end of file is
// normal. An empty file gives true with empty bytes.
bool ReadWhole(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Escapes the four characters that matter in element text and double-quoted attributes; every
// other byte, UTF-8 included, passes unchanged, so "a<b" becomes "a&lt;b".
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes one PNG chunk: the data length as four big-endian bytes, the four-byte type, the data,
// then the CRC-32 of type and data, so the length is not covered by the CRC. An empty IEND chunk
// comes to 12 bytes.
void AppendChunk(std::string& png, const char* type, const std::string& data) {
  const std::uint32_t length = static_cast<std::uint32_t>(data.size());
  // Shifts 24, 16, 8, 0 put the most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(length >> shift));
  std::string body = std::string(type, 4) + data;
  png += body;
  const std::uint32_t crc =
      static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>(crc >> shift));
}

// A demo picture: a diagonal gradient between two colours, a soft disc and a horizon line.
std::string DemoPicture(std::uint32_t from, std::uint32_t to, int discX) {
  const int width = 450, height = 250;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  const auto channel = [](std::uint32_t colour, int shift) { return static_cast<double>((colour >> shift) & 0xFF); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // t runs from 0 at the top-left corner to just under 1 at the bottom-right; at x 225, y 125
      // it is (0.5 + 0.5) / 2 = 0.5, an even mix of the two colours.
      const double t = (static_cast<double>(x) / width + static_cast<double>(y) / height) / 2.0;
      double pixel[3];
      // c 0, 1, 2 reads bits 16-23, 8-15 and 0-7 of each colour, stored in that order.
      for (int c = 0; c < 3; ++c) pixel[c] = channel(from, 16 - 8 * c) * (1 - t) + channel(to, 16 - 8 * c) * t;
      const double dx = x - discX, dy = y - 90.0;
      // glow is 1 at the disc centre (discX, 90) and falls linearly to 0 at 60 pixels; at 30
      // pixels glow is 0.5 and each channel moves 40% of its way to 255.
      const double glow = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy) / 60.0);
      for (double& value : pixel) value = value + (255.0 - value) * glow * 0.8;
      // Rows below 180 darken gradually: y 190 gives 0.5 * 0.7 = 35% darker, and from y 200 down
      // the full 70%.
      if (y > 180) {
        const double ground = std::min(1.0, (y - 180) / 20.0) * 0.7;
        for (double& value : pixel) value *= 1.0 - ground;
      }
      // The clamp keeps values inside a byte before the cast truncates them.
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(pixel[c], 0.0, 255.0));
    }
  }
  return EncodePng(width, height, rgb);
}

// A text key of an item; empty when the item is no object or the key is missing or no text (answers set by tests
// may be broken on purpose).
std::string TextOf(const nlohmann::json& item, const char* key) {
  if (!item.is_object()) return std::string();
  auto found = item.find(key);
  return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The keys are the ones the launcher reads, and the item page route reads Link, Headline and
// ShortText back by the same names.
nlohmann::json ItemJson(const NewsItem& item) {
  return nlohmann::json{{"Headline", item.headline},
                        {"ShortText", item.shortText},
                        {"Image", item.image},
                        {"Link", item.link},
                        {"Time", item.time}};
}

}  // namespace

// Shared by NewsApi and every route handler; the mutex guards all members from content on, and
// released wakes handlers waiting in WaitWhileHeld.
struct NewsApi::State {
  struct Answer {
    std::string body;
    int status = 200;
  };
  struct Content {
    std::map<std::string, std::map<std::string, Answer>> answers;  // place -> language -> answer
    std::map<std::string, std::string> pictures;                   // name -> bytes
  };

  std::mutex mutex;  // everything below
  std::condition_variable released;
  Content content;
  bool holdAnswers = false;
  bool holdPictures = false;
  bool stopped = false;
  // Raised before a request waits, so held requests are already counted.
  int answerRequests = 0;
  int pictureRequests = 0;

  // The predicate form rechecks after every wake-up; once stopped is set no request blocks again,
  // whatever the hold flags say.
  void WaitWhileHeld(bool pictures) {
    std::unique_lock<std::mutex> lock(mutex);
    (pictures ? pictureRequests : answerRequests) += 1;
    released.wait(lock, [&] { return stopped || !(pictures ? holdPictures : holdAnswers); });
  }

  // stopped is never reset, so every later request passes WaitWhileHeld at once.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
    released.notify_all();
  }
};

// Each row gets a leading filter byte 0, so raw holds height * (width * 3 + 1) bytes: 250 * 1351 =
// 337750 for a demo picture. rgb must hold width * height * 3 bytes.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
               static_cast<std::size_t>(width) * 3);
  }
  // compressBound is the worst-case size; compress2 writes the real size back into packedSize, and
  // resize trims to it. The zlib stream is what an IDAT chunk carries.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
  packed.resize(packedSize);

  std::string header;
  // Width, then height, each big-endian, as IHDR starts.
  for (std::uint32_t value : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(value >> shift));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
  // The eight-byte PNG signature; the chunks must then follow in the order IHDR, IDAT, IEND.
  std::string png = "\x89PNG\r\n\x1a\n";
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", std::string());
  return png;
}

// With no items the answer carries "news": [], which the API route uses for its error answers 1
// and 2.
std::string NewsAnswer(int error, const std::vector<NewsItem>& items) {
  nlohmann::json news = nlohmann::json::array();
  for (const NewsItem& item : items) news.push_back(ItemJson(item));
  return nlohmann::json{{"error", error}, {"news", news}}.dump();
}

// Both languages use the same image and link paths, so an item's page and picture are the same in
// each; each item is 86400 seconds (one day) older than the one before.
std::map<std::string, std::vector<NewsItem>> NewsApi::DemoItems() {
  const std::int64_t time = 1735689600;  // 2025-01-01
  return {
      {"en",
       {{"Gravelon 1.4 is out", "New maps in the northern pass, a reworked trading post and a long list of fixes.",
         "news/images/gravelon-update.png", "news/gravelon-1-4", time},
        {"Public test: the storm season", "Try the new weather on the public test edition and tell us what you think.",
         "news/images/public-test.png", "news/public-test-storms", time - 86400},
        {"Screenshot contest", "Show us your best views of Gravelon. The winners get a place in the loading screen.",
         "news/images/screenshots.png", "news/screenshot-contest", time - 2 * 86400},
        {"Maintenance on Tuesday", "The servers are down from 06:00 to 08:00 UTC for maintenance.",
         "news/images/maintenance.png", "news/maintenance", time - 3 * 86400},
        {"Developer diary: rivers", "How the rivers of Gravelon find their way through the valleys.",
         "news/images/diary.png", "news/diary-rivers", time - 4 * 86400}}},
      {"de",
       {{"Gravelon 1.4 ist da", "Neue Karten am Nordpass, ein überarbeiteter Handelsposten und viele Korrekturen.",
         "news/images/gravelon-update.png", "news/gravelon-1-4", time},
        {"Öffentlicher Test: die Sturmzeit", "Probiert das neue Wetter in der Testausgabe und sagt uns eure Meinung.",
         "news/images/public-test.png", "news/public-test-storms", time - 86400},
        {"Screenshot-Wettbewerb", "Zeigt uns eure schönsten Ausblicke. Die Gewinner kommen in den Ladebildschirm.",
         "news/images/screenshots.png", "news/screenshot-contest", time - 2 * 86400},
        {"Wartung am Dienstag", "Die Server sind von 06:00 bis 08:00 UTC wegen Wartung nicht erreichbar.",
         "news/images/maintenance.png", "news/maintenance", time - 3 * 86400},
        {"Entwicklertagebuch: Flüsse", "Wie die Flüsse von Gravelon ihren Weg durch die Täler finden.",
         "news/images/diary.png", "news/diary-rivers", time - 4 * 86400}}},
  };
}

// The names match the Image paths of DemoItems with "news/images/" removed, so every demo item has
// its picture.
std::map<std::string, std::string> NewsApi::DemoPictures() {
  return {{"gravelon-update.png", DemoPicture(0x1B3A5C, 0x3E8FB0, 320)},
          {"public-test.png", DemoPicture(0x2C2C3A, 0x6A5ACD, 120)},
          {"screenshots.png", DemoPicture(0x7A3B12, 0xE0A040, 220)},
          {"maintenance.png", DemoPicture(0x303030, 0x8A8A8A, 380)},
          {"diary.png", DemoPicture(0x14402A, 0x5FAF7A, 80)}};
}

// Each demo language is stored under the place "gravelon" with status 200.
NewsApi::NewsApi() : state(std::make_shared<State>()) {
  for (const auto& [language, items] : DemoItems())
    state->content.answers["gravelon"][language] = {NewsAnswer(0, items), 200};
  state->content.pictures = DemoPictures();
}

// Releases held requests; the State itself lives on while registered routes still share it.
NewsApi::~NewsApi() { state->Stop(); }

// Everything is built into a local Content and moved in under the lock only at the end, so any
// failure, including filesystem exceptions from the iterators, leaves the current content as it
// was. Top-level files are ignored; the subfolder "images" gives pictures and every other
// subfolder is a place.
bool NewsApi::Load(const std::string& folder, std::string* error) {
  try {
    State::Content loaded;
    const fs::path root(folder);
    if (!fs::is_directory(root)) throw std::runtime_error("not a folder");
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      if (!entry.is_directory()) continue;
      const std::string name = entry.path().filename().string();
      if (name == "images") {
        for (const fs::directory_entry& picture : fs::directory_iterator(entry.path())) {
          std::string bytes;
          // Nested folders inside images are skipped, so pictures are only served from that folder
          // itself.
          if (!picture.is_regular_file()) continue;
          if (!ReadWhole(picture.path(), &bytes)) throw std::runtime_error("cannot read " + picture.path().string());
          loaded.pictures[picture.path().filename().string()] = std::move(bytes);
        }
        continue;
      }
      for (const fs::directory_entry& file : fs::directory_iterator(entry.path())) {
        if (!file.is_regular_file() || file.path().extension() != ".json") continue;
        std::string text;
        if (!ReadWhole(file.path(), &text)) throw std::runtime_error("cannot read " + file.path().string());
        // An array is the items; anything else is served as written (tests of broken answers use that).
        const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        const std::string body = parsed.is_array() ? nlohmann::json{{"error", 0}, {"news", parsed}}.dump() : text;
        // The file stem is the language: <folder>/gravelon/de.json becomes
        // answers["gravelon"]["de"].
        loaded.answers[name][file.path().stem().string()] = {body, 200};
      }
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->content = std::move(loaded);
    return true;
  } catch (const std::exception& failure) {
    *error = "news content " + folder + ": " + failure.what();
    return false;
  }
}

void NewsApi::SetItems(const std::string& place, const std::string& language, const std::vector<NewsItem>& items) {
  SetAnswer(place, language, NewsAnswer(0, items));
}

// Creates the place if it was unknown, so from then on that place no longer answers error 2.
void NewsApi::SetAnswer(const std::string& place, const std::string& language, const std::string& body, int status) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->content.answers[place][language] = {body, status};
}

void NewsApi::SetPicture(const std::string& name, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->content.pictures[name] = bytes;
}

// The notify makes waiting handlers recheck their predicate; turning a hold on does not affect
// requests already released.
void NewsApi::HoldAnswers(bool hold) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->holdAnswers = hold;
  state->released.notify_all();
}

void NewsApi::HoldPictures(bool hold) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->holdPictures = hold;
  state->released.notify_all();
}

int NewsApi::AnswerRequests() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->answerRequests;
}

int NewsApi::PictureRequests() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->pictureRequests;
}

// The lambdas hold their own copy of the shared_ptr, so the State outlives this NewsApi as long as
// the server keeps the routes; the stop action releases any request still held.
void NewsApi::AddRoutes(WebServer& web) {
  const std::shared_ptr<State> shared = state;
  web.OnStop([shared] { shared->Stop(); });

  web.Get("/launcher_api\\.php", [shared](const WebRequest& request, WebResponse& response) {
    // Waiting happens before the content is read, so a test may change the answer while requests
    // are held and they get the new one.
    shared->WaitWhileHeld(false);
    const std::string place = request.Param("place");
    const std::string language = request.Param("lang");
    // Error 1 stays when the action is not get_news or a key is absent; a key present with an
    // empty value still counts as given.
    State::Answer answer{NewsAnswer(1, {}), 200};
    if (request.Param("action") == "get_news" && request.HasParam("place") && request.HasParam("lang")) {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // place=gravelon&lang=fr finds no fr and gets the en answer; an unknown place gets error 2;
      // a place having neither that language nor en (say only de set by SetAnswer) keeps the error
      // 1 answer.
      auto found = shared->content.answers.find(place);
      if (found == shared->content.answers.end()) {
        answer = {NewsAnswer(2, {}), 200};
      } else if (auto byLanguage = found->second.find(language); byLanguage != found->second.end()) {
        answer = byLanguage->second;
      } else if (auto english = found->second.find("en"); english != found->second.end()) {
        answer = english->second;
      }
    }
    // The stored status is sent as it is, so statuses set by SetAnswer reach the client.
    response.status = answer.status;
    response.Set(answer.body, "application/json");
  });

  // Registered before /news/(.+), which also matches picture paths; the server takes the first
  // route that fits, so pictures are answered here, missing ones with 404.
  web.Get("/news/images/(.+)", [shared](const WebRequest& request, WebResponse& response) {
    // Called before taking the lock below, because it locks the same mutex itself.
    shared->WaitWhileHeld(true);
    std::lock_guard<std::mutex> lock(shared->mutex);
    // The capture may contain '/' since (.+) matches anything; only an exact name in the map is
    // served.
    auto found = shared->content.pictures.find(request.matches[1]);
    if (found == shared->content.pictures.end()) {
      response.status = 404;
      response.Set("no such picture", "text/plain");
      return;
    }
    const std::string& name = found->first;
    // The suffix test is case-sensitive and needs a name longer than four characters: "a.PNG" or
    // ".png" is sent as application/octet-stream.
    const std::string type = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 ? "image/png"
                             : name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0
                                 ? "image/jpeg"
                                 : "application/octet-stream";
    response.Set(found->second, type);
  });

  // The page of an item: its headline and text, found by its link.
  web.Get("/news/(.+)", [shared](const WebRequest& request, WebResponse& response) {
    // Rebuilds the Link value as stored in items: /news/maintenance gives "news/maintenance".
    const std::string link = "news/" + request.matches[1];
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Places are searched in map order and the first item whose Link matches wins.
    for (const auto& [place, languages] : shared->content.answers) {
      // English first: the page is the same whatever the language of the panel that links to it.
      std::vector<const State::Answer*> answers;
      if (auto english = languages.find("en"); english != languages.end()) answers.push_back(&english->second);
      for (const auto& [language, answer] : languages)
        if (language != "en") answers.push_back(&answer);
      for (const State::Answer* answer : answers) {
        // Every answer is parsed again on each request; bodies that are not an object with a
        // "news" array, such as broken test answers, are skipped.
        const nlohmann::json parsed = nlohmann::json::parse(answer->body, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("news") || !parsed["news"].is_array()) continue;
        for (const nlohmann::json& item : parsed["news"]) {
          if (TextOf(item, "Link") != link) continue;
          const std::string headline = HtmlEscape(TextOf(item, "Headline"));
          // The headline is escaped once and used for both title and heading.
          response.Set("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + headline +
                           "</title></head><body><h1>" + headline + "</h1><p>" +
                           HtmlEscape(TextOf(item, "ShortText")) + "</p></body></html>\n",
                       "text/html; charset=utf-8");
          return;
        }
      }
    }
    // Reached only when no item of any place and language has this link.
    response.status = 404;
    response.Set("no such page", "text/plain");
  });
}

}  // namespace services
