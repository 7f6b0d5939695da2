// What the launcher reads from outside: the news API's answers, the alert file, and the picture cache names made
// from URLs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/alerts.h"
#include "launcher/news.h"
#include "tests/support/helpers.h"

// Read by the test failures.
inline void PrintTo(const GlobalAlert_t& alert, std::ostream* out) {
  *out << "{" << alert.headline << ", " << alert.body << ", " << alert.id << "}";
}

namespace {

// One answer body for ReadNewsAnswer, with the result it must give: whether it is accepted, how
// many items it yields, and what the error text must contain when it is refused.
struct AnswerCase {
  const char* name;
  std::string body;
  bool ok;
  // The expected item count, checked only when ok is true.
  std::size_t items;  // when ok
  // A piece the error text must contain, not the whole message, so the wording around it can
  // change.
  const char* error;  // part of the log line when not ok
};

TEST(NewsAnswer, IsUsedOnlyWhenWholeAndSuccessful) {
  // The error field is accepted as a number or a boolean. A fraction is cut toward zero, so 0.75
  // and -0.5 both count as 0. Any nonzero code, true, text, null, or a value too large to hold is
  // refused. Items that are not objects are kept, but a known key holding the wrong type refuses
  // the whole answer.
  const std::vector<AnswerCase> cases = {
      {"success", R"({"error":0,"news":[{"Headline":"A"},{"Headline":"B"}]})", true, 2, ""},
      {"false is success", R"({"error":false,"news":[{}]})", true, 1, ""},
      {"a fraction below one is cut to 0", R"({"error":0.75,"news":[]})", true, 0, ""},
      {"a negative fraction too", R"({"error":-0.5,"news":[]})", true, 0, ""},
      {"empty news", R"({"error":0,"news":[]})", true, 0, ""},
      {"an item that is no object", R"({"error":0,"news":[17,"x",null]})", true, 3, ""},
      {"other keys are ignored", R"({"error":0,"news":[{"Extra":[1,2]}],"more":{}})", true, 1, ""},
      {"error code", R"({"error":1,"news":[{"Headline":"A"}]})", false, 0, "error 1"},
      {"true is an error", R"({"error":true,"news":[]})", false, 0, "error true"},
      {"a huge number", R"({"error":1e300,"news":[]})", false, 0, "error"},
      {"negative", R"({"error":-3,"news":[]})", false, 0, "error -3"},
      {"large unsigned", R"({"error":18446744073709551615,"news":[]})", false, 0, "error"},
      {"error as text", R"({"error":"0","news":[]})", false, 0, "neither a number nor a boolean"},
      {"error null", R"({"error":null,"news":[]})", false, 0, "neither"},
      {"no error", R"({"news":[]})", false, 0, "no \"error\""},
      {"no news", R"({"error":0})", false, 0, "no \"news\" array"},
      {"news not an array", R"({"error":0,"news":{"Headline":"A"}})", false, 0, "no \"news\" array"},
      {"not JSON", "<html>Internal Server Error</html>", false, 0, "not JSON"},
      {"cut off", R"({"error":0,"news":[{"Headline":"A")", false, 0, "not JSON"},
      {"empty body", "", false, 0, "not JSON"},
      {"an array", R"([{"error":0}])", false, 0, "not an object"},
      {"headline of another type", R"({"error":0,"news":[{"Headline":5}]})", false, 0, "item 1: \"Headline\""},
      {"link of another type", R"({"error":0,"news":[{},{"Link":["a"]}]})", false, 0, "item 2: \"Link\""},
      {"picture of another type", R"({"error":0,"news":[{"Image":{}}]})", false, 0, "\"Image\""},
      {"short text null", R"({"error":0,"news":[{"ShortText":null}]})", false, 0, "\"ShortText\""},
      {"time as text", R"({"error":0,"news":[{"Time":"today"}]})", false, 0, "\"Time\""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset with one marker item. A refused answer must leave the list untouched, and an accepted
    // one must replace it rather than append: "empty news" expects 0 items, not 1.
    std::vector<NewsItem_t> items = {NewsItem_t{"left", "as", "it", "was"}};
    std::string error;
    EXPECT_EQ(ReadNewsAnswer(c.body, &items, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(items.size(), c.items);
    } else {
      // The error text must name the cause, for example the 1-based index and key of a wrongly
      // typed item.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      ASSERT_EQ(items.size(), 1u);  // a broken answer changes nothing
      EXPECT_EQ(items[0].headline, "left");
    }
  }
}

// Items keep their order in the answer, and each missing key becomes an empty string. The bare
// number 3 still gives an item, with every text empty.
TEST(NewsAnswer, ItemsKeepTheirOrderAndMissingKeysAreEmpty) {
  std::vector<NewsItem_t> items;
  std::string error;
  ASSERT_TRUE(ReadNewsAnswer(
      R"({"error":0,"news":[{"Headline":"Grüße","ShortText":"text","Image":"img/a.png","Link":"news/1","Time":5},
                            {"Link":"only"}, 3]})",
      &items, &error))
      << error;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].headline, "Grüße");
  EXPECT_EQ(items[0].shortText, "text");
  EXPECT_EQ(items[0].image, "img/a.png");
  EXPECT_EQ(items[0].link, "news/1");
  EXPECT_EQ(items[1].headline, "");
  EXPECT_EQ(items[1].image, "");
  EXPECT_EQ(items[1].link, "only");
  EXPECT_EQ(items[2].headline, "");
  EXPECT_EQ(items[2].link, "");
}

TEST(NewsAnswer, RequestInsertsPlaceAndLanguageAsTheyAre) {
  // Place and language are pasted in without escaping, so callers must pass values that are
  // already safe in a query string.
  EXPECT_EQ(NewsRequestTarget("gravelon", "de"), "/launcher_api.php?action=get_news&place=gravelon&lang=de");
}

TEST(NewsPictureCache, NamesKeepLettersDigitsAndDotsAndNumberEveryOtherByte) {
  // Letters, digits and dots are kept. Every other byte becomes '%' and a decimal number, for
  // example '/' as %47 and ' ' as %32. Bytes above 0x7F come out as 2^32 minus (256 minus the
  // byte), so 0xC3 gives 4294967235. A NUL byte gives %0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"img/a b.png", "img%47a%32b.png"},
      {"https://www.vornak.example/news/a.png", "https%58%47%47www.vornak.example%47news%47a.png"},
      {"\xC3\xA4.jpg", "%4294967235%4294967204.jpg"},
      {"\x80\xFF", "%4294967168%4294967295"},
      {std::string("a\0b", 3), "a%0b"},
      {"..\\..\\x", "..%92..%92x"},
      {"~_-%", "%126%95%45%37"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(NewsPictureCacheName(url), name) << url;

  // No byte makes a separator: the cached file stays in the cache folder whatever the URL.
  for (int byte = 0; byte < 256; ++byte) {
    // Each of the 256 byte values is followed by "/../", so a separator or NUL that survived
    // encoding would show up in the name.
    const std::string name = NewsPictureCacheName(std::string(1, static_cast<char>(byte)) + "/../");
    EXPECT_EQ(name.find('/'), std::string::npos) << byte;
    EXPECT_EQ(name.find('\\'), std::string::npos) << byte;
    EXPECT_EQ(name.find('\0'), std::string::npos) << byte;
  }
}

TEST(NewsPictureCache, PathsStayInTheCacheFolder) {
  // The path is the encoded name placed under data/cache. Because the slashes are encoded, "../"
  // in a URL cannot climb out of the folder.
  EXPECT_EQ(NewsPictureCachePath("https://h/img/a.png"), "data/cache/https%58%47%47h%47img%47a.png");
  EXPECT_EQ(NewsPictureCachePath("https://h/../../../etc/passwd"),
            "data/cache/https%58%47%47h%47..%47..%47..%47etc%47passwd");
  // An empty path means there is no picture to show or cache.
  EXPECT_EQ(NewsPictureCachePath(""), "");    // no picture
  EXPECT_EQ(NewsPictureCachePath("."), "");   // the folder itself
  EXPECT_EQ(NewsPictureCachePath(".."), "");  // its parent
  // 255 bytes is the longest name accepted. One more byte gives the empty path.
  EXPECT_EQ(NewsPictureCachePath(std::string(255, 'a')), "data/cache/" + std::string(255, 'a'));
  EXPECT_EQ(NewsPictureCachePath(std::string(256, 'a')), "");  // no file may have that name
  // Each slash is numbered, which pushes the name past the 255-byte limit, so no path is made.
  EXPECT_EQ(NewsPictureCachePath(std::string(100, '/')), "");  // 400 bytes once numbered
}

TEST(NewsPictureCache, PlainPathsHaveNoControlCharacters) {
  // Spaces, non-ASCII bytes, '?' and '#' are allowed, and so is the empty path. CR, LF, NUL, DEL
  // and tab are refused, since they could break up the request line.
  EXPECT_TRUE(IsPlainUrlPath("news/a b/ä.png?x=1#y"));
  EXPECT_TRUE(IsPlainUrlPath(""));
  EXPECT_FALSE(IsPlainUrlPath("a\r\nHost: elsewhere"));
  EXPECT_FALSE(IsPlainUrlPath(std::string("a\0b", 3)));
  EXPECT_FALSE(IsPlainUrlPath("a\x7F"));
  EXPECT_FALSE(IsPlainUrlPath("\t"));
}

// Gives each test a fresh temporary folder and removes it with everything in it afterwards, so the
// tests can count the folder's entries.
class CacheFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::NewTempFolder("vornak-cache");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(CacheFileTest, WritesTheWholeFileAndLeavesNothingElse) {
  const std::string path = (folder_ / "picture.png").string();
  // The data is 3 MiB with a byte pattern of i * 7, so a lost, repeated or misplaced chunk would
  // change the bytes read back.
  std::string bytes(3 << 20, '\0');  // more than one write
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(WriteCacheFile(path, bytes));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);
  // A second write over an existing file replaces it, and the size check shows that nothing of the
  // longer content is left.
  ASSERT_TRUE(WriteCacheFile(path, "new"));  // replaces
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  // Exactly one entry means no temporary file was left behind by either write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
}

TEST_F(CacheFileTest, AFailedWriteLeavesNothingBehind) {
  // A missing parent folder makes the write fail.
  EXPECT_FALSE(WriteCacheFile((folder_ / "missing" / "picture.png").string(), "bytes"));
  std::filesystem::create_directories(folder_ / "taken");  // a folder of the picture's name
  // The target is an existing folder: the write fails, and the folder must survive it.
  EXPECT_FALSE(WriteCacheFile((folder_ / "taken").string(), "bytes"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "taken"));
  // The one entry left is the folder "taken". No partial or temporary file remains from either
  // failed write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
}

// ---- The alert file ----------------------------------------------------------------------------------------------

struct AlertCase {
  const char* name;
  std::string xml;
  std::vector<GlobalAlert_t> alerts;
};

// Reuses the temporary folder for the alert files.
class AlertFileTest : public CacheFileTest {};

TEST_F(AlertFileTest, OnlyGlobalAlertItemsAreAlerts) {
  // Only direct children of the root count, whatever their element names, and only when Type is
  // exactly "GlobalAlert". Duplicates are all kept, the last of a repeated attribute wins, the
  // body is the first text node, and entities and CDATA are decoded. The expected values are
  // written as {headline, body, id}.
  const std::vector<AlertCase> cases = {
      {"other types only",
       R"(<news><item Type="Global" ID="1" Headline="G">g</item><item Type="Game" ID="2">x</item></news>)", {}},
      {"any names", R"(<list><thing Type="GlobalAlert" ID="7" Headline="H">Body</thing></list>)", {{"H", "Body", "7"}}},
      {"same ID twice",
       R"(<n><i Type="GlobalAlert" ID="5" Headline="A">a</i><i Type="GlobalAlert" ID="5" Headline="B">b</i></n>)",
       {{"A", "a", "5"}, {"B", "b", "5"}}},
      {"CDATA body", R"(<n><i Type="GlobalAlert" ID="c"><![CDATA[<b>bold</b> & more]]></i></n>)",
       {{"", "<b>bold</b> & more", "c"}}},
      {"no ID, no headline, no body", R"(<n><i Type="GlobalAlert"/></n>)", {{"", "", ""}}},
      {"the last of a repeated attribute", R"(<n><i Type="Game" Type="GlobalAlert" ID="1" ID="2">x</i></n>)",
       {{"", "x", "2"}}},
      {"names are case-sensitive", R"(<n><i type="GlobalAlert" ID="1">x</i><i Type="globalalert">y</i></n>)", {}},
      {"no item but a comment", R"(<?xml version="1.0"?><!-- c --><n><!-- none --></n>)", {}},
      {"the body is the first text", R"(<n><i Type="GlobalAlert" ID="1">first<b>x</b>second</i></n>)",
       {{"", "first", "1"}}},
      {"nested items are not items", R"(<n><g><i Type="GlobalAlert" ID="1">x</i></g></n>)", {}},
      {"escaped text", R"(<n><i Type="GlobalAlert" ID="a&amp;b" Headline="&lt;H&gt;">&#228;</i></n>)",
       {{"<H>", "\xC3\xA4", "a&b"}}},
  };
  for (const AlertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder_ / "news.xml").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.xml;
    std::vector<GlobalAlert_t> alerts;
    std::string error;
    ASSERT_TRUE(ReadGlobalAlerts(path, &alerts, &error)) << error;
    // The comparison uses the type's operator==, and the PrintTo above shows the alerts when it
    // fails.
    EXPECT_EQ(alerts, c.alerts);
  }
}

TEST_F(AlertFileTest, BrokenFilesAreReportedAndReadNothing) {
  // Empty, unclosed, non-XML, mismatched and declaration-only files must all fail with a message.
  for (const std::string xml : {"", "<news><item Type=\"GlobalAlert\">", "not xml at all", "<a></b>", "<?xml?>"}) {
    SCOPED_TRACE(xml);
    const std::string path = (folder_ / "news.xml").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
    std::vector<GlobalAlert_t> alerts;
    std::string error;
    EXPECT_FALSE(ReadGlobalAlerts(path, &alerts, &error));
    EXPECT_FALSE(error.empty());
  }
  std::vector<GlobalAlert_t> alerts;
  std::string error;
  // A file that does not exist also fails.
  EXPECT_FALSE(ReadGlobalAlerts((folder_ / "absent.xml").string(), &alerts, &error));
}

TEST(AlertIds, AreTheDistinctIdsTheEmptyOneIncluded) {
  // Duplicate IDs collapse to one, and the empty ID counts as an ID of its own.
  EXPECT_EQ(AlertIds({{"a", "", "1"}, {"b", "", "1"}, {"c", "", ""}}), (std::set<std::string>{"", "1"}));
  EXPECT_TRUE(AlertIds({}).empty());
}

}  // namespace
