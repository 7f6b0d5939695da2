// The file list: the rule for entry names, reading with its limits, URL splitting, and the Downloader's walks of a
// list against files on disk (counting, comparison, queueing, removal of obsolete files), without any network.
#include <set>
#include <vector>

#include "download/downloader.h"
#include "download/hash.h"
#include "download/info_list.h"
#include "tests/support/trust_fixture.h"

namespace {

using namespace test_support;

// Accepted names may hold spaces, dots inside a name or leading one ("..hidden", "...") and
// forward-slash subfolders. Refused are the empty name, "." and "..", any component that is
// exactly ".." under either separator, names starting with a slash or backslash, and names with a
// drive-letter colon, with or without a separator after it.
TEST(EntryNameTest, PlainNamesOnly) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"Gravelon.exe", true}, {"a b.txt", true},     {"...", true},        {"a..b", true},
      {"sub/file", true},     {"..hidden", true},    {"", false},          {".", false},
      {"..", false},          {"../x", false},       {"..\\x", false},     {"a/../x", false},
      {"a\\..\\..\\x", false}, {"a/..", false},      {"/etc/passwd", false}, {"\\share", false},
      {"C:x", false},         {"c:\\windows", false}, {"\\\\?\\C:\\x", false},
  };
  // The name is streamed into the failure message so that a failing row can be told apart from the
  // others in the table.
  for (const Case& c : cases) EXPECT_EQ(IsPlainEntryName(c.name), c.plain) << c.name;
}

// The rows fix how SplitUrl cuts. The port comes without its colon. The query keeps its leading
// "?" and may itself hold "/". A bracketed IPv6 host keeps its brackets. A URL without "://" gives
// an empty scheme. A URL with no path gives an empty path, not "/". Empty input gives five empty
// parts.
TEST(SplitUrlTest, Parts) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
  } cases[] = {
      {"https://host/games/1/a.txt", "https", "host", "", "/games/1/a.txt", ""},
      {"https://localhost:8443/a/b?x=1&y=/z", "https", "localhost", "8443", "/a/b", "?x=1&y=/z"},
      {"host:99/p", "", "host", "99", "/p", ""},
      {"https://host", "https", "host", "", "", ""},
      {"https://host?q", "https", "host", "", "", "?q"},
      {"https://[::1]:8443/p", "https", "[::1]", "8443", "/p", ""},
      {"https://[::1]/p", "https", "[::1]", "", "/p", ""},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const UrlParts_t parts = SplitUrl(c.url);
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.query, c.query) << c.url;
  }
}

std::string Nested(int depth) {
  std::string text = "<files>";
  for (int i = 0; i < depth; ++i) text += "<folder name=\"d\">";
  text += "<file name=\"x\"/>";
  for (int i = 0; i < depth; ++i) text += "</folder>";
  return text + "</files>";
}

// The depth limit is exact: MaxFileListDepth folder levels parse, and one more is refused. The
// same document is reused across calls, so each parse replaces what the previous one left.
TEST(FileListReadTest, MalformedDeepAndEmptyLists) {
  pugi::xml_document document;
  const std::string deepest = Nested(MaxFileListDepth);
  EXPECT_TRUE(ParseFileList(deepest.data(), deepest.size(), document));
  const std::string tooDeep = Nested(MaxFileListDepth + 1);
  EXPECT_FALSE(ParseFileList(tooDeep.data(), tooDeep.size(), document));
  // Hundreds of thousands of levels: refused, and nothing walks it.
  const std::string hostile = Nested(200000);
  EXPECT_FALSE(ParseFileList(hostile.data(), hostile.size(), document));

  // Refused are an unclosed file element, text that is not a whole XML document, the empty buffer
  // and bare control bytes. No literal holds a NUL, so std::string gives the right length.
  for (const char* malformed : {"<files><file name=\"a\"></files>", "<html>Not found", "", "\x01\x02"}) {
    EXPECT_FALSE(ParseFileList(malformed, std::string(malformed).size(), document)) << malformed;
  }
  // A well-formed page parses successfully. Only FileListElement shows that it is no file list, by
  // returning a null node, which tests false.
  const std::string noList = "<html><body>maintenance</body></html>";
  ASSERT_TRUE(ParseFileList(noList.data(), noList.size(), document));
  EXPECT_FALSE(FileListElement(document));
}

class FileListFileTest : public ScratchFolder {};

TEST_F(FileListFileTest, LoadRefusesMissingAndOversizedFiles) {
  pugi::xml_document document;
  // A missing file is refused, not read as an empty list.
  EXPECT_FALSE(LoadFileList("missing.xml", document));
  WriteAll("list.xml", "<files><file name=\"a\"/></files>");
  ASSERT_TRUE(LoadFileList("list.xml", document));
  EXPECT_STREQ(FileListElement(document).first_child().attribute("name").value(), "a");
  {
    // Writing "</files>" after seeking to offset MaxFileListBytes makes the file MaxFileListBytes
    // + 8 bytes long, just over the limit. The inner scope closes the stream so that the whole
    // file is on disk before LoadFileList reads it.
    std::ofstream big("big.xml", std::ios::binary);
    big << "<files>";
    big.seekp(static_cast<std::streamoff>(MaxFileListBytes));
    big << "</files>";
  }
  EXPECT_FALSE(LoadFileList("big.xml", document));
}

// A Downloader whose walks run against the scratch folder; nothing is started.
class CompareTest : public ScratchFolder {
 protected:
  std::unique_ptr<Downloader> Make(const std::set<std::string>& selectors, bool runExec = false,
                                   int mode = DownloadGame, const std::string& jobFolder = "Games/G/") {
    return std::make_unique<Downloader>(mode, "https://host:8443/games/g/", jobFolder, nullptr, nullptr, 7, "G",
                                        selectors, runExec);
  }
  // Parses into the fixture's single document, so the returned node is valid only until the next
  // Parse. A parse failure is recorded without stopping the test.
  pugi::xml_node Parse(const std::string& text) {
    EXPECT_TRUE(ParseFileList(text.data(), text.size(), document)) << text;
    return FileListElement(document);
  }
  // The list entry that the constructor queues comes first; the rest are the files queued by the walk.
  static std::vector<std::string> QueuedPaths(Downloader& d) {
    std::vector<std::string> paths;
    // Starts at index 1 to skip the info.xml entry that the constructor put at the front of
    // fileQueue.
    for (std::size_t i = 1; i < d.fileQueue.size(); ++i) paths.push_back(d.fileQueue[i].path);
    return paths;
  }
  // Makes a list entry whose size and hash are those of the given bytes, by hashing them through a
  // scratch file. The file is removed again so that it does not stay in the working folder. Extra
  // attributes go in unchanged after the hash.
  static std::string Entry(const std::string& name, const std::string& bytes, const std::string& extra = "") {
    WriteAll("fixture.bin", bytes);
    const std::string hash = HashFile("fixture.bin");
    fs::remove("fixture.bin");
    return "<file name=\"" + name + "\" size=\"" + std::to_string(bytes.size()) + "\" hash=\"" + hash + "\" " +
           extra + "/>";
  }

  pugi::xml_document document;
  // The staging folder of Make's Downloader for the default job folder and version 7.
  const std::string staging = "Downloads/Games/G/7/";
};

// Constructing alone creates the staging folder and queues the list at base + version +
// "/info.xml"; nothing is started.
TEST_F(CompareTest, ConstructorMakesStagingFoldersAndQueuesTheList) {
  auto d = Make({});
  EXPECT_TRUE(fs::is_directory("Downloads/Games/G/7"));
  ASSERT_EQ(d->fileQueue.size(), 1u);
  EXPECT_EQ(d->fileQueue[0].url, "https://host:8443/games/g/7/info.xml");
  EXPECT_EQ(d->fileQueue[0].path, "Downloads/Games/G/7/info.xml");
  EXPECT_EQ(d->StagingFolder(), staging);
}

TEST_F(CompareTest, PresentInTargetOrStagingByListedSizeAndHash) {
  auto d = Make({});
  const std::string good = "good content", other = "other content";
  // in target only; in staging only; target wrong hash but staging right; size mismatch; missing; upper-case hash;
  // listed size 0.
  WriteAll("Games/G/target.txt", good);
  WriteAll(staging + "target.txt", "leftover");
  WriteAll(staging + "staged.txt", good);
  // substr cuts "other content" to "other conten", 12 bytes like good. The game copy of both.txt
  // therefore passes the size check and fails only on the hash, and the right staging copy then
  // counts.
  WriteAll("Games/G/both.txt", other.substr(0, good.size()));
  WriteAll(staging + "both.txt", good);
  // One byte more than the listed size, so this entry is queued.
  WriteAll("Games/G/size.txt", good + "!");
  WriteAll("Games/G/upper.txt", good);
  WriteAll("Games/G/zero.txt", "");
  std::string upper = Entry("upper.txt", good);
  // Upper-cases the hex digits between hash=" and the closing quote; the 6 skips the six
  // characters of hash=". The entry is then queued, so the hash comparison does not ignore case.
  for (std::size_t i = upper.find("hash=\"") + 6; upper[i] != '"'; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  const pugi::xml_node files = Parse("<files>" + Entry("target.txt", good) + Entry("staged.txt", good) +
                                     Entry("both.txt", good) + Entry("size.txt", good) + Entry("missing.txt", good) +
                                     upper + Entry("zero.txt", "") + "</files>");
  // CountFiles counts all seven entries and sums listed sizes: six entries list 12 bytes and
  // zero.txt lists 0, so 72.
  const auto counts = d->CountFiles(files);
  EXPECT_EQ(counts.first, 7u);
  EXPECT_EQ(counts.second, 6 * good.size());

  d->CompareTree(files, staging, "Games/G/", "");
  // target.txt, staged.txt and both.txt match somewhere: 3 files and 3 × 12 = 36 bytes. The other
  // four are queued in document order. zero.txt is queued although an empty file with the matching
  // hash is there. Its listed 0 adds nothing, so queuedBytes is also 36.
  EXPECT_EQ(d->filesDone, 3u);
  EXPECT_EQ(d->presentBytes, 3 * good.size());
  EXPECT_EQ(QueuedPaths(*d), (std::vector<std::string>{staging + "size.txt", staging + "missing.txt",
                                                       staging + "upper.txt", staging + "zero.txt"}));
  EXPECT_EQ(d->queuedBytes, 3 * good.size());
  // A queued URL joins the base, the version and the entry's relative path.
  EXPECT_EQ(d->fileQueue[1].url, "https://host:8443/games/g/7/size.txt");
  // A matching target copy removes the leftover staging copy; a matching staging copy stays.
  EXPECT_FALSE(fs::exists(staging + "target.txt"));
  EXPECT_EQ(ReadAll(staging + "staged.txt"), good);
  EXPECT_EQ(ReadAll(staging + "both.txt"), good);
}

TEST_F(CompareTest, ManyFilesTakenInDocumentOrder) {
  // More files than hashing threads, in three folders: present in the game folder, present in the staging folder,
  // damaged (same size, other bytes), missing, in turn.
  std::string list = "<files>";
  std::vector<std::string> queued;
  std::vector<std::pair<std::string, std::string>> execs;  // name, folder
  std::uint64_t presentBytes = 0, present = 0;
  // Three folders of 40 entries each. kind = (i + f) % 4 shifts by one per folder, so each folder
  // starts the cycle at a different kind. Sizes 100 + i and seeds f * 100 + i differ for every
  // file.
  for (int f = 0; f < 3; ++f) {
    const std::string rel = "f" + std::to_string(f) + "/";
    list += "<folder name=\"f" + std::to_string(f) + "\">";
    for (int i = 0; i < 40; ++i) {
      const std::string name = "file" + std::to_string(i) + ".exe";
      const std::string bytes = RandomBytes(100 + static_cast<std::size_t>(i), static_cast<unsigned>(f * 100 + i));
      std::string damaged = bytes;
      // Flipping the lowest bit of the first byte keeps the size and changes the content, so only
      // the hash shows the damage.
      damaged[0] = static_cast<char>(damaged[0] ^ 1);
      const int kind = (i + f) % 4;
      if (kind == 0) WriteAll("Games/G/" + rel + name, bytes);
      if (kind == 1) WriteAll(staging + rel + name, bytes);
      if (kind == 2) WriteAll("Games/G/" + rel + name, damaged);
      // Every entry carries an exec attribute, and runExec is set below, so every file, present or
      // not, is expected in execQueue.
      list += Entry(name, bytes, "exec=\"-" + std::to_string(i) + "\"");
      if (kind < 2) {
        present += 1;
        presentBytes += bytes.size();
      } else {
        queued.push_back(staging + rel + name);
      }
      // The exec directory is the game folder only for kind 0. A file found in staging, or still
      // to be fetched, runs from the staging folder.
      execs.emplace_back(name, (kind == 0 ? "Games/G/" : staging) + rel);
    }
    list += "</folder>";
  }
  auto d = Make({}, true);
  d->CompareTree(Parse(list + "</files>"), staging, "Games/G/", "");
  EXPECT_EQ(d->filesDone, present);
  EXPECT_EQ(d->presentBytes, presentBytes);
  // Queued paths and exec entries must come out in document order, whatever order the hashing
  // finishes in.
  EXPECT_EQ(QueuedPaths(*d), queued);
  ASSERT_EQ(d->execQueue.size(), execs.size());
  for (std::size_t i = 0; i < execs.size(); ++i) {
    EXPECT_EQ(d->execQueue[i].name, execs[i].first) << i;
    EXPECT_EQ(d->execQueue[i].directory, execs[i].second) << i;
  }
}

TEST_F(CompareTest, RepeatedEntryMeetsTheStagingCopyAnEarlierOneRemoved) {
  // The first entry finds its game-folder copy and removes the staging copy. The repeated entry is listed with the
  // hash of a file that adds nothing, which a missing file has: in the same folder it finds the staging copy gone
  // since the listing (hashed as missing, so present); in a repeated folder, listed after the removal, there is
  // no staging copy to hash (queued).
  const std::string good = "good content";
  // The hash HashFile gives for a path that does not exist, used as the listed hash of the
  // repeated entry.
  const std::string missingHash = HashFile("missing.bin");
  const std::string repeat =
      "<file name=\"x\" size=\"" + std::to_string(good.size()) + "\" hash=\"" + missingHash + "\"/>";
  struct Case {
    std::string list;
    std::string rel;
    std::uint64_t present;
    std::vector<std::string> queued;
  } cases[] = {
      {"<files>" + Entry("x", good) + repeat + "</files>", "", 2, {}},
      {"<files><folder name=\"d\">" + Entry("x", good) + "</folder><folder name=\"d\">" + repeat +
           "</folder></files>",
       "d/", 1, {staging + "d/x"}},
  };
  for (const Case& c : cases) {
    // The staging copy "other bytes!" is also 12 bytes, so only its hash makes it wrong. The game
    // copy matches the first entry.
    WriteAll("Games/G/" + c.rel + "x", good);
    WriteAll(staging + c.rel + "x", "other bytes!");
    auto d = Make({});
    d->CompareTree(Parse(c.list), staging, "Games/G/", "");
    EXPECT_EQ(d->filesDone, c.present) << c.list;
    EXPECT_EQ(QueuedPaths(*d), c.queued) << c.list;
    // In both cases the first entry removes the wrong staging copy, and nothing queued is fetched,
    // so nothing lies there afterwards.
    EXPECT_FALSE(fs::exists(staging + c.rel + "x"));
  }
}

TEST_F(CompareTest, SelectorsChooseWhatIsCountedComparedAndQueued) {
  // The sizes are distinct powers of two, so each total names its set. With no selectors, all six
  // give 63. With Client and EN, 1 + 2 + 8 + 32 = 43; "lower" is left out because selector
  // matching is case-sensitive. With only Nothing, 1 + 32 = 33. The inner file counts every time,
  // so its folder's selector does not filter it.
  const std::string list = "<files><file name=\"all\" size=\"1\"/><file name=\"client\" size=\"2\" selector=\"Client\"/>"
                           "<file name=\"server\" size=\"4\" selector=\"Server\"/>"
                           "<file name=\"en\" size=\"8\" selector=\"EN\"/><file name=\"lower\" size=\"16\" selector=\"client\"/>"
                           "<folder name=\"f\" selector=\"Server\"><file name=\"inner\" size=\"32\"/></folder></files>";
  struct Case {
    std::set<std::string> selectors;
    std::vector<std::string> queued;
    std::uint64_t bytes;
  } cases[] = {
      {{}, {"all", "client", "server", "en", "lower", "f/inner"}, 63},
      {{"Client", "EN"}, {"all", "client", "en", "f/inner"}, 43},
      {{"Nothing"}, {"all", "f/inner"}, 33},
  };
  for (const Case& c : cases) {
    // No listed file exists on disk, so every counted entry is also queued, and queuedBytes equals
    // the counted total.
    auto d = Make(c.selectors);
    const pugi::xml_node files = Parse(list);
    EXPECT_EQ(d->CountFiles(files).second, c.bytes);
    d->CompareTree(files, staging, "Games/G/", "");
    std::vector<std::string> expected;
    for (const std::string& name : c.queued) expected.push_back(staging + name);
    EXPECT_EQ(QueuedPaths(*d), expected);
    EXPECT_EQ(d->queuedBytes, c.bytes);
  }
}

TEST_F(CompareTest, FoldersNestAndJoinUrlsAsTheyStand) {
  auto d = Make({});
  // "b c" and "x y.pak" are joined into the URL unescaped, spaces included. The listed hash "h" is
  // carried onto the queue entry as it stands.
  const pugi::xml_node files = Parse(
      "<files><folder name=\"a\"><folder name=\"b c\"><file name=\"x y.pak\" size=\"3\" hash=\"h\"/></folder>"
      "</folder><folder id=\"1\" name=\"ignored\"><file name=\"z\"/></folder></files>");
  d->CompareTree(files, staging, "Games/G/", "");
  // The list entry plus the two files.
  ASSERT_EQ(d->fileQueue.size(), 3u);
  EXPECT_EQ(d->fileQueue[1].url, "https://host:8443/games/g/7/a/b c/x y.pak");
  EXPECT_EQ(d->fileQueue[1].path, staging + "a/b c/x y.pak");
  EXPECT_EQ(d->fileQueue[1].hash, "h");
  // A folder's name is its first attribute.
  EXPECT_EQ(d->fileQueue[2].path, staging + "1/z");
  // The walk creates the staging subfolders on a queued file's path.
  EXPECT_TRUE(fs::is_directory(staging + "a/b c"));
}

TEST_F(CompareTest, HostileNamesAreNeitherComparedNorQueuedNorCreated) {
  // Files outside the job's folders that a hostile list would reach.
  WriteAll(folder / "outside.txt", "keep");
  WriteAll("Games/victim.txt", "keep");
  auto d = Make({});
  const pugi::xml_node files = Parse(
      "<files><file name=\"../../../outside.txt\" size=\"4\"/><file name=\"..\\..\\victim.txt\" size=\"4\"/>"
      "<file name=\"/etc/passwd\" size=\"1\"/><file name=\"C:evil\" size=\"1\"/><file name=\"a/../../x\" size=\"1\"/>"
      "<file size=\"1\"/><file name=\"\" size=\"1\"/><file name=\".\" size=\"1\"/>"
      "<folder name=\"..\"><file name=\"inside-dotdot\" size=\"1\"/><folder name=\"deeper\"/></folder>"
      "<folder name=\".\"><file name=\"inside-dot\" size=\"1\"/></folder>"
      "<folder name=\"/tmp\"><file name=\"abs\" size=\"1\"/></folder>"
      "<file name=\"fine\" size=\"1\"/></files>");
  // Only "fine" passes the name rule. Entries with no name, an empty name or "." are skipped.
  // Folders named "..", "." or "/tmp" are skipped with everything inside them. So CountFiles gives
  // one file of one byte.
  EXPECT_EQ(d->CountFiles(files), std::make_pair(std::uint64_t{1}, std::uint64_t{1}));
  d->CompareTree(files, staging, "Games/G/", "");
  EXPECT_EQ(QueuedPaths(*d), std::vector<std::string>{staging + "fine"});
  // Where the empty "deeper" folder under ".." would land, taken from the staging folder or from
  // the job folder under Downloads.
  EXPECT_FALSE(fs::exists("Downloads/Games/G/deeper"));
  EXPECT_FALSE(fs::exists("Downloads/Games/deeper"));
  EXPECT_EQ(ReadAll(folder / "outside.txt"), "keep");
  EXPECT_EQ(ReadAll("Games/victim.txt"), "keep");
}

TEST_F(CompareTest, ExecEntriesQueuedWithTheirFolder) {
  const std::string program = "program bytes";
  WriteAll("Games/G/tools/Present.exe", program);
  const std::string list = "<files><folder name=\"tools\">" + Entry("Present.exe", program, "exec=\"--repair\"") +
                           "</folder>" + Entry("Setup.exe", "setup", "exec=\"\" execName=\"The setup\"") +
                           Entry("Other.exe", "other", "exec=\"/S\"") + "</files>";
  // Present.exe matches its game-folder copy. Setup.exe and Other.exe exist nowhere, so they are
  // queued.
  for (bool runExec : {false, true}) {
    auto d = Make({}, runExec);
    d->CompareTree(Parse(list), staging, "Games/G/", "");
    std::vector<DownloadExecEntry_t> expected;
    // A present program is queued to run only when runExec is set, and then with its game-folder
    // directory.
    if (runExec) expected.push_back({"Present.exe", "Games/G/tools/", "Present.exe", "--repair"});
    // A fetched program is always queued, from the staging folder. execName sets the display name,
    // and the file name is used without it. An empty exec attribute still queues the program, with
    // empty arguments.
    expected.push_back({"Setup.exe", staging, "The setup", ""});
    expected.push_back({"Other.exe", staging, "Other.exe", "/S"});
    ASSERT_EQ(d->execQueue.size(), expected.size()) << runExec;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(d->execQueue[i].name, expected[i].name);
      EXPECT_EQ(d->execQueue[i].directory, expected[i].directory);
      EXPECT_EQ(d->execQueue[i].displayName, expected[i].displayName);
      EXPECT_EQ(d->execQueue[i].arguments, expected[i].arguments);
    }
  }
}

TEST_F(CompareTest, LauncherComparesWithTheWorkingFolder) {
  WriteAll("Launcher.exe", "current launcher");
  WriteAll("lang/en.txt", "english");
  // Launcher mode with job folder "Launcher/" stages under Downloads/Launcher/7/. The empty target
  // passed to CompareTree means files are compared with the working folder itself.
  auto d = Make({}, false, DownloadLauncher, "Launcher/");
  const std::string launcherStaging = "Downloads/Launcher/7/";
  d->CompareTree(Parse("<files>" + Entry("Launcher.exe", "new launcher!!!") + "<folder name=\"lang\">" +
                       Entry("en.txt", "english") + "</folder></files>"),
                 launcherStaging, "", "");
  // Launcher.exe differs and is queued. lang/en.txt matches its working-folder copy and counts as
  // present.
  EXPECT_EQ(QueuedPaths(*d), std::vector<std::string>{launcherStaging + "Launcher.exe"});
  EXPECT_EQ(d->filesDone, 1u);
}

class ObsoleteFilesTest : public CompareTest {};

TEST_F(ObsoleteFilesTest, RemovesWhatTheNewListNoLongerHolds) {
  // A file exists for every old entry, plus unlisted.txt, which no list names.
  for (const char* name : {"kept.txt", "gone.txt", "other-selector.txt", "data/kept.pak", "data/gone.pak",
                           "old/a.txt", "old/sub/b.txt", "unlisted.txt"})
    WriteAll(fs::path("Games/G") / name, "x");
  WriteAll(folder / "outside.txt", "keep");
  WriteAll("Games/victim.txt", "keep");
  pugi::xml_document oldDocument, newDocument;
  const std::string oldText =
      "<files><file name=\"kept.txt\"/><file name=\"gone.txt\"/><file name=\"other-selector.txt\"/>"
      "<folder name=\"data\"><file name=\"kept.pak\"/><file name=\"gone.pak\"/></folder>"
      "<folder name=\"old\"><file name=\"a.txt\"/><folder name=\"sub\"><file name=\"b.txt\"/></folder></folder>"
      "<file name=\"../../../outside.txt\"/><file name=\"..\\victim.txt\"/><folder name=\"..\"><file name=\"victim.txt\"/></folder>"
      "</files>";
  const std::string newText =
      "<files><file name=\"kept.txt\"/><file name=\"other-selector.txt\" selector=\"Server\"/>"
      "<folder name=\"data\"><file name=\"kept.pak\"/></folder></files>";
  ASSERT_TRUE(ParseFileList(oldText.data(), oldText.size(), oldDocument));
  ASSERT_TRUE(ParseFileList(newText.data(), newText.size(), newDocument));
  // With selector Client, other-selector.txt is still named by the new list, but under Server,
  // which this job does not take.
  auto d = Make({"Client"});
  d->RemoveObsoleteFiles(FileListElement(newDocument), FileListElement(oldDocument), "Games/G/");

  // A file that neither list names is left alone.
  for (const char* name : {"kept.txt", "data/kept.pak", "unlisted.txt"})
    EXPECT_TRUE(fs::exists(fs::path("Games/G") / name)) << name;
  // Removed are entries only in the old list, whole old folders included, and other-selector.txt,
  // because a new entry outside the job's selectors does not keep a file.
  for (const char* name : {"gone.txt", "other-selector.txt", "data/gone.pak", "old/a.txt", "old/sub/b.txt"})
    EXPECT_FALSE(fs::exists(fs::path("Games/G") / name)) << name;
  // Folders stay; nothing outside the game folder is touched.
  EXPECT_TRUE(fs::is_directory("Games/G/old/sub"));
  EXPECT_EQ(ReadAll(folder / "outside.txt"), "keep");
  EXPECT_EQ(ReadAll("Games/victim.txt"), "keep");
}

}  // namespace
