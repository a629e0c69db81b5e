// The self-update's logic on both targets: versions, signatures, the
// manifest reader, the swap and clean-up, and the two update calls over a
// scripted transport. The transport itself is tried in live_linux_test.cc.
#include "update/update.h"

#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/files.h"
#include "support/temp_dir.h"
#include "update/signer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantor::update {
namespace {

using testing::Sha256Hex;
using testing::TempDir;
using testing::TestSigner;

TEST(NewerTest, Table) {
  struct Row {
    const char* name;
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Row rows[] = {
      {"patch", "1.2.4", "1.2.3", true},
      {"equal", "1.2.3", "1.2.3", false},
      {"suffix ignored", "1.2.3", "1.2.3-beta", false},
      {"suffix on candidate", "0.3.2-rc1", "0.3.1-beta", true},
      {"numbers not text", "1.10.0", "1.9.9", true},
      {"leading v", "v2.0.0", "1.99.99", true},
      {"space around", "  1.0.1\n", "1.0.0", true},
      {"plus and zeros", "+1.02.0", "1.1.9", true},
      {"downgrade", "1.0.0", "1.0.1", false},
      {"minor beats patch", "1.1.0", "1.0.99", true},
      {"two parts", "1.3", "1.2.3", false},
      {"four parts", "1.2.4.0", "1.2.3", false},
      {"current does not parse", "9.9.9", "dev", false},
      {"empty part", "1..3", "0.0.0", false},
      {"negative", "1.-1.0", "0.0.0", false},
      {"two v", "vv1.0.0", "0.0.0", false},
      {"letters", "1.0.x", "0.0.0", false},
      {"overflow", "99999999999999999999.0.0", "0.0.0", false},
      {"empty", "", "0.0.0", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Newer(row.candidate, row.current), row.newer) << row.name;
  }
  // The running build's own rule for offering updates.
  EXPECT_FALSE(Newer("0.0.0-dev", "0.0.0"));
  EXPECT_TRUE(Newer("0.3.1-beta", "0.0.0"));
}

TEST(SignedMessageTest, FirstLineIsFixed) {
  std::string m = SignedMessage("1.0.1", "ABCDEF");
  EXPECT_EQ(m.substr(0, 28), std::string(kSignatureLine) + "\n");
  EXPECT_EQ(m.substr(28), "1.0.1\nabcdef");
}

TEST(VerifyTest, Table) {
  TestSigner signer;
  TestSigner other;
  const Release good = signer.Release("1.0.1", "new build", "https://host/a.exe");
  struct Row {
    const char* name;
    std::function<void(Release&)> change;
    const Bytes* key;
    bool verifies;
  };
  const Row rows[] = {
      {"as signed", [](Release&) {}, &signer.PublicKey(), true},
      {"url changed", [](Release& r) { r.url = "https://elsewhere/b.exe"; }, &signer.PublicKey(),
       true},
      {"size changed", [](Release& r) { r.size = 5; }, &signer.PublicKey(), true},
      {"notes changed", [](Release& r) { r.notes = "Correções"; }, &signer.PublicKey(), true},
      {"upper-case hash",
       [](Release& r) {
         for (char& c : r.sha256)
           c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       &signer.PublicKey(), true},
      {"version changed", [](Release& r) { r.version = "1.0.2"; }, &signer.PublicKey(), false},
      {"version respelled", [](Release& r) { r.version = "v1.0.1"; }, &signer.PublicKey(), false},
      {"hash changed", [](Release& r) { r.sha256[0] = r.sha256[0] == 'a' ? 'b' : 'a'; },
       &signer.PublicKey(), false},
      {"another key", [](Release&) {}, &other.PublicKey(), false},
      {"signature not base64", [](Release& r) { r.signature = "not base64!"; }, &signer.PublicKey(),
       false},
      {"signature empty", [](Release& r) { r.signature.clear(); }, &signer.PublicKey(), false},
      {"signature without the first line",
       [&](Release& r) { r.signature = signer.Sign(r.version + "\n" + r.sha256); },
       &signer.PublicKey(), false},
  };
  for (const Row& row : rows) {
    Release r = good;
    row.change(r);
    auto v = r.Verify(*row.key);
    EXPECT_EQ(bool(v), row.verifies) << row.name;
    if (!v) {
      EXPECT_TRUE(Is(v.error(), ErrBadSignature)) << row.name;
    }
  }
  EXPECT_FALSE(good.Verify({})) << "an empty key verifies nothing";
}

TEST(ReleaseKeyTest, KeyOfTheWrongLengthIsLeftEmpty) {
  TestSigner signer;
  EXPECT_EQ(ReleaseKey(signer.PublicKeyBase64()), signer.PublicKey());
  EXPECT_TRUE(ReleaseKey("AAAA").empty());
  EXPECT_TRUE(ReleaseKey("not base64").empty());
  EXPECT_TRUE(ReleaseKey(Base64Encode(Bytes(33, 1))).empty());
}

TEST(ParseReleaseTest, OneValueAtTheStart) {
  auto r = ParseRelease(R"( {"version":"1.0.1","url":"https://h/a","sha256":"ab","size":7,
      "notes":"n","signature":"s","extra":[1]} trailing text)");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->version, "1.0.1");
  EXPECT_EQ(r->size, 7);
  EXPECT_EQ(r->notes, "n");

  EXPECT_FALSE(ParseRelease(R"({"version":"1.0.1","url":)"));
  EXPECT_FALSE(ParseRelease(R"({"version":101})"));
  EXPECT_FALSE(ParseRelease(R"({"size":"7"})"));
  EXPECT_FALSE(ParseRelease("[1]"));
  EXPECT_FALSE(ParseRelease(""));
  EXPECT_TRUE(ParseRelease("null")) << "null decodes to an empty release";
}

TEST(ReleaseJsonTest, ManifestOrderAndNotesLeftOutWhenEmpty) {
  Release r{"1.0.1", "https://h/a", "ab", 7, "", "s"};
  EXPECT_EQ(WriteJson(ToJson(r)),
            R"({"version":"1.0.1","url":"https://h/a","sha256":"ab","size":7,"signature":"s"})");
  r.notes = "x";
  EXPECT_EQ(WriteJson(ToJson(r)),
            R"({"version":"1.0.1","url":"https://h/a","sha256":"ab","size":7,"notes":"x",)"
            R"("signature":"s"})");
}

// A folder with a stand-in "running executable" in it.
class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteFileAtomic(exe_, "old build")); }
  std::string Read(const std::filesystem::path& p) { return ReadFile(p).value_or("<missing>"); }
  TempDir dir_;
  std::filesystem::path exe_ = dir_ / "VantorApp.exe";
};

TEST_F(SwapTest, PutsTheNewFileInPlaceAndKeepsTheOld) {
  ASSERT_TRUE(WriteFileAtomic(NewPath(exe_), "new build"));
  ASSERT_TRUE(WriteFileAtomic(OldPath(exe_), "older leftover"));
  ASSERT_TRUE(Swap(exe_, NewPath(exe_), Sha256Hex("new build")));
  EXPECT_EQ(Read(exe_), "new build");
  EXPECT_EQ(Read(OldPath(exe_)), "old build");
  EXPECT_FALSE(std::filesystem::exists(NewPath(exe_)));
}

TEST_F(SwapTest, MissingNewFileMovesNothing) {
  auto r = Swap(exe_, NewPath(exe_), Sha256Hex("new build"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNotExist)) << r.error().Message();
  EXPECT_EQ(Read(exe_), "old build");
  EXPECT_FALSE(std::filesystem::exists(OldPath(exe_)));
}

// What goes in place is checked as it lies on the disk at the swap: another
// program (another local user, where the install folder lets them write)
// may have put a file of its own at the name after the download was
// checked, or added to it.
TEST_F(SwapTest, TheFileOnTheDiskIsCheckedNotTheDownload) {
  const std::string build = "new build";
  std::string upper = Sha256Hex(build);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Row {
    const char* name;
    std::string on_disk;
    std::string sha256;
    bool swapped;
  } rows[] = {
      {"as downloaded", build, Sha256Hex(build), true},
      {"the hash in upper case", build, upper, true},
      {"replaced after the download", "a build of someone else's", Sha256Hex(build), false},
      {"grown by a byte", build + "x", Sha256Hex(build), false},
      {"emptied", "", Sha256Hex(build), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileAtomic(exe_, "old build"));
    std::filesystem::remove(OldPath(exe_));
    ASSERT_TRUE(WriteFileAtomic(NewPath(exe_), row.on_disk));
    auto r = Swap(exe_, NewPath(exe_), row.sha256);
    ASSERT_EQ(r.has_value(), row.swapped) << (r ? "" : r.error().Message());
    if (row.swapped) {
      EXPECT_EQ(Read(exe_), build);
      continue;
    }
    EXPECT_TRUE(Is(r.error(), ErrBadHash)) << r.error().Message();
    EXPECT_EQ(Read(exe_), "old build");
    EXPECT_FALSE(std::filesystem::exists(OldPath(exe_)));
  }
}

#ifndef _WIN32
// A link at the name is never followed into place, whatever it points at.
TEST_F(SwapTest, LinkAtTheNewNameIsRefused) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "elsewhere", "new build"));
  std::filesystem::create_symlink(dir_ / "elsewhere", NewPath(exe_));
  EXPECT_FALSE(Swap(exe_, NewPath(exe_), Sha256Hex("new build")));
  EXPECT_EQ(Read(exe_), "old build");
}
#endif

#ifdef _WIN32
TEST_F(SwapTest, HeldNewFilePutsTheOldFileBack) {
  ASSERT_TRUE(WriteFileAtomic(NewPath(exe_), "new build"));
  // Open without delete sharing: the file cannot be renamed while held.
  HANDLE held = CreateFileW(NewPath(exe_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto r = Swap(exe_, NewPath(exe_), Sha256Hex("new build"));
  CloseHandle(held);
  ASSERT_FALSE(r);
  EXPECT_EQ(Read(exe_), "old build");
  EXPECT_EQ(Read(NewPath(exe_)), "new build");
}

// A virus scanner or an indexer opens a fresh file for a moment, without
// sharing: the swap waits for it; one that keeps holding it makes the swap
// fail with the running program back in its place.
TEST_F(SwapTest, FilesHeldByAnotherProgram) {
  struct Row {
    const char* name;
    bool hold_new;                                  // else the running program's own file is held
    std::optional<std::chrono::milliseconds> hold;  // none: until the swap has given up
    bool swapped;
  } rows[] = {
      {"new file held for a moment", true, std::chrono::milliseconds(300), true},
      {"running file held for a moment", false, std::chrono::milliseconds(300), true},
      {"new file held throughout", true, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileAtomic(exe_, "old build"));
    std::filesystem::remove(OldPath(exe_));
    ASSERT_TRUE(WriteFileAtomic(NewPath(exe_), "new build"));
    HANDLE held =
        CreateFileW((row.hold_new ? NewPath(exe_) : exe_).c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread holder;
    if (row.hold) {
      holder = std::thread([&] {
        std::this_thread::sleep_for(*row.hold);
        CloseHandle(held);
      });
    }
    auto r = Swap(exe_, NewPath(exe_), Sha256Hex("new build"));
    if (row.hold) {
      holder.join();
    } else {
      CloseHandle(held);
    }
    EXPECT_EQ(r.has_value(), row.swapped) << (r ? "" : r.error().Message());
    EXPECT_EQ(Read(exe_), row.swapped ? "new build" : "old build");
  }
}

// The real case on Windows: the file being replaced is the running program.
// This test swaps its own executable and puts it back.
TEST(RunningSwapTest, RunningExecutableIsSwappedAndHeldUntilItEnds) {
  auto self = ExecutablePath();
  ASSERT_TRUE(self) << self.error().Message();
  auto copy = ReadFile(*self);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(WriteFileAtomic(NewPath(*self), *copy));
  ASSERT_TRUE(Swap(*self, NewPath(*self), Sha256Hex(*copy)))
      << "a running executable can be renamed";
  EXPECT_TRUE(std::filesystem::exists(OldPath(*self)));
  // The running file cannot be removed while it runs: the clean-up reports
  // that something is left behind and leaves the new file alone.
  EXPECT_FALSE(Cleanup(*self));
  EXPECT_TRUE(std::filesystem::exists(*self));
  // Back as it was: the running file returns to its name, the copy goes.
  std::filesystem::rename(*self, NewPath(*self));
  std::filesystem::rename(OldPath(*self), *self);
  std::filesystem::remove(NewPath(*self));
}
#endif

#ifndef _WIN32
// The relaunch starts the file given with this process's own arguments.
TEST_F(SwapTest, ReopenStartsTheNewFileWithOurArguments) {
  std::filesystem::path out = dir_ / "started-with";
  ASSERT_TRUE(WriteFileAtomic(exe_, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out.string() +
                                        ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() +
                                        "'\n"));
  std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
  ASSERT_TRUE(Reopen(exe_));
  std::string started;
  for (int i = 0; i < 200 && started.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    started = ReadFile(out).value_or("");
  }
  std::string ours = ReadFile("/proc/self/cmdline").value();
  std::string want;
  for (size_t at = ours.find('\0') + 1; at < ours.size();) {
    size_t end = ours.find('\0', at);
    want += ours.substr(at, end - at) + "|";
    at = end + 1;
  }
  if (want.empty()) want = "|";  // printf runs once with no arguments
  EXPECT_EQ(started, want);

  EXPECT_FALSE(Reopen(dir_ / "missing")) << "a relaunch that cannot start says so";
}
#endif

TEST_F(SwapTest, CleanupRemovesLeftoversAndAnswersTrueWhenNothingIsThere) {
  EXPECT_TRUE(Cleanup(exe_)) << "nothing there";
  ASSERT_TRUE(WriteFileAtomic(OldPath(exe_), "old build"));
  ASSERT_TRUE(WriteFileAtomic(NewPath(exe_), "half a download"));
  EXPECT_TRUE(CleanupAfterUpdate(exe_));
  EXPECT_FALSE(std::filesystem::exists(OldPath(exe_)));
  EXPECT_FALSE(std::filesystem::exists(NewPath(exe_)));
  EXPECT_EQ(Read(exe_), "old build");
}

// A swap cut off between its two renames leaves the old program beside the
// empty place of the executable: the start-up's clean-up puts it back
// instead of throwing it away, and leaves a whole executable alone.
TEST_F(SwapTest, CleanupPutsTheOldProgramBackWhenTheExecutableIsMissing) {
  struct Row {
    const char* name;
    const char* exe;  // null: missing
    const char* old;
    const char* fresh;
    const char* after;  // the executable after the clean-up
  } rows[] = {
      {"cut between the renames", nullptr, "old build", "new build", "old build"},
      {"cut between the renames, no download left", nullptr, "old build", nullptr, "old build"},
      {"swap done", "new build", "old build", nullptr, "new build"},
      {"download cut short", "old build", nullptr, "half a down", "old build"},
      {"nothing to put back", nullptr, nullptr, "new build", nullptr},
  };
  auto put = [](const std::filesystem::path& p, const char* text) {
    std::filesystem::remove(p);
    if (text != nullptr) {
      ASSERT_TRUE(WriteFileAtomic(p, text));
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put(exe_, row.exe);
    put(OldPath(exe_), row.old);
    put(NewPath(exe_), row.fresh);
    EXPECT_TRUE(CleanupAfterUpdate(exe_));
    EXPECT_EQ(Read(exe_), row.after != nullptr ? row.after : "<missing>");
    EXPECT_FALSE(std::filesystem::exists(OldPath(exe_)));
    EXPECT_FALSE(std::filesystem::exists(NewPath(exe_)));
  }
}

TEST(PackagedTest, Table) {
  struct Row {
    const char* path;
    bool packaged;
  };
#ifdef _WIN32
  const Row rows[] = {
      {R"(C:\Program Files\WindowsApps\Vantor_1.0\VantorApp.exe)", true},
      {R"(C:\PROGRAM FILES\WINDOWSAPPS\X\VantorApp.exe)", true},
      {R"(C:\Users\ana\AppData\Local\Vantor\VantorApp.exe)", false},
      {R"(C:\Users\ana\WindowsAppsBackup\VantorApp.exe)", false},
  };
#else
  const Row rows[] = {
      {"/usr/bin/vantor-app", true},
      {"/usr/lib/vantor/vantor-app", true},
      {"/home/ana/.local/bin/vantor-app", false},
      {"/opt/vantor/vantor-app", false},
      {"/usrlocal/vantor-app", false},
  };
#endif
  for (const Row& row : rows) EXPECT_EQ(Packaged(row.path), row.packaged) << row.path;
}

TEST(CanUpdateTest, Table) {
#ifdef _WIN32
  const char* own = R"(C:\Users\ana\AppData\Local\Vantor\VantorApp.exe)";
  const char* packaged = R"(C:\Program Files\WindowsApps\Vantor_1.0\VantorApp.exe)";
#else
  const char* own = "/home/ana/.local/bin/vantor-app";
  const char* packaged = "/usr/bin/vantor-app";
#endif
  struct Row {
    const char* name;
    const char* manifest;
    const char* version;
    const char* executable;
    bool can;
  };
  const Row rows[] = {
      {"a release of its own", "https://h/latest.json", "1.2.0", own, true},
      {"a pre-release", "https://h/latest.json", "1.2.0-beta", own, true},
      {"no manifest to ask", "", "1.2.0", own, false},
      {"a development version", "https://h/latest.json", "0.0.0", own, false},
      {"no version at all", "https://h/latest.json", "dev", own, false},
      {"a packaged install", "https://h/latest.json", "1.2.0", packaged, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CanUpdate(row.manifest, row.version, row.executable), row.can) << row.name;
  }
}

// A transport that answers from memory, handing bodies on in small pieces.
class MemoryHttp final : public http::HttpClient {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    bool announce_length = true;
  };
  std::map<std::string, Answer> answers;
  int requests = 0;
  // Runs before each piece of a streamed body (the test may hold it there).
  std::function<void()> before_piece;
  // Runs once the whole body was handed on.
  std::function<void()> after_body;

  Result<http::HttpResponse> Do(const Context&, const http::HttpRequest& req,
                                size_t max_body) override {
    ++requests;
    const Answer& a = answers.at(req.url);
    http::HttpResponse res{a.status, a.body.substr(0, max_body), a.body.size() > max_body};
    return res;
  }
  Result<void> Stream(const Context&, const http::HttpRequest& req,
                      const http::HttpStream& stream) override {
    ++requests;
    const Answer& a = answers.at(req.url);
    RETURN_IF_ERROR(
        stream.head(a.status, a.announce_length ? static_cast<int64_t>(a.body.size()) : -1));
    for (size_t at = 0; at < a.body.size(); at += 7) {
      if (before_piece) before_piece();
      RETURN_IF_ERROR(stream.body(std::string_view(a.body).substr(at, 7)));
    }
    if (after_body) after_body();
    return Ok();
  }
};

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    EXPECT_TRUE(WriteFileAtomic(exe_, "old build"));
    http_ = std::make_shared<MemoryHttp>();
  }
  // Offers `release` (signed by `signer_` unless changed) and `content` at its url.
  void Offer(const Release& release, std::string content, bool announce_length = true) {
    http_->answers[kManifest] = {200, WriteJson(ToJson(release))};
    http_->answers[release.url] = {200, std::move(content), announce_length};
  }
  // A channel asking `manifest`; an empty one is a build that may not update.
  Channel Make(const std::string& manifest = kManifest) {
    return Channel(
        ReleaseSource(manifest, signer_.PublicKey(), http_),
        {"1.0.0", exe_, [this](int p) { pushes_.push_back(p); }, [this] { ++applied_; }});
  }
  std::string Read(const std::filesystem::path& p) { return ReadFile(p).value_or("<missing>"); }

  static constexpr char kManifest[] = "https://host/vantor-login/latest.json";
  TestSigner signer_;
  TempDir dir_;
  std::filesystem::path exe_ = dir_ / "VantorApp.exe";
  std::shared_ptr<MemoryHttp> http_;
  std::vector<int> pushes_;
  int applied_ = 0;
};

TEST_F(ChannelTest, OfferDownloadProgressAndSwap) {
  std::string build(1000, 'n');
  Release release = signer_.Release("1.0.1", build, "https://host/1.0.1.exe");
  release.notes = "Novidades";
  Offer(release, build);
  Channel channel = Make();
  auto offer = channel.Check(Context::Background());
  ASSERT_TRUE(offer) << offer.error().Message();
  EXPECT_EQ(WriteJson(*offer), R"({"notes":"Novidades","size":1000,"version":"1.0.1"})");
  ASSERT_TRUE(channel.Apply(Context::Background()));
  EXPECT_EQ(Read(exe_), build);
  EXPECT_EQ(Read(OldPath(exe_)), "old build");
  EXPECT_FALSE(std::filesystem::exists(NewPath(exe_)));
  EXPECT_EQ(applied_, 1);
  // Pieces of 7 bytes of 1000: 143 writes, each percent pushed once.
  ASSERT_FALSE(pushes_.empty());
  EXPECT_EQ(pushes_.front(), 0);
  EXPECT_EQ(pushes_.back(), 100);
  for (size_t i = 1; i < pushes_.size(); ++i) EXPECT_GT(pushes_[i], pushes_[i - 1]);
  EXPECT_EQ(pushes_.size(), 101u);
}

TEST_F(ChannelTest, SizeZeroWithoutLengthPushesNothing) {
  std::string build(500, 'z');
  Release release = signer_.Release("1.0.1", build, "https://host/1.0.1.exe");
  release.size = 0;  // not signed: still valid
  Offer(release, build, /*announce_length=*/false);
  Channel channel = Make();
  ASSERT_TRUE(channel.Check(Context::Background()));
  ASSERT_TRUE(channel.Apply(Context::Background()));
  EXPECT_TRUE(pushes_.empty());
  EXPECT_EQ(Read(exe_), build);
}

TEST_F(ChannelTest, FailedDownloadsLeaveNothingBehindAndKeepTheOffer) {
  struct Row {
    const char* name;
    int status;
    std::string served;
    const char* error;  // text expected in the error
  };
  std::string build(300, 'b');
  const Row rows[] = {
      {"wrong content", 200, std::string(300, 'x'), "does not match the release hash"},
      {"truncated content", 200, build.substr(0, 200), "does not match the release hash"},
      {"not found", 404, "gone", "download: HTTP 404"},
  };
  for (const Row& row : rows) {
    Release release = signer_.Release("1.0.1", build, "https://host/1.0.1.exe");
    Offer(release, row.served);
    http_->answers[release.url].status = row.status;
    Channel channel = Make();
    ASSERT_TRUE(channel.Check(Context::Background())) << row.name;
    for (int attempt = 0; attempt < 2; ++attempt) {  // the offer stays for another try
      auto r = channel.Apply(Context::Background());
      ASSERT_FALSE(r) << row.name;
      EXPECT_NE(r.error().Message().find(row.error), std::string::npos)
          << row.name << ": " << r.error().Message();
      EXPECT_FALSE(std::filesystem::exists(NewPath(exe_))) << row.name;
      EXPECT_FALSE(std::filesystem::exists(OldPath(exe_))) << row.name;
      EXPECT_EQ(Read(exe_), "old build") << row.name;
    }
    EXPECT_EQ(applied_, 0) << row.name;
  }
}

#ifndef _WIN32
// Between the download and the swap another program puts a file of its own
// at the ".new" name (Linux lets a name be replaced while the download still
// holds its file open; Windows does not, and the swap's own rows above cover
// the file changed there): the update refuses it, and the program stays.
TEST_F(ChannelTest, FileReplacedAfterItsDownloadIsNotSwappedIn) {
  std::string build(300, 'n');
  Offer(signer_.Release("1.0.1", build, "https://host/1.0.1.exe"), build);
  http_->after_body = [this] {
    ASSERT_TRUE(WriteFileAtomic(dir_ / "planted", "a build of someone else's"));
    std::filesystem::rename(dir_ / "planted", NewPath(exe_));
  };
  Channel channel = Make();
  ASSERT_TRUE(channel.Check(Context::Background()));
  auto r = channel.Apply(Context::Background());
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrBadHash)) << r.error().Message();
  EXPECT_EQ(Read(exe_), "old build");
  EXPECT_FALSE(std::filesystem::exists(NewPath(exe_)));
  EXPECT_EQ(applied_, 0);
}

// A link planted at the ".new" name before the download is never written
// through: the file it points at stays as it was.
TEST_F(ChannelTest, LinkPlantedAtTheNewNameIsNotWrittenThrough) {
  std::string build(300, 'n');
  Offer(signer_.Release("1.0.1", build, "https://host/1.0.1.exe"), build);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "victim", "someone's file"));
  std::filesystem::create_symlink(dir_ / "victim", NewPath(exe_));
  Channel channel = Make();
  ASSERT_TRUE(channel.Check(Context::Background()));
  ASSERT_TRUE(channel.Apply(Context::Background()));
  EXPECT_EQ(Read(dir_ / "victim"), "someone's file");
  EXPECT_EQ(Read(exe_), build);
}
#endif

TEST_F(ChannelTest, NoOfferAndNoUpdatesAllowed) {
  Channel channel = Make();
  auto r = channel.Apply(Context::Background());
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNoOffer));
  EXPECT_EQ(r.error().Message(), "no update offered");

  Offer(signer_.Release("1.0.1", "b", "https://host/b.exe"), "b");
  Channel closed = Make(/*manifest=*/"");
  auto offer = closed.Check(Context::Background());
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->is_null());
  EXPECT_EQ(http_->requests, 0) << "nothing is asked when updates are not allowed";
}

// A second applyUpdate while one downloads (a double click, a page that
// asked twice) is refused at once and touches nothing; so is one after the
// swap, when the app is ending.
TEST_F(ChannelTest, OneApplyAtATime) {
  std::string build(700, 'n');
  Offer(signer_.Release("1.0.1", build, "https://host/1.0.1.exe"), build);
  Channel channel = Make();
  ASSERT_TRUE(channel.Check(Context::Background()));
  std::mutex mu;
  std::condition_variable cv;
  bool downloading = false, go_on = false;
  std::thread::id held;  // only the first download is held in the middle
  http_->before_piece = [&] {
    std::unique_lock lock(mu);
    if (!downloading) held = std::this_thread::get_id();
    if (held != std::this_thread::get_id()) return;
    downloading = true;
    cv.notify_all();
    cv.wait(lock, [&] { return go_on; });
  };
  Result<void> first = Ok();
  std::thread applying([&] { first = channel.Apply(Context::Background()); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return downloading; });
  }
  auto second = channel.Apply(Context::Background());
  ASSERT_FALSE(second);
  EXPECT_TRUE(Is(second.error(), ErrApplying)) << second.error().Message();
  EXPECT_EQ(applied_, 0) << "the second swapped in its own download";
  {
    std::lock_guard lock(mu);
    go_on = true;
  }
  cv.notify_all();
  applying.join();
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(Read(exe_), build);
  EXPECT_EQ(applied_, 1);
  auto after = channel.Apply(Context::Background());
  ASSERT_FALSE(after);
  EXPECT_TRUE(Is(after.error(), ErrApplying));
  EXPECT_EQ(applied_, 1);
}

TEST_F(ChannelTest, LaterCheckReplacesTheOffer) {
  Offer(signer_.Release("1.0.1", "first", "https://host/a.exe"), "first");
  Channel channel = Make();
  ASSERT_TRUE(channel.Check(Context::Background()));
  Offer(signer_.Release("1.0.2", "second", "https://host/b.exe"), "second");
  ASSERT_TRUE(channel.Check(Context::Background()));
  ASSERT_TRUE(channel.Apply(Context::Background()));
  EXPECT_EQ(Read(exe_), "second");
}

}  // namespace
}  // namespace vantor::update
