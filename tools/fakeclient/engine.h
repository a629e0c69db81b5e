// The substitute game client's behaviour, apart from any window system: the
// login screen of the official ("qt") and of the OTClient-based ("otclient")
// clients, the authenticator code prompt, the character list and the game,
// and the JSON record of everything received that the tests read. A front end
// per window system (X11, Win32) turns its events into the calls below and
// draws the shapes it is given.
#ifndef VANTOR_TOOLS_FAKECLIENT_ENGINE_H_
#define VANTOR_TOOLS_FAKECLIENT_ENGINE_H_

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyser/party.h"
#include "analyser/reading.h"
#include "base/image.h"
#include "base/json.h"

namespace vantor::fakeclient {

enum class Screen { kLogin, kCode, kCharacters, kGame };

struct Options {
  std::string record;
  std::string engine = "qt";  // or "otclient"
  std::string title = "Tibia";
  std::vector<std::string> characters = {"Knight Bob", "Sorcerer Ann", "Paladin Cid"};
  bool code = false;
  // The code prompt in a top-level window of its own (same title, same
  // process), as some toolkits show a dialog.
  bool code_window = false;
  // Straight into the game after the login, with no prompt and no list.
  bool straight_in = false;
  bool password_first = false;
  std::string email;
  // A client that takes no key at all (stuck, or its input going elsewhere):
  // every key is counted as "dropped" and does nothing.
  bool drop_keys = false;
  bool in_game = false;
  // Tells the system it draws for the screen's DPI itself (Windows): the
  // system then stretches nothing, and its window answers the screen's DPI.
  bool dpi_aware = false;
  int width = 800;
  int height = 600;
  double scale = 1;
  double field_x = 0.35;  // left edge of the field column, as a fraction of the width
  double field_y = 0.40;  // top of the e-mail field, as a fraction of the height
  int gap = 44;           // from the e-mail field's top to the password's, before scaling
  // Per axis, the edge the login fields keep their (scaled) distance to when
  // the window is not the design size of 800 x 600 at scale 1, as a real
  // client keeps its login box centred or at a side: "start", "middle" or
  // "end". Empty: the fields stay at `field_x`, `field_y` of any size.
  std::string anchor_x, anchor_y;
  // Draws everything black, as a client whose picture a capture cannot see.
  bool black = false;
  // Where the front end writes the pixels it drew after every paint (tests
  // compare captures with them); empty: nowhere.
  std::string dump;
  // In game, a solo Hunt Analyser panel at the top right that moves one
  // minute along a demo hunt (PanelReading) every `panel_minute` of real
  // time; Ctrl+C copies its text as the game's "Copy to clipboard" does.
  bool panel = false;
  int panel_scale = 1;
  std::chrono::milliseconds panel_minute{60000};
  // The panel is the party analyser instead, of this many members at the
  // start of each round (the first the character in game), and one more
  // joins at each minute of `party_joins` (PartyPanelReading); its copy is
  // the party analyser's. The panel is drawn tall enough for them all.
  size_t party = 0;
  std::vector<int64_t> party_joins;
};

// Writes what a front end drew (`rgba`: rows from the top, 4 bytes a pixel)
// to `path` as "VFC1", width and height (32-bit little-endian), then the
// pixels; whole and renamed into place, so a reader never sees half of it.
void WriteDrawn(const std::string& path, int width, int height, const std::string& rgba);

// Parses the command line (argv[0] excluded) into `o`; on a bad option prints
// why and returns false.
bool ParseOptions(int argc, char** argv, Options& o);

// What the front end's key event stands for.
struct KeyInput {
  enum Kind {
    kTab,
    kShiftTab,
    kEnter,
    kUp,
    kDown,
    kEnd,
    kBackspace,
    kSelectAll,  // Ctrl+A
    kCopy,       // Ctrl+C
    kChar,       // a character, in `rune`
    kOther,      // any other key (modifiers are not passed at all)
  };
  Kind kind = kOther;
  uint32_t rune = 0;
  int64_t code = 0;  // the window system's key code, recorded for keys in game
};

// One thing to draw, in order, over the background colour.
struct Shape {
  enum Kind { kRect, kText, kImage };
  Kind kind = kRect;
  int x = 0, y = 0, w = 0, h = 0;      // text: x and the baseline y
  uint32_t rgb = 0;                    // 0xRRGGBB
  std::string text;                    // UTF-8
  std::shared_ptr<const Image> image;  // kImage: its pixels, top-left at x, y
};

// The analyser panel's reading at minute `minute` of its demo hunt: every
// value grows steadily for 12 minutes, stays through 4 idle minutes while the
// session goes on, then the analyser is reset and the hunt starts over. The
// hourly rates follow the session; balance = loot - supplies.
analyser::Reading PanelReading(int64_t minute);
// The party analyser's reading at minute `minute` of the same demo round: the
// party's first members from the start, `player` first and leading, each
// joiner from its minute of the round on, every member gaining at a pace of
// its own (some losing) while the round hunts; balance = loot - supplies and
// the party's figures are the members' sums.
analyser::PartyReading PartyPanelReading(int64_t minute, size_t members,
                                         const std::vector<int64_t>& joins,
                                         const std::string& player);

inline constexpr uint32_t kBackground = 0x283848;

// What the engine asks of its front end.
class Host {
 public:
  virtual ~Host() = default;
  // Ctrl+C in the e-mail field with its text selected: the clipboard now
  // holds `text`.
  virtual void Copied(const std::string& text) = 0;
  virtual void Titled(const std::string& title) = 0;
  // Opens (and takes the keyboard to) or closes the code prompt's own
  // window; its keys come back through Key with `from_dialog`.
  virtual void Dialog(bool open) = 0;
};

class Engine {
 public:
  Engine(Options o, Host& host, int64_t pid);

  // The first title and record; call once the window exists.
  void Start();
  void Key(const KeyInput& k, bool from_dialog = false);
  // A left click at a client-area point, in a window `width` by `height`.
  void Click(int x, int y, int width, int height);
  void Focus(bool in);
  // The shapes of the current screen in a client area of that size.
  std::vector<Shape> Draw(int width, int height) const;
  // How long until the drawing changes by itself (the panel's next minute);
  // nothing when it never does.
  std::optional<std::chrono::milliseconds> UntilChange() const;
  // The front end's timer: true when the drawing changed since the last call
  // (the front end then paints again).
  bool Tick();

  const Options& CurrentOptions() const { return opt_; }
  // The colour under the shapes.
  uint32_t Background() const { return opt_.black ? 0 : kBackground; }
  bool InGame() const { return screen_ == Screen::kGame; }
  int Scaled(double v) const { return static_cast<int>(std::lround(v * opt_.scale)); }

 private:
  struct Field {
    std::string text;
    bool selected = false;
  };
  struct Layout {
    int x, y, w, h, gap;
  };
  Layout Fields(int width, int height) const;
  void Record();
  void Event(Json ev);
  void TypeInto(Field& f, uint32_t cp);
  void Backspace(Field& f);
  void Submit();
  void EnterGame(int character);
  void LoginKey(const KeyInput& k);
  bool Ot() const { return opt_.engine == "otclient"; }

  int64_t PanelMinutes() const;
  // What the panel shows, at the minute of the last Tick: its picture (of
  // its whole size), its reading as JSON, its copy text and its session.
  Image PanelPicture() const;
  Json PanelJson() const;
  std::string PanelCopy() const;
  int64_t PanelSession() const;
  analyser::PartyReading Party() const;
  std::string Character() const;

  Options opt_;
  Host& host_;
  int64_t pid_;
  Screen screen_ = Screen::kLogin;
  Field fields_[2];
  int focus_ = 0;  // 0 e-mail, 1 password
  Field code_;
  int selected_ = 0;
  bool has_focus_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point game_start_ = start_;  // when the game screen came
  int64_t panel_shown_ = 0;  // the panel's minute as drawn and recorded
  int character_index_ = 0;  // the character in game
  Json submitted_ = nullptr, code_sent_ = nullptr, character_ = nullptr;
  Json events_ = Json::array();
};

}  // namespace vantor::fakeclient

#endif  // VANTOR_TOOLS_FAKECLIENT_ENGINE_H_
