// The OTClient login and the field calibration against scripted desktops,
// and the geometry and image routines behind them.
#include <gtest/gtest.h>

#include <deque>

#include "support/borrow.h"
#include "typer/otclient.h"
#include "typer/run.h"

namespace vantor::typer {
namespace {

using namespace std::chrono_literals;
using clients::Anchor;
using clients::kEdgeEnd;
using clients::kEdgeMiddle;
using clients::kEdgeStart;
using testing::Borrow;

// --- Place ---

TEST(PlaceTest, MapsRecordedPointsToTheCurrentClientArea) {
  const Spots at800{{400, 252}, {400, 318}, 800, 600, 1};
  struct Row {
    const char* name;
    Spots from;
    Anchor anchor;
    int width, height;
    double scale;
    Point want;
  } rows[] = {
      {"same area", at800, {kEdgeMiddle, kEdgeMiddle}, 800, 600, 1, {400, 252}},
      {"middle, larger", at800, {kEdgeMiddle, kEdgeMiddle}, 1200, 800, 1, {600, 352}},
      {"start, larger", at800, {kEdgeStart, kEdgeStart}, 1200, 800, 1, {400, 252}},
      {"start, scale 1.5", at800, {kEdgeStart, kEdgeStart}, 1200, 800, 1.5, {600, 378}},
      {"end, larger", at800, {kEdgeEnd, kEdgeEnd}, 1200, 800, 1, {800, 452}},
      {"end, scale 2", at800, {kEdgeEnd, kEdgeEnd}, 1600, 1200, 2, {800, 504}},
      {"mixed axes", at800, {kEdgeStart, kEdgeMiddle}, 1200, 800, 1, {400, 352}},
      {"recorded at scale 2, now 1",
       {{400, 252}, {}, 800, 600, 2},
       {kEdgeStart, kEdgeStart},
       800,
       600,
       1,
       {200, 126}},
      {"recorded scale 0 read as 1",
       {{400, 252}, {}, 800, 600, 0},
       {kEdgeStart, kEdgeStart},
       800,
       600,
       1.5,
       {600, 378}},
      // (3 - 800 × 0.5) × 1.5 + 600 × 0.5 = -295.5: halves go away from zero
      {"rounding half away from zero",
       {{3, 0}, {}, 800, 600, 1},
       {kEdgeMiddle, kEdgeStart},
       600,
       600,
       1.5,
       {-296, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Place(r.from.email, r.from, r.anchor, r.width, r.height, r.scale), r.want);
  }
}

// --- ChangedBand ---

constexpr Pixel kGrey{100, 100, 100, 255};
constexpr Pixel kInk{0, 0, 0, 255};

Image Canvas(int w, int h) {
  Image img(w, h);
  img.Fill({0, 0, w, h}, kGrey);
  return img;
}

TEST(ChangedBandTest, Table) {
  struct Row {
    const char* name;
    std::function<void(Image&)> change;  // applied to the "after" image
    int x0, x1;
    double scale;
    Band want;
  } rows[] = {
      {"nothing changed", [](Image&) {}, 0, 400, 1, {0, 0, false, true}},
      {"one band of 30 rows",
       [](Image& a) { a.Fill({100, 200, 50, 30}, kInk); },
       0,
       400,
       1,
       {200, 229, true, true}},
      {"two bands of equal weight",
       [](Image& a) {
         a.Fill({100, 200, 50, 30}, kInk);
         a.Fill({100, 400, 50, 30}, kInk);
       },
       0,
       400,
       1,
       {200, 229, true, false}},
      {"a small second band leaves it sure",
       [](Image& a) {
         a.Fill({100, 200, 50, 30}, kInk);
         a.Fill({100, 400, 50, 10}, kInk);
       },
       0,
       400,
       1,
       {200, 229, true, true}},
      {"the heavier band wins, wherever it is",
       [](Image& a) {
         a.Fill({100, 100, 10, 20}, kInk);
         a.Fill({100, 300, 60, 20}, kInk);
       },
       0,
       400,
       1,
       {300, 319, true, true}},
      {"more than 40 % of the rows changed",
       [](Image& a) { a.Fill({0, 0, 400, 250}, kInk); },
       0,
       400,
       1,
       {0, 249, true, false}},
      // At scale 4 a line may be 256 rows tall: only the share of rows counts.
      {"exactly 40 % of the rows",
       [](Image& a) { a.Fill({100, 0, 50, 240}, kInk); },
       0,
       400,
       4,
       {0, 239, true, true}},
      {"one row more",
       [](Image& a) { a.Fill({100, 0, 50, 241}, kInk); },
       0,
       400,
       4,
       {0, 240, true, false}},
      {"taller than a line at scale 1",
       [](Image& a) { a.Fill({100, 100, 50, 70}, kInk); },
       0,
       400,
       1,
       {100, 169, true, false}},
      {"the same band at scale 1.5 is a line",
       [](Image& a) { a.Fill({100, 100, 50, 70}, kInk); },
       0,
       400,
       1.5,
       {100, 169, true, true}},
      {"two quiet rows do not split a band",
       [](Image& a) {
         a.Fill({100, 100, 50, 5}, kInk);
         a.Fill({100, 107, 50, 5}, kInk);  // rows 105 and 106 quiet
       },
       0,
       400,
       1,
       {100, 111, true, true}},
      {"three quiet rows do",
       [](Image& a) {
         a.Fill({100, 100, 50, 5}, kInk);
         a.Fill({100, 108, 60, 5}, kInk);
       },
       0,
       400,
       1,
       {108, 112, true, false}},
      {"one pixel a row is noise",
       [](Image& a) { a.Fill({100, 100, 1, 30}, kInk); },
       0,
       400,
       1,
       {0, 0, false, true}},
      {"a change of exactly 48 is not counted",
       [](Image& a) { a.Fill({100, 100, 50, 10}, Pixel{116, 116, 116, 255}); },
       0,
       400,
       1,
       {0, 0, false, true}},
      {"49 is",
       [](Image& a) { a.Fill({100, 100, 50, 10}, Pixel{116, 116, 117, 255}); },
       0,
       400,
       1,
       {100, 109, true, true}},
      // Pixels are compared four at a time; a range that is not a multiple of
      // four ends with single pixels, which must count the same.
      {"ink only in the last three columns of the range",
       [](Image& a) { a.Fill({396, 100, 3, 10}, kInk); },
       0,
       399,
       1,
       {100, 109, true, true}},
      {"48 and 49 in the last columns",
       [](Image& a) {
         a.Fill({396, 100, 1, 10}, Pixel{116, 116, 116, 255});
         a.Fill({397, 100, 2, 10}, Pixel{84, 83, 116, 255});  // darker and brighter
       },
       0,
       399,
       1,
       {100, 109, true, true}},
      {"alpha is ignored",
       [](Image& a) { a.Fill({100, 100, 50, 10}, Pixel{100, 100, 100, 0}); },
       0,
       400,
       1,
       {0, 0, false, true}},
      {"outside the columns",
       [](Image& a) { a.Fill({300, 100, 50, 10}, kInk); },
       0,
       300,
       1,
       {0, 0, false, true}},
      {"columns clamped to the image",
       [](Image& a) { a.Fill({0, 100, 400, 10}, kInk); },
       -50,
       900,
       1,
       {100, 109, true, true}},
      {"empty column range",
       [](Image& a) { a.Fill({0, 100, 400, 10}, kInk); },
       200,
       200,
       1,
       {0, 0, false, false}},
      {"column range left of the image", [](Image&) {}, -10, 0, 1, {0, 0, false, false}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image before = Canvas(400, 600), after = Canvas(400, 600);
    r.change(after);
    EXPECT_EQ(ChangedBand(before.View(), after.View(), r.x0, r.x1, r.scale), r.want);
  }
}

TEST(ChangedBandTest, ComparesOnlyWhereBothImagesLie) {
  Image before = Canvas(400, 600), after = Canvas(300, 500);
  after.Fill({100, 480, 50, 10}, kInk);
  EXPECT_EQ(ChangedBand(before.View(), after.View(), 0, 400, 1), (Band{480, 489, true, true}));
  // A client area narrower than 4 pixels leaves no columns around its middle.
  Image tiny_a = Canvas(3, 100), tiny_b = Canvas(3, 100);
  tiny_b.Fill({0, 0, 3, 100}, kInk);
  EXPECT_EQ(ChangedBand(tiny_a.View(), tiny_b.View(), 1 - 3 / 4, 1 + 3 / 4, 1),
            (Band{0, 0, false, false}));
}

// --- PasswordSearch ---

TEST(PasswordSearchTest, Table) {
  struct Row {
    const char* name;
    int a1, tried, height;
    double scale;
    std::vector<int> want;
  } rows[] = {
      {"every 10 rows, the tried one left out",
       100,
       150,
       1000,
       1,
       {110, 120, 130, 140, 160, 170, 180, 190, 200, 210, 220}},
      {"a candidate 5 rows from the tried one stays",
       100,
       145,
       1000,
       1,
       {110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220}},
      {"4 rows off is left out",
       100,
       146,
       1000,
       1,
       {110, 120, 130, 140, 160, 170, 180, 190, 200, 210, 220}},
      {"stops at the client's bottom", 100, 0, 135, 1, {110, 120, 130}},
      {"nothing below the last row", 100, 0, 110, 1, {}},
      {"scale 2", 100, 0, 1000, 2, {120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 320, 340}},
      {"at least 6 rows apart",
       100,
       0,
       1000,
       0.5,
       {106, 112, 118, 124, 130, 136, 142, 148, 154, 160}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(PasswordSearch(r.a1, r.tried, r.height, r.scale), r.want);
  }
}

// --- The sequence on a scripted client ---

// A desktop showing one OTClient login screen of 400 × 300 at (1000, 500) on
// the screen: two fields whose rows take clicks; text typed into the focused
// field shows as ink in its rows, one 5-pixel glyph per character. A click
// beside the fields leaves the focus where it was.
class ScriptedOT : public Desktop, public desktop::Pointer, public desktop::LayoutScaler {
 public:
  struct Field {
    Rect box;  // client-area pixels
    std::string text;
  };
  Field fields[2] = {{{140, 116, 120, 20}, {}}, {{140, 150, 120, 20}, {}}};
  int focus = -1;
  std::vector<std::string> log;
  std::chrono::nanoseconds slept{0};
  double scale = 1;
  Rect area{1000, 500, 400, 300};
  Window front = 0;

  Result<void> Copy() override { return Ok(); }
  Result<Window> FindWindow(const clients::Profile&) override { return Window{7}; }
  Result<void> Focus(Window w) override {
    front = w;
    return Ok();
  }
  Window Foreground() override { return front; }
  Result<void> Press(Key k) override {
    if (k == kKeyBackspace) {
      log.push_back("bs");
      if (focus >= 0 && !fields[focus].text.empty()) fields[focus].text.pop_back();
    } else {
      log.push_back(k == kKeyEnd ? "end" : k == kKeyEnter ? "enter" : "key");
    }
    return Ok();
  }
  Result<std::string> ReadClipboard() override { return std::string(); }
  Result<void> SelectAll() override { return Ok(); }
  Result<void> Sleep(const Context&, std::chrono::nanoseconds d) override {
    slept += d;
    return Ok();
  }
  std::string Title(Window) override { return "RubinOT"; }
  Result<void> TypeText(std::string_view text) override {
    log.push_back("type " + std::string(text));
    if (focus >= 0) fields[focus].text += text;
    return Ok();
  }
  Result<void> WriteClipboard(std::string_view) override { return Ok(); }
  bool ClipboardSecret() override { return false; }
  bool KeysReach(Window w) override { return Foreground() == w; }
  bool ModifiersHeld() override { return false; }
  void EndTyping() override {}
  Result<void> Click(int x, int y) override {
    log.push_back("click " + std::to_string(x - area.x) + "," + std::to_string(y - area.y));
    for (int i = 0; i < 2; ++i) {
      const Rect& b = fields[i].box;
      if (x - area.x >= b.x && x - area.x < b.x + b.width && y - area.y >= b.y &&
          y - area.y < b.y + b.height) {
        focus = i;
      }
    }
    return Ok();
  }
  Result<Rect> ClientRect(Window) override { return area; }
  double LayoutScale(Window) override { return scale; }
  double DpiScale(Window) override { return 1; }

  Image Picture() const {
    Image img = Canvas(area.width, area.height);
    for (const Field& f : fields) {
      img.Fill(f.box, Pixel{230, 230, 230, 255});
      int n = static_cast<int>(f.text.size());
      img.Fill({f.box.x + 2, f.box.y + 4, std::min(n * 5, f.box.width - 4), f.box.height - 8},
               kInk);
    }
    return img;
  }
  int Count(std::string_view what) const {
    return static_cast<int>(std::count(log.begin(), log.end(), what));
  }
};

class LookingOT final : public ScriptedOT, public desktop::Looker {
 public:
  int looks = 0;
  bool blank = false;
  Result<Image> Look(Window) override {
    ++looks;
    if (blank) return Errorf("client capture is blank");
    return Picture();
  }
};

// What each scripted desktop can do, as the code under test is handed it.
Parts Of(ScriptedOT& d) {
  return {.desktop = Borrow<Desktop>(d),
          .pointer = Borrow<desktop::Pointer>(d),
          .layout = Borrow<desktop::LayoutScaler>(d)};
}
Parts Of(LookingOT& d) {
  Parts parts = Of(static_cast<ScriptedOT&>(d));
  parts.looker = Borrow<desktop::Looker>(d);
  return parts;
}

// The substitute's waits are left at zero: the scripted desktop keeps them.
Request OTRequest() {
  Request r;
  r.profile = *clients::ForServer("rubinot");
  r.email = SecretText("bob@x");
  r.password = SecretText("pw");
  return r;
}

Guard Open(Desktop& d) {
  return [&d](const Step& s) -> Result<void> {
    if (d.Foreground() != 7) return ErrFocusLost;
    return s();
  };
}

// Rubinot's default points on 400 × 300: (200, 126) and (200, 159).
TEST(FillLoginOTClientTest, DefaultPointsVerifiedAndLearned) {
  LookingOT d;
  d.front = 7;
  Request r = OTRequest();
  std::vector<Spots> learned;
  r.learned = [&](const Spots& s) { learned.push_back(s); };
  auto res = FillLoginOTClient(Context::Background(), Of(d), Open(d), r, 7);
  ASSERT_TRUE(res.has_value()) << res.error().Message();
  EXPECT_EQ(d.fields[0].text, "bob@x");
  EXPECT_EQ(d.fields[1].text, "pw");
  EXPECT_EQ(d.looks, 4);
  EXPECT_EQ(d.slept, 4 * kLookSettle);
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(learned[0], (Spots{{200, 126}, {200, 159}, 400, 300, 1}));
  EXPECT_EQ(d.Count("type W"), 1);
  EXPECT_EQ(d.Count("enter"), 1);
  EXPECT_EQ(d.log.back(), "enter");
}

TEST(FillLoginOTClientTest, PasswordFieldFoundBySearchIsLearnedOnce) {
  LookingOT d;
  d.front = 7;
  d.fields[1].box.y = 190;  // 40 rows below where it should be
  Request r = OTRequest();
  std::vector<Spots> learned;
  r.learned = [&](const Spots& s) { learned.push_back(s); };
  auto res = FillLoginOTClient(Context::Background(), Of(d), Open(d), r, 7);
  ASSERT_TRUE(res.has_value()) << res.error().Message();
  EXPECT_EQ(d.fields[1].text, "pw");
  ASSERT_EQ(learned.size(), 1u);
  // The e-mail band ends at row 131; rows 141, 151 ... are probed.
  EXPECT_EQ(learned[0].password, (Point{200, 191}));
  EXPECT_EQ(learned[0].email, (Point{200, 126}));
  // A first probe at the expected row 159, then one per searched row: 141,
  // 151, 171, 181, 191 (161 is too near the row already tried). The missed
  // probes typed into the e-mail field, which still had the focus, and
  // erased their letter again.
  EXPECT_EQ(d.Count("type W"), 6);
  EXPECT_EQ(d.looks, 2 + 2 * 6);
  EXPECT_EQ(d.fields[0].text, "bob@x");
}

TEST(FillLoginOTClientTest, StoredSpotsThatHitAreNotReportedAgain) {
  LookingOT d;
  d.front = 7;
  d.fields[0].box.y = 40;
  d.fields[1].box.y = 80;
  Request r = OTRequest();
  // Taken on a client twice as large at scale 2: the same places here.
  r.spots = Spots{{400, 100}, {400, 180}, 800, 600, 2};
  r.profile.login_anchor = {kEdgeStart, kEdgeStart};
  int learned = 0;
  r.learned = [&](const Spots&) { ++learned; };
  auto res = FillLoginOTClient(Context::Background(), Of(d), Open(d), r, 7);
  ASSERT_TRUE(res.has_value()) << res.error().Message();
  EXPECT_EQ(d.fields[0].text, "bob@x");
  EXPECT_EQ(d.fields[1].text, "pw");
  EXPECT_EQ(learned, 0);
  EXPECT_EQ(d.log.front(), "click 200,50");
}

TEST(FillLoginOTClientTest, EmailThatChangedNothingStopsBeforeThePassword) {
  LookingOT d;
  d.front = 7;
  d.fields[0].box.y = 20;  // the click at row 126 lands on no field
  Request r = OTRequest();
  int learned = 0;
  r.learned = [&](const Spots&) { ++learned; };
  auto res = FillLoginOTClient(Context::Background(), Of(d), Open(d), r, 7);
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrFieldsNotFound));
  EXPECT_EQ(res.error().Message(), "login fields not found where the app clicked: RubinOT");
  EXPECT_EQ(d.Count("type p"), 0);
  EXPECT_EQ(d.Count("type W"), 0);
  EXPECT_EQ(d.Count("enter"), 0);
  EXPECT_EQ(learned, 0);
}

TEST(FillLoginOTClientTest, SearchThatFindsNothingStopsWithTheProbeErased) {
  LookingOT d;
  d.front = 7;
  d.fields[1].box.y = 280;  // beyond the search's reach
  Request r = OTRequest();
  auto res = FillLoginOTClient(Context::Background(), Of(d), Open(d), r, 7);
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrFieldsNotFound));
  EXPECT_EQ(d.Count("type p"), 0);
  EXPECT_EQ(d.fields[0].text, "bob@x");  // every probe letter was erased
  EXPECT_EQ(d.Count("enter"), 0);
}

TEST(FillLoginOTClientTest, WithoutLookingTheFieldsAreJustClicked) {
  for (bool blank : {false, true}) {
    SCOPED_TRACE(blank ? "black captures" : "no Look at all");
    LookingOT looking;
    looking.blank = true;
    ScriptedOT plain;
    ScriptedOT* d = blank ? &looking : &plain;
    d->front = 7;
    d->fields[1].box.y = 190;  // wrong, but nothing can tell
    Request r = OTRequest();
    int learned = 0;
    r.learned = [&](const Spots&) { ++learned; };
    auto res =
        FillLoginOTClient(Context::Background(), blank ? Of(looking) : Of(plain), Open(*d), r, 7);
    ASSERT_TRUE(res.has_value()) << res.error().Message();
    std::vector<std::string> want = {"click 200,126", "end"};
    want.insert(want.end(), kOTClientClear, "bs");
    want.insert(want.end(),
                {"type b", "type o", "type b", "type @", "type x", "click 200,159", "end"});
    want.insert(want.end(), kOTClientClear, "bs");
    want.insert(want.end(), {"type p", "type w", "enter"});
    EXPECT_EQ(d->log, want);
    EXPECT_EQ(learned, 0);
  }
}

TEST(FillLoginOTClientTest, RefusalsBeforeAnyInput) {
  struct Row {
    const char* name;
    std::function<void(LookingOT&, Request&)> set;
  } rows[] = {
      {"stored point outside the client",
       [](LookingOT&, Request& r) { r.spots = Spots{{10, 10}, {10, 900}, 400, 300, 1}; }},
      {"client area empty", [](LookingOT& d, Request&) { d.area.width = 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LookingOT d;
    d.front = 7;
    Request r = OTRequest();
    r.profile.login_anchor = {kEdgeStart, kEdgeStart};
    row.set(d, r);
    auto res = FillLoginOTClient(Context::Background(), Of(d), Open(d), r, 7);
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(Is(res.error(), ErrFieldsNotFound));
    EXPECT_NE(As<ClientError>(res.error()), nullptr);
    EXPECT_TRUE(d.log.empty());
  }
}

TEST(FillLoginOTClientTest, FocusLostStopsTheSequence) {
  LookingOT d;
  d.front = 99;
  auto res = FillLoginOTClient(Context::Background(), Of(d), Open(d), OTRequest(), 7);
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(Is(res.error(), ErrFocusLost));
  EXPECT_TRUE(d.log.empty());
}

// A desktop that offers neither clicks nor a client area.
class KeysOnly final : public Desktop {
 public:
  Result<void> Copy() override { return Ok(); }
  Result<Window> FindWindow(const clients::Profile&) override { return Window{7}; }
  Result<void> Focus(Window) override { return Ok(); }
  Window Foreground() override { return 7; }
  Result<void> Press(Key) override { return Ok(); }
  Result<std::string> ReadClipboard() override { return std::string(); }
  Result<void> SelectAll() override { return Ok(); }
  Result<void> Sleep(const Context&, std::chrono::nanoseconds) override { return Ok(); }
  std::string Title(Window) override { return "RubinOT"; }
  Result<void> TypeText(std::string_view) override { return Ok(); }
  Result<void> WriteClipboard(std::string_view) override { return Ok(); }
  bool ClipboardSecret() override { return false; }
  bool KeysReach(Window w) override { return Foreground() == w; }
  bool ModifiersHeld() override { return false; }
  void EndTyping() override {}
};

TEST(FillLoginOTClientTest, RunPicksItForOTClientsAndNeedsClicks) {
  KeysOnly keys;
  auto res =
      typer::RunLogin(Context::Background(), {.desktop = Borrow<Desktop>(keys)}, OTRequest());
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Message(), "OTClient profile needs a click-capable desktop");

  LookingOT d;
  Request r = OTRequest();
  r.profile.after_focus = 0ms;
  auto ok = typer::RunLogin(Context::Background(), Of(d), r);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(d.fields[1].text, "pw");
}

// --- Calibrate ---

class ScriptedWatcher final : public Desktop,
                              public desktop::Pointer,
                              public desktop::ClickWatcher,
                              public desktop::LayoutScaler {
 public:
  std::deque<vantor::Point> clicks;
  Rect area{1000, 500, 400, 300};
  double scale = 1;
  bool found = true;
  std::vector<std::string> steps;

  Result<void> Copy() override { return Ok(); }
  Result<Window> FindWindow(const clients::Profile&) override {
    if (!found) return ErrNoClient;
    return Window{7};
  }
  Result<void> Focus(Window) override { return ErrFocusLost; }  // ignored
  Window Foreground() override { return 7; }
  Result<void> Press(Key) override { return Ok(); }
  Result<std::string> ReadClipboard() override { return std::string(); }
  Result<void> SelectAll() override { return Ok(); }
  Result<void> Sleep(const Context&, std::chrono::nanoseconds) override { return Ok(); }
  std::string Title(Window) override { return "RubinOT"; }
  Result<void> TypeText(std::string_view) override { return Ok(); }
  Result<void> WriteClipboard(std::string_view) override { return Ok(); }
  bool ClipboardSecret() override { return false; }
  bool KeysReach(Window w) override { return Foreground() == w; }
  bool ModifiersHeld() override { return false; }
  void EndTyping() override {}
  Result<void> Click(int, int) override { return Ok(); }
  Result<Rect> ClientRect(Window) override { return area; }
  Result<vantor::Point> WaitClick(const Context& ctx, std::chrono::milliseconds) override {
    if (auto err = ctx.Err()) return *err;
    if (clicks.empty()) return ErrNoClick;
    vantor::Point c = clicks.front();
    clicks.pop_front();
    return c;
  }
  double LayoutScale(Window) override { return scale; }
  double DpiScale(Window) override { return 1; }

  Parts Of() {
    return {.desktop = Borrow<Desktop>(*this),
            .pointer = Borrow<desktop::Pointer>(*this),
            .watcher = Borrow<desktop::ClickWatcher>(*this),
            .layout = Borrow<desktop::LayoutScaler>(*this)};
  }
};

TEST(CalibrateTest, Table) {
  struct Row {
    const char* name;
    std::vector<vantor::Point> clicks;  // screen points
    double scale;
    std::optional<Spots> want;
    Error err = ErrClickOrder;
  } rows[] = {
      {"12 rows apart", {{1200, 600}, {1100, 612}}, 1, Spots{{200, 100}, {100, 112}, 400, 300, 1}},
      {"11 rows apart", {{1200, 600}, {1200, 611}}, 1, std::nullopt, ErrClickOrder},
      {"same row", {{1200, 600}, {1300, 600}}, 1, std::nullopt, ErrClickOrder},
      {"password above", {{1200, 600}, {1200, 550}}, 1, std::nullopt, ErrClickOrder},
      {"18 rows at scale 1.5",
       {{1200, 600}, {1200, 618}},
       1.5,
       Spots{{200, 100}, {200, 118}, 400, 300, 1.5}},
      {"17 rows at scale 1.5", {{1200, 600}, {1200, 617}}, 1.5, std::nullopt, ErrClickOrder},
      {"top-left corner counts",
       {{1000, 500}, {1000, 520}},
       1,
       Spots{{0, 0}, {0, 20}, 400, 300, 1}},
      {"last pixel counts",
       {{1399, 700}, {1399, 799}},
       1,
       Spots{{399, 200}, {399, 299}, 400, 300, 1}},
      {"past the right edge", {{1400, 600}, {1200, 700}}, 1, std::nullopt, ErrClickOutside},
      {"past the bottom edge", {{1200, 600}, {1200, 800}}, 1, std::nullopt, ErrClickOutside},
      {"on the title bar", {{1200, 480}, {1200, 700}}, 1, std::nullopt, ErrClickOutside},
      {"no second click", {{1200, 600}}, 1, std::nullopt, ErrNoClick},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptedWatcher d;
    d.scale = r.scale;
    for (auto p : r.clicks) d.clicks.push_back(p);
    auto got = Calibrate(Context::Background(), d.Of(), *clients::ForServer("rubinot"), 45s,
                         [&](const std::string& f) { d.steps.push_back(f); });
    if (r.want) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, *r.want);
      EXPECT_EQ(d.steps, (std::vector<std::string>{"email", "password"}));
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(Is(got.error(), r.err)) << got.error().Message();
    // Only the click wait's own error goes unwrapped.
    EXPECT_EQ(As<ClientError>(got.error()) != nullptr, !Is(r.err, ErrNoClick));
  }
}

TEST(CalibrateTest, EmptyClientAreaAndMissingClient) {
  ScriptedWatcher d;
  d.area.width = 0;
  d.clicks.push_back(vantor::Point{1000, 500});
  auto got = Calibrate(Context::Background(), d.Of(), *clients::ForServer("rubinot"), 45s, nullptr);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), ErrClickOutside));

  ScriptedWatcher none;
  none.found = false;
  got = Calibrate(Context::Background(), none.Of(), *clients::ForServer("deusot"), 45s,
                  [&](const std::string& f) { none.steps.push_back(f); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "client window not found: DeusOT");
  EXPECT_TRUE(none.steps.empty());

  KeysOnly keys;
  got = Calibrate(Context::Background(), {.desktop = Borrow<Desktop>(keys)},
                  *clients::ForServer("deusot"), 45s, nullptr);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "calibration needs a click-watching desktop");
}

TEST(CalibrateTest, CancelledWhileWaitingForThePassword) {
  ScriptedWatcher d;
  d.clicks.push_back(vantor::Point{1200, 600});
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto got = Calibrate(ctx, d.Of(), *clients::ForServer("rubinot"), 45s, [&](const std::string& f) {
    d.steps.push_back(f);
    if (f == "password") cancel();
  });
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(Is(got.error(), ErrCanceled));
  EXPECT_EQ(d.steps, (std::vector<std::string>{"email", "password"}));
}

}  // namespace
}  // namespace vantor::typer
