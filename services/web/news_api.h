// The web host's news API, as the launcher's news panel asks it:
//   GET /launcher_api.php?action=get_news&place=<place>&lang=<language>
// answers {"error": 0, "news": [{"Headline", "ShortText", "Image", "Link", "Time"} ...]} for a known place (a
// language without items of its own gets the English ones), {"error": 2, "news": []} for an unknown place and
// {"error": 1, "news": []} for any other action or a missing key. The pictures are served at /news/images/<name>,
// the item pages at /news/<slug> (a small page made from the item).
//
// Content: the built-in demo (the place "gravelon" with five items in English and German, and their pictures), or
// a folder:
//   <folder>/<place>/<language>.json   a JSON array of items, answered inside {"error": 0, "news": [...]}; any
//                                      other content (an object, or no JSON at all) is answered as it stands
//   <folder>/images/<name>             served at /news/images/<name>
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace services {

class WebServer;

struct NewsItem {
  std::string headline;
  std::string shortText;
  std::string image;  // path on the web host without the leading '/' ("news/images/a.png")
  std::string link;   // page path without the leading '/'
  std::int64_t time = 0;
};

class NewsApi {
 public:
  // Starts with the built-in demo content.
  NewsApi();
  ~NewsApi();
  NewsApi(const NewsApi&) = delete;
  NewsApi& operator=(const NewsApi&) = delete;

  // Replaces the content by a folder's. False with *error, the content unchanged, when it cannot be read.
  bool Load(const std::string& folder, std::string* error);

  // Test controls. The answer of place and language becomes these items, or this body as it stands (any status).
  void SetItems(const std::string& place, const std::string& language, const std::vector<NewsItem>& items);
  void SetAnswer(const std::string& place, const std::string& language, const std::string& body, int status = 200);
  // A picture at /news/images/<name>.
  void SetPicture(const std::string& name, const std::string& bytes);
  // While held, answers of the API (or of the pictures) wait until released or the server stops.
  void HoldAnswers(bool hold);
  void HoldPictures(bool hold);
  // How many API requests (or picture requests) arrived, held ones included.
  int AnswerRequests() const;
  int PictureRequests() const;

  // Registers the routes on web, and releases held requests when it stops. The routes share the API's content, so
  // either may go first.
  void AddRoutes(WebServer& web);

  // The items of the built-in demo, and its pictures (PNG files by name).
  static std::map<std::string, std::vector<NewsItem>> DemoItems();  // by language
  static std::map<std::string, std::string> DemoPictures();

 private:
  struct State;
  std::shared_ptr<State> state;
};

// The JSON text of an answer with these items.
std::string NewsAnswer(int error, const std::vector<NewsItem>& items);

// A PNG image (8-bit RGB) of width × height pixels from rgb (3 bytes per pixel, rows top to bottom).
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace services
