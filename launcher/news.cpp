// The news panel: the news thread that a game's first selection starts, the picture cache, and the strip of news
// boxes with its arrows on the game page.
#include "launcher/news.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "foundation/ca_bundle.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "graphics/image/texture_cache.h"
#include "interface/box.h"
#include "interface/button.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "interface/interface_text.h"
#include "interface/scroll_box.h"
#include "interface/texture.h"
#include "launcher/game.h"
#include "launcher/screen_builders.h"
#include "launcher/screens.h"
#include "network/hosts.h"
#include "platform/https.h"
#include "platform/kernel.h"
#include "platform/window.h"

using namespace screens;

namespace {

using CustomArg = SharedPointer<InterfaceObject::CustomArg_t>;

constexpr int NewsBoxSize = 250;
constexpr int ArrowWidth = 25;
constexpr int ArrowSpeed = 10;  // pixels per frame while the pointer rests on an arrow

// One HTTPS connection setting to the web host, verified against the launcher's CA bundle.
class NewsClient {
 public:
  explicit NewsClient(const HostAddress_t& host)
      : client(platform::https::MakeClient(host.name, host.port != 0 ? host.port : HttpsDefaultPort, CaBundleFile)) {}

  // The body of the answer to GET target; false when no whole answer came (no connection, TLS or transfer
  // failure) or it was longer than limit. *status gets the answer's status.
  bool Get(const std::string& target, std::size_t limit, std::string* body, int* status) {
    body->clear();
    bool tooLong = false;
    const httplib::Headers headers = {{"Accept-Encoding", "gzip, deflate"}};
    httplib::Result result = client->Get(
        target, headers,
        [&](const httplib::Response& response) {
          *status = response.status;
          return true;
        },
        [&](const char* data, std::size_t length) {
          if (body->size() + length > limit) {
            tooLong = true;
            return false;
          }
          body->append(data, length);
          return true;
        });
    if (tooLong) lastError = "the answer is longer than " + std::to_string(limit) + " bytes";
    else if (!result) lastError = httplib::to_string(result.error());
    return result && !tooLong;
  }

  std::string lastError;

 private:
  std::unique_ptr<httplib::SSLClient> client;
};

bool Exists(const std::string& path) {
  return GetFileAttributesW(Utf8ToUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Shows or hides an arrow; hiding again every frame would send the hidden notice again.
void SetShown(InterfaceObject* object, bool shown) {
  if (shown) {
    object->Show();
  } else if (!object->IsHidden()) {
    object->Hide();
  }
}

// The arrows' rules: left while the strip is scrolled at all, right while more of it lies beyond the right edge.
bool LeftArrowShown(const ScrollBox& area) {
  const long long d = static_cast<long long>(area.contentMax.x) - area.contentMin.x - area.pixelSize.x;
  return d > 0 && area.scroll.x != 0;
}

bool RightArrowShown(const ScrollBox& area) {
  const long long d = static_cast<long long>(area.contentMax.x) - area.contentMin.x - area.pixelSize.x;
  return !area.children.empty() && d > 0 && -static_cast<long long>(area.scroll.x) != d;
}

SharedPointer<InterfaceObject> MakeArrow(Graphics::Device_t* device, InterfaceObject* panel, int hAlign,
                                         const char32_t* label, int speed, const WeakPointer<InterfaceObject>& area,
                                         const SharedPointer<int>& speedCell, bool left) {
  SharedPointer<ColorButton> arrow(new ColorButton(
      device, panel, nullptr, PixelSize(ArrowWidth, NewsBoxSize), Placed(0, 0, hAlign, Start, 5), ColorGray(215),
      ColorGray(235), ColorGray(255), ColorRGBA(255, 255, 255, 30), ColorRGBA(255, 255, 255, 50),
      ColorRGBA(255, 255, 255, 50), false, false, SharedPointer<Button*>(), ColorGray(255),
      ColorRGBA(255, 255, 255, 50), false, {0, 0, 0, 0}));
  arrow->AddText(device, InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight),
                 InterfacePosition_t(), std::u32string(label), FontSize_t(16), {});
  arrow->SetOnFrame(
      [area, left](InterfaceObject* sender, CustomArg, void*) {
        SharedPointer<InterfaceObject> strip = area.Lock();
        auto* box = static_cast<ScrollBox*>(strip.Get());
        SetShown(sender, box != nullptr && (left ? LeftArrowShown(*box) : RightArrowShown(*box)));
      },
      {}, nullptr);
  arrow->SetOnMouseEnter([speedCell, speed](InterfaceObject*, CustomArg, void*) { *speedCell = speed; }, {}, nullptr);
  arrow->SetOnMouseLeave([speedCell](InterfaceObject*, CustomArg, void*) { *speedCell = 0; }, {}, nullptr);
  return arrow;
}

struct NewsPanel_t {
  WeakPointer<InterfaceObject> panel;
  WeakPointer<InterfaceObject> area;  // the ScrollBox that holds the news boxes
};

// The panel, its scroll area and arrows on the page. Caller holds the three locks.
NewsPanel_t BuildPanel(InterfaceObject* page) {
  Graphics::Device_t* device = GraphicsDevice;
  SharedPointer<InterfaceObject> panel(new InterfaceBox(
      page, nullptr, InterfaceSize_t(100.0, NewsBoxSize, PercentWindowWidth, Pixels), Placed(0, 0, Start, Start, 1, false)));
  // Menus open over the strip; it steps aside while one is open.
  panel->SetOnFrame(
      [](InterfaceObject* sender, CustomArg, void*) { SetShown(sender, !Interface::popupMenu); }, {}, nullptr);
  SharedPointer<InterfaceObject> area(new ScrollBox(
      device, panel.Get(), nullptr, InterfaceSize_t(100.0, NewsBoxSize, PercentWindowWidth, Pixels),
      Placed(0, 0, Start, Start, 1)));
  panel->AddChild(area);

  SharedPointer<int> speed(new int(0));
  page->AddChild(panel);
  const WeakPointer<InterfaceObject> weakArea(area);
  panel->AddChild(MakeArrow(device, panel.Get(), Start, U"\u2B9C", +ArrowSpeed, weakArea, speed, true));
  panel->AddChild(MakeArrow(device, panel.Get(), End, U"\u2B9E", -ArrowSpeed, weakArea, speed, false));
  area->SetOnFrame(
      [speed](InterfaceObject* sender, CustomArg, void*) { static_cast<ScrollBox*>(sender)->ScrollBy({*speed, 0}); },
      {}, nullptr);
  return {WeakPointer<InterfaceObject>(panel), weakArea};
}

// One news box right of previous (or first), with its picture, headline and short text. Caller holds the locks.
SharedPointer<InterfaceObject> AddNewsBox(InterfaceObject* area, InterfaceObject* previous, const NewsItem_t& item,
                                          const std::string& picturePath, const std::string& webHost) {
  Graphics::Device_t* device = GraphicsDevice;
  const VECTOR4<float, float, float, float> clear{0.0f, 0.0f, 0.0f, 0.0f};
  SharedPointer<ColorButton> box(new ColorButton(
      device, area, previous, PixelSize(NewsBoxSize, NewsBoxSize),
      previous ? Beside(RightOf, 0, 0, Start, Start, 1) : Placed(0, 0, Start, Start, 1), White, White, White, clear,
      ColorRGBA(255, 255, 255, 30), ColorRGBA(255, 255, 255, 15), false, false, SharedPointer<Button*>(), White,
      clear, false, {0, 0, 0, 0}));

  const VECTOR4<float, float, float, float> shadow{0.0f, 0.0f, 0.0f, 180.0f / 255.0f};
  const int h = static_cast<int>(Interface::MeasureText(device, 225, item.headline, FontSize_t(16)).y);
  SharedPointer<InterfaceText> headline(new InterfaceText(
      device, box.Get(), nullptr, InterfaceSize_t(90.0, h, PercentParentWidth, Pixels), Placed(0, 132, Center, Start, 2),
      item.headline, FontSize_t(16), ColorRGBA(0, 204, 255, 255), Center, Start, false, {}));
  headline->SetShadow(device, GraphicsContext, shadow, 4.0f);
  box->AddChild(headline);
  // A headline of many lines leaves no room for the text under it.
  if (115 - h > 0) {
    SharedPointer<InterfaceText> text(new InterfaceText(
        device, box.Get(), nullptr, InterfaceSize_t(90.0, 115 - h, PercentParentWidth, Pixels),
        Placed(0, 135 + h, Center, Start, 2), item.shortText, FontSize_t(14), White, Start, Start, true, {}));
    text->SetShadow(device, GraphicsContext, shadow, 4.0f);
    box->AddChild(text);
  }

  const std::string link = item.link;
  box->SetOnClick(
      [link, webHost](InterfaceObject*, CustomArg, void*) {
        if (!IsPlainUrlPath(link)) {
          Log("News: a link with control characters is not opened.");
          return;
        }
        ShellOpen(Utf8ToUtf16(webHost + "/" + link), SW_SHOWNORMAL);
      },
      {}, nullptr);

  SharedPointer<TextureEntry_t> texture;
  if (!picturePath.empty()) GetTexture(&texture, device, picturePath);
  SharedPointer<InterfaceObject> picture(new InterfaceTexture(device, box.Get(), nullptr, PixelSize(225, 125),
                                                              Placed(0, 5, Center, Start, 2), texture, 0,
                                                              {0.0f, 0.0f}, {1.0f, 1.0f}, 1.0f));
  picture->SetClickThrough(true);
  box->AddChild(picture);
  area->AddChild(box);
  return box;
}

// Fetches a picture into the cache unless a file or folder of its name is there already. No lock is held.
void CachePicture(NewsClient& client, const NewsItem_t& item, const std::string& path, const std::string& place) {
  if (path.empty() || Exists(path)) return;
  if (!IsPlainUrlPath(item.image)) {
    Log("News of " + place + ": a picture path with control characters is not fetched.");
    return;
  }
  std::string bytes;
  int status = 0;
  if (!client.Get("/" + item.image, NewsPictureLimit, &bytes, &status)) {
    Log("News of " + place + ": a picture could not be fetched (" + client.lastError + ").");
    return;
  }
  // Only a picture is kept: an error page would stay in the cache for good, in the picture's place.
  if (status < 200 || status > 299) {
    Log("News of " + place + ": a picture was answered with status " + std::to_string(status) + "; not cached.");
    return;
  }
  if (!WriteCacheFile(path, bytes)) Log("News of " + place + ": a picture could not be written to the cache.");
}

// The news thread of one game page. It holds the page and its panel only weakly: once the interface stops, they
// go with it, and the thread neither touches nor frees anything of them.
void NewsThread(WeakPointer<InterfaceObject> page, std::string place) {
  const std::string language = Interface::CurrentLanguageCopy();
  const HostAddress_t host = GetHostSettings().web;
  const std::string webHost = HttpsBaseUrl(host);
  NewsClient client(host);

  std::string body;
  int status = 0;
  std::vector<NewsItem_t> items;
  std::string error;
  if (!client.Get(NewsRequestTarget(place, language), NewsAnswerLimit, &body, &status)) {
    Log("News of " + place + ": no answer from the news API (" + client.lastError + ").");
    return;
  }
  if (!ReadNewsAnswer(body, &items, &error)) {
    Log("News of " + place + ": the answer is not used: " + error + ".");
    return;
  }

  NewsPanel_t panel;
  {
    InterfaceLocks locks;
    SharedPointer<InterfaceObject> target = page.Lock();
    if (Interface::IsStopping() || !target) return;
    panel = BuildPanel(target.Get());
  }
  WeakPointer<InterfaceObject> previous;
  for (const NewsItem_t& item : items) {
    const std::string picturePath = item.image.empty() ? std::string() : NewsPictureCachePath(webHost + "/" + item.image);
    CachePicture(client, item, picturePath, place);
    InterfaceLocks locks;
    SharedPointer<InterfaceObject> area = panel.area.Lock();
    if (Interface::IsStopping() || !area) return;
    SharedPointer<InterfaceObject> after = previous.Lock();
    previous = AddNewsBox(area.Get(), after.Get(), item, picturePath, webHost);
  }
}

}  // namespace

std::string NewsRequestTarget(const std::string& place, const std::string& language) {
  return "/launcher_api.php?action=get_news&place=" + place + "&lang=" + language;
}

bool WriteCacheFile(const std::string& path, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      path + ".part" + std::to_string(GetCurrentThreadId()) + "-" + std::to_string(counter.fetch_add(1));
  bool ok = false;
  {
    File_t file;
    if (file.Open(temporary, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL) == 0) {
      ok = true;
      std::size_t offset = 0;
      while (ok && offset < bytes.size()) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - offset, 1u << 20));
        std::uint32_t done = 0;
        ok = file.Write(bytes.data() + offset, piece, &done) == 0 && done == piece;
        offset += piece;
      }
    }
  }
  if (ok) ok = RenameFile(temporary, path);
  if (!ok) DeleteFileW(Utf8ToUtf16(temporary).c_str());
  return ok;
}

void Interface::StartNewsThread(Game_t& row) {
  WeakPointer<InterfaceObject> page(row.page);
  ++detachedThreads;
  try {
    std::thread([page, place = row.newsPlace] {
      NewsThread(page, place);
      --detachedThreads;
    }).detach();
  } catch (const std::system_error&) {
    --detachedThreads;
    Log("News of " + row.newsPlace + ": no thread could be started.");
  }
}
