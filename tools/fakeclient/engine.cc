#include "engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/utf.h"
#include "tools/panelgen/panelgen.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantor::fakeclient {
namespace {

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) out.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// Replaces `to` with `from` in one step, so a reader never sees half a file.
// Windows' rename refuses an existing target.
bool Replace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    bool missing = false;
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        missing = true;
        return "";
      }
      return argv[++i];
    };
    if (a == "--record")
      o.record = value();
    else if (a == "--engine")
      o.engine = value();
    else if (a == "--title")
      o.title = value();
    else if (a == "--characters")
      o.characters = SplitList(value());
    else if (a == "--code")
      o.code = true;
    else if (a == "--code-window")
      o.code = o.code_window = true;
    else if (a == "--straight-in")
      o.straight_in = true;
    else if (a == "--focus")
      o.password_first = value() == "password";
    else if (a == "--email")
      o.email = value();
    else if (a == "--drop-keys")
      o.drop_keys = true;
    else if (a == "--dpi-aware")
      o.dpi_aware = true;
    else if (a == "--in-game")
      o.in_game = true;
    else if (a == "--width")
      o.width = std::atoi(value().c_str());
    else if (a == "--height")
      o.height = std::atoi(value().c_str());
    else if (a == "--scale")
      o.scale = std::atof(value().c_str());
    else if (a == "--gap")
      o.gap = std::atoi(value().c_str());
    else if (a == "--anchor") {
      std::vector<std::string> v = SplitList(value());
      if (!missing) {
        auto edge = [](const std::string& e) {
          return e == "start" || e == "middle" || e == "end";
        };
        if (v.size() != 2 || !edge(v[0]) || !edge(v[1])) {
          std::fprintf(stderr, "fakeclient: --anchor wants X,Y of start, middle or end\n");
          return false;
        }
        o.anchor_x = v[0];
        o.anchor_y = v[1];
      }
    } else if (a == "--black")
      o.black = true;
    else if (a == "--dump")
      o.dump = value();
    else if (a == "--panel")
      o.panel = true;
    else if (a == "--panel-scale")
      o.panel_scale = std::atoi(value().c_str());
    else if (a == "--panel-minute")
      o.panel_minute = std::chrono::milliseconds(std::atoll(value().c_str()));
    else if (a == "--party") {
      int n = std::atoi(value().c_str());
      if (!missing && n <= 0) {
        std::fprintf(stderr, "fakeclient: --party wants a number of members\n");
        return false;
      }
      o.panel = true;
      o.party = static_cast<size_t>(std::max(n, 0));
    } else if (a == "--party-join") {
      for (const std::string& m : SplitList(value()))
        o.party_joins.push_back(std::atoll(m.c_str()));
    } else if (a == "--layout") {
      std::string v = value();
      if (!missing && std::sscanf(v.c_str(), "%lf,%lf", &o.field_x, &o.field_y) != 2) {
        std::fprintf(stderr, "fakeclient: --layout wants X,Y fractions\n");
        return false;
      }
    } else {
      std::fprintf(stderr, "fakeclient: unknown option %s\n", a.c_str());
      return false;
    }
    if (missing) {
      std::fprintf(stderr, "fakeclient: %s needs a value\n", a.c_str());
      return false;
    }
  }
  if (o.width <= 0 || o.height <= 0 || o.scale <= 0 || o.gap <= 0 || o.characters.empty() ||
      o.panel_scale <= 0 || o.panel_minute.count() <= 0) {
    std::fprintf(stderr, "fakeclient: sizes, scales, times and characters must be positive\n");
    return false;
  }
  if (!o.party_joins.empty() && o.party == 0) {
    std::fprintf(stderr, "fakeclient: --party-join needs --party\n");
    return false;
  }
  if (o.engine != "qt" && o.engine != "otclient") {
    std::fprintf(stderr, "fakeclient: --engine is qt or otclient\n");
    return false;
  }
  return true;
}

analyser::Reading PanelReading(int64_t minute) {
  // A demo hunt of kHunting minutes, then an idle stretch (the session goes
  // on, the gains stay), then the player resets the analyser and it starts
  // over.
  constexpr int64_t kHunting = 12, kIdle = 4;
  int64_t session = minute % (kHunting + kIdle), minutes = std::min(session, kHunting);
  panelgen::Totals t;
  t.raw_xp = 2'417 * minutes;
  t.loot = 1'873 * minutes;
  t.supplies = 712 * minutes;
  t.damage = 9'305 * minutes;
  t.healing = 2'164 * minutes;
  return panelgen::ReadingOf(session * 60, t);
}

analyser::PartyReading PartyPanelReading(int64_t minute, size_t members,
                                         const std::vector<int64_t>& joins,
                                         const std::string& player) {
  // Each member's gains a minute: loot, supplies, damage, healing. The
  // third loses, as a healer buying potions does.
  struct Pace {
    int64_t loot, supplies, damage, healing;
  };
  static constexpr Pace kPaces[] = {
      {1'873, 712, 9'305, 2'164},   {2'410, 1'905, 7'120, 610}, {960, 1'320, 2'050, 8'400},
      {3'150, 640, 11'200, 300},    {1'500, 880, 5'600, 1'250}, {2'200, 1'100, 6'900, 900},
      {1'700, 1'500, 4'300, 3'800}, {2'600, 700, 8'800, 450},
  };
  constexpr int64_t kHunting = 12, kIdle = 4;
  int64_t session = minute % (kHunting + kIdle);
  std::vector<int64_t> since(members, 0);  // the minute each member came
  for (int64_t at : joins) {
    if (at <= session) since.push_back(at);
  }
  std::vector<analyser::PartyMember> list;
  for (size_t i = 0; i < since.size(); ++i) {
    int64_t minutes = std::max<int64_t>(std::min(session, kHunting) - since[i], 0);
    const Pace& p = kPaces[i % std::size(kPaces)];
    analyser::PartyMember m{i == 0 ? player : panelgen::MemberName(i), i == 0};
    m.loot = p.loot * minutes;
    m.supplies = p.supplies * minutes;
    m.damage = p.damage * minutes;
    m.healing = p.healing * minutes;
    list.push_back(std::move(m));
  }
  return panelgen::PartyOf(session * 60, std::move(list));
}

Engine::Engine(Options o, Host& host, int64_t pid) : opt_(std::move(o)), host_(host), pid_(pid) {
  if (!opt_.email.empty()) fields_[0].text = opt_.email;
  focus_ = opt_.password_first ? 1 : 0;
  if (opt_.in_game) screen_ = Screen::kGame;
}

void Engine::Start() {
  host_.Titled(opt_.in_game ? opt_.title + " - " + opt_.characters.front() : opt_.title);
  Record();
}

void WriteDrawn(const std::string& path, int width, int height, const std::string& rgba) {
  if (path.empty()) return;
  std::string out = "VFC1";
  int32_t size[2] = {width, height};
  out.append(reinterpret_cast<const char*>(size), sizeof size);
  out += rgba;
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc | std::ios::binary);
    f << out;
  }
  Replace(tmp, path);
}

void Engine::Record() {
  if (opt_.record.empty()) return;
  Json out = Json::object();
  out["pid"] = pid_;
  out["engine"] = opt_.engine;
  out["screen"] = screen_ == Screen::kLogin        ? "login"
                  : screen_ == Screen::kCode       ? "code"
                  : screen_ == Screen::kCharacters ? "characters"
                                                   : "game";
  out["email"] = fields_[0].text;
  out["password"] = fields_[1].text;
  out["submitted"] = submitted_;
  out["code"] = code_sent_;
  out["character"] = character_;
  out["events"] = events_;
  if (opt_.panel && screen_ == Screen::kGame) {
    out["panel"] = PanelJson();
    // Its size as drawn, at the top right, Scaled(8) in from the edges: where
    // a test marks it.
    Image picture = PanelPicture();
    out["panel_size"] = {picture.Width(), picture.Height()};
    out["panel_margin"] = Scaled(8);
  }
  std::string tmp = opt_.record + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc | std::ios::binary);
    f << WriteJson(out);
  }
  Replace(tmp, opt_.record);
}

void Engine::Event(Json ev) {
  ev["t_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start_)
                   .count();
  events_.push_back(std::move(ev));
  Record();
}

void Engine::TypeInto(Field& f, uint32_t cp) {
  if (f.selected) f.text.clear();
  f.selected = false;
  AppendUtf8(f.text, cp);
}

void Engine::Backspace(Field& f) {
  if (f.selected)
    f.text.clear();
  else if (!f.text.empty())
    f.text.resize(f.text.size() - DecodeLastRune(f.text).second);
  f.selected = false;
}

void Engine::Submit() {
  submitted_ = Json::object();
  submitted_["email"] = fields_[0].text;
  submitted_["password"] = fields_[1].text;
  Event({{"ev", "submit"}});
  selected_ = 0;
  if (opt_.straight_in) {
    // No prompt, no list: the account's one character enters the game.
    EnterGame(0);
    return;
  }
  screen_ = opt_.code ? Screen::kCode : Screen::kCharacters;
  if (screen_ == Screen::kCode && opt_.code_window) {
    Event({{"ev", "code_window"}, {"open", true}});
    host_.Dialog(true);
  }
}

void Engine::EnterGame(int character) {
  character_ = opt_.characters[character];
  character_index_ = character;
  screen_ = Screen::kGame;
  game_start_ = std::chrono::steady_clock::now();
  panel_shown_ = 0;
  Event({{"ev", "enter_game"}});
  host_.Titled(opt_.title + " - " + opt_.characters[character]);
}

void Engine::LoginKey(const KeyInput& k) {
  Field& f = fields_[focus_];
  switch (k.kind) {
    case KeyInput::kShiftTab:
      focus_ = 0;
      fields_[1].selected = false;
      Event({{"ev", "field"}, {"field", "email"}});
      break;
    case KeyInput::kTab:
      focus_ = 1;
      fields_[0].selected = false;
      Event({{"ev", "field"}, {"field", "password"}});
      break;
    case KeyInput::kSelectAll:
      f.selected = !f.text.empty();
      Event({{"ev", "select_all"}});
      break;
    case KeyInput::kCopy:
      // The password field never gives its text away.
      if (focus_ == 0 && f.selected) host_.Copied(f.text);
      Event({{"ev", "copy"}});
      break;
    case KeyInput::kEnter:
      Submit();
      break;
    case KeyInput::kBackspace:
      Backspace(f);
      Event({{"ev", "backspace"}});
      break;
    case KeyInput::kEnd:
      // The caret goes to the end of the text, where typing already lands.
      if (Ot()) {
        f.selected = false;
        Event({{"ev", "end"}});
      }
      break;
    case KeyInput::kChar:
      TypeInto(f, k.rune);
      Event({{"ev", "char"}, {"field", focus_ == 0 ? "email" : "password"}});
      break;
    default:
      break;
  }
}

void Engine::Key(const KeyInput& k, bool from_dialog) {
  // The code prompt's own window is modal: while it is open, keys count only
  // there, and it takes nothing once it has closed.
  bool dialog_open = opt_.code_window && screen_ == Screen::kCode;
  if (dialog_open != from_dialog) {
    Event({{"ev", "key_elsewhere"}, {"dialog", from_dialog}});
    return;
  }
  if (opt_.drop_keys && screen_ != Screen::kGame) {
    Event({{"ev", "dropped"}});
    return;
  }
  if (screen_ == Screen::kGame) {
    if (k.kind == KeyInput::kCopy && opt_.panel) {
      host_.Copied(PanelCopy());
      Event({{"ev", "copy_panel"}, {"minutes", PanelSession() / 60}});
      return;
    }
    Event({{"ev", "key_in_game"}, {"keysym", k.code}});
    return;
  }
  if (screen_ == Screen::kLogin) {
    LoginKey(k);
  } else if (screen_ == Screen::kCode) {
    if (k.kind == KeyInput::kEnter) {
      code_sent_ = code_.text;
      Event({{"ev", "code"}});
      screen_ = Screen::kCharacters;
      if (opt_.code_window) {
        Event({{"ev", "code_window"}, {"open", false}});
        host_.Dialog(false);
      }
    } else if (k.kind == KeyInput::kChar) {
      TypeInto(code_, k.rune);
      Event({{"ev", "char"}, {"field", "code"}});
    }
  } else if (screen_ == Screen::kCharacters) {
    int n = static_cast<int>(opt_.characters.size());
    if (k.kind == KeyInput::kUp) {
      if (selected_ > 0) --selected_;
      Event({{"ev", "up"}});
    } else if (k.kind == KeyInput::kDown) {
      if (selected_ < n - 1) ++selected_;
      Event({{"ev", "down"}});
    } else if (k.kind == KeyInput::kEnter && n > 0) {
      EnterGame(selected_);
    }
  }
  Record();
}

Engine::Layout Engine::Fields(int width, int height) const {
  if (opt_.anchor_x.empty()) {
    return {static_cast<int>(width * opt_.field_x), static_cast<int>(height * opt_.field_y),
            Scaled(240), Scaled(24), Scaled(opt_.gap)};
  }
  // The design's distance to the anchored edge, scaled, from the same edge now.
  auto axis = [&](const std::string& edge, int now, double design, double fraction) {
    double at = fraction * design;
    if (edge == "middle") return now / 2 + Scaled(at - design / 2);
    if (edge == "end") return now + Scaled(at - design);
    return Scaled(at);
  };
  return {axis(opt_.anchor_x, width, 800, opt_.field_x),
          axis(opt_.anchor_y, height, 600, opt_.field_y), Scaled(240), Scaled(24),
          Scaled(opt_.gap)};
}

void Engine::Click(int x, int y, int width, int height) {
  // In game every click is recorded, so a test can tell that a click meant
  // for the game reached it (and not a window above it).
  if (screen_ == Screen::kGame) {
    Event({{"ev", "click"}, {"x", x}, {"y", y}});
    return;
  }
  // At the login only the OTClient's takes clicks: a click on a field's box
  // focuses it.
  if (!Ot() || screen_ != Screen::kLogin) return;
  Layout l = Fields(width, height);
  for (int i = 0; i < 2; ++i) {
    int fy = l.y + i * l.gap;
    if (x >= l.x && x < l.x + l.w && y >= fy && y < fy + l.h) {
      focus_ = i;
      fields_[1 - i].selected = false;
      Event({{"ev", "field"}, {"field", i == 0 ? "email" : "password"}, {"by", "click"}});
      return;
    }
  }
}

void Engine::Focus(bool in) {
  if (in == has_focus_) return;
  has_focus_ = in;
  Event({{"ev", in ? "focus_in" : "focus_out"}});
}

std::vector<Shape> Engine::Draw(int width, int height) const {
  std::vector<Shape> out;
  auto rect = [&](int x, int y, int w, int h, uint32_t rgb) {
    out.push_back({Shape::kRect, x, y, w, h, rgb, {}});
  };
  auto text = [&](int x, int y, uint32_t rgb, std::string s) {
    out.push_back({Shape::kText, x, y, 0, 0, rgb, std::move(s)});
  };
  Layout l = Fields(width, height);
  int x = l.x, y = l.y, w = l.w, h = l.h;
  constexpr uint32_t kLabel = 0xe8e0c8;
  if (screen_ == Screen::kLogin) {
    for (int i = 0; i < 2; ++i) {
      int fy = y + i * l.gap;
      text(x, fy - Scaled(4), kLabel, i == 0 ? "E-mail" : "Password");
      rect(x, fy, w, h, i == focus_ ? 0xffffff : 0xc0c0c0);
      std::string shown =
          i == 0 ? fields_[i].text : std::string(SplitCharacters(fields_[i].text).size(), '*');
      text(x + Scaled(4), fy + h - Scaled(7), fields_[i].selected ? 0x2040c0 : 0x101010, shown);
    }
  } else if (screen_ == Screen::kCode) {
    text(x, y - Scaled(4), kLabel, "Authenticator code");
    rect(x, y, w, h, 0xffffff);
    text(x + Scaled(4), y + h - Scaled(7), 0x101010, code_.text);
  } else if (screen_ == Screen::kCharacters) {
    text(x, y - Scaled(4), kLabel, "Select character");
    for (size_t i = 0; i < opt_.characters.size(); ++i) {
      int ry = y + static_cast<int>(i) * h;
      rect(x, ry, w, h, static_cast<int>(i) == selected_ ? 0x806020 : 0x403020);
      text(x + Scaled(4), ry + h - Scaled(7), 0xffffff, opt_.characters[i]);
    }
  } else {
    text(x, y, kLabel, "In game");
    if (opt_.panel) {
      auto picture = std::make_shared<const Image>(PanelPicture());
      int margin = Scaled(8);
      Shape s{Shape::kImage,
              width - picture->Width() - margin,
              margin,
              picture->Width(),
              picture->Height(),
              0,
              {},
              picture};
      out.push_back(std::move(s));
    }
  }
  if (opt_.black) {
    std::erase_if(out, [](const Shape& s) { return s.kind == Shape::kImage; });
    for (Shape& s : out) s.rgb = 0;
  }
  return out;
}

std::string Engine::Character() const { return opt_.characters[character_index_]; }

analyser::PartyReading Engine::Party() const {
  return PartyPanelReading(panel_shown_, opt_.party, opt_.party_joins, Character());
}

Image Engine::PanelPicture() const {
  panelgen::Panel look;
  look.scale = opt_.panel_scale;
  if (opt_.party == 0) return panelgen::DrawSolo(PanelReading(panel_shown_), look).picture;
  // Tall enough for every member the round will have: the panel's place
  // stays as it was marked.
  analyser::PartyReading most = PartyPanelReading(15, opt_.party, opt_.party_joins, Character());
  look.room = panelgen::PartyLines(most).size();
  return panelgen::DrawParty(Party(), look).picture;
}

Json Engine::PanelJson() const {
  return opt_.party == 0 ? analyser::ToJson(PanelReading(panel_shown_)) : analyser::ToJson(Party());
}

std::string Engine::PanelCopy() const {
  return opt_.party == 0 ? panelgen::SoloCopy(PanelReading(panel_shown_))
                         : panelgen::PartyCopy(Party());
}

int64_t Engine::PanelSession() const {
  return opt_.party == 0 ? PanelReading(panel_shown_).session_seconds : Party().session_seconds;
}

int64_t Engine::PanelMinutes() const {
  auto since = std::chrono::steady_clock::now() - game_start_;
  return since / opt_.panel_minute;
}

std::optional<std::chrono::milliseconds> Engine::UntilChange() const {
  if (!opt_.panel || screen_ != Screen::kGame) return std::nullopt;
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - game_start_);
  return opt_.panel_minute - since % opt_.panel_minute;
}

bool Engine::Tick() {
  if (!opt_.panel || screen_ != Screen::kGame) return false;
  int64_t m = PanelMinutes();
  if (m == panel_shown_) return false;
  panel_shown_ = m;
  Record();
  return true;
}

}  // namespace vantor::fakeclient
