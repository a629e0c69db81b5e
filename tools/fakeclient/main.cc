// A stand-in for a game client on X11, so the login can be built and tested
// without the real clients. It shows a login screen with an e-mail and a
// password field, an optional authenticator code prompt and a character list,
// and behaves on the keyboard as the official client does. Everything it
// receives is written to a JSON record (rewritten after every event) that the
// tests read.
//
//   fakeclient --record FILE [--title Tibia] [--characters "A,B"] [--code]
//              [--focus email|password] [--email TEXT] [--in-game]
//              [--width W] [--height H] [--scale S] [--layout X,Y]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/utf.h"

namespace {

using vantor::Json;

enum class Screen { kLogin, kCode, kCharacters, kGame };

struct Options {
  std::string record;
  std::string title = "Tibia";
  std::vector<std::string> characters = {"Knight Bob", "Sorcerer Ann", "Paladin Cid"};
  bool code = false;
  bool password_first = false;
  std::string email;
  bool in_game = false;
  int width = 800;
  int height = 600;
  double scale = 1;
  double field_x = 0.35;  // left edge of the field column, as a fraction of the width
  double field_y = 0.40;  // top of the e-mail field, as a fraction of the height
};

struct Field {
  std::string text;
  bool selected = false;
};

class Client {
 public:
  explicit Client(Options o) : opt_(std::move(o)) {}
  int Main();

 private:
  void Record();
  void Event(Json ev) {
    ev["t_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start_)
                     .count();
    events_.push_back(std::move(ev));
    Record();
  }
  void SetTitle(const std::string& title);
  void Key(XKeyEvent& e);
  void TypeInto(std::string& target, bool& selected, uint32_t cp);
  void Submit();
  void Paint();
  void Serve(const XSelectionRequestEvent& r);
  int S(double v) const { return static_cast<int>(v * opt_.scale + 0.5); }

  Options opt_;
  Display* dpy_ = nullptr;
  ::Window win_ = 0;
  GC gc_{};
  XFontStruct* font_ = nullptr;
  Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
  std::string copied_;  // what we serve on the CLIPBOARD while we own it

  Screen screen_ = Screen::kLogin;
  Field fields_[2];
  int focus_ = 0;  // 0 e-mail, 1 password
  Field code_;
  int selected_ = 0;
  bool has_focus_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Json submitted_ = nullptr, code_sent_ = nullptr, character_ = nullptr;
  Json events_ = Json::array();
};

void Client::Record() {
  if (opt_.record.empty()) return;
  Json out = Json::object();
  out["pid"] = static_cast<int64_t>(getpid());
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
  // Written whole and renamed, so a reader never sees half a record.
  std::string tmp = opt_.record + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << vantor::WriteJson(out);
  }
  std::rename(tmp.c_str(), opt_.record.c_str());
}

void Client::SetTitle(const std::string& title) {
  XStoreName(dpy_, win_, title.c_str());
  XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_NAME", False), utf8_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
}

void Client::TypeInto(std::string& target, bool& selected, uint32_t cp) {
  if (selected) target.clear();
  selected = false;
  vantor::AppendUtf8(target, cp);
}

void Client::Submit() {
  submitted_ = Json::object();
  submitted_["email"] = fields_[0].text;
  submitted_["password"] = fields_[1].text;
  Event({{"ev", "submit"}});
  screen_ = opt_.code ? Screen::kCode : Screen::kCharacters;
  selected_ = 0;
}

// The text a key event carries: the keysyms of Unicode characters
// (0x01000000 + code point) and of Latin-1.
uint32_t KeysymRune(KeySym ks) {
  if ((ks & 0xff000000) == 0x01000000) return static_cast<uint32_t>(ks & 0x00ffffff);
  if ((ks >= 0x20 && ks <= 0x7e) || (ks >= 0xa0 && ks <= 0xff)) return static_cast<uint32_t>(ks);
  return 0;
}

void Client::Key(XKeyEvent& e) {
  char buf[32];
  KeySym ks = NoSymbol;
  XLookupString(&e, buf, sizeof buf, &ks, nullptr);
  bool ctrl = e.state & ControlMask;
  bool shift = e.state & ShiftMask;
  if (ks == XK_Control_L || ks == XK_Control_R || ks == XK_Shift_L || ks == XK_Shift_R) return;
  if (screen_ == Screen::kGame) {
    Event({{"ev", "key_in_game"}, {"keysym", static_cast<int64_t>(ks)}});
    return;
  }
  if (screen_ == Screen::kLogin) {
    Field& f = fields_[focus_];
    if ((ks == XK_Tab && shift) || ks == XK_ISO_Left_Tab) {
      focus_ = 0;
      fields_[1].selected = false;
      Event({{"ev", "field"}, {"field", "email"}});
    } else if (ks == XK_Tab) {
      focus_ = 1;
      fields_[0].selected = false;
      Event({{"ev", "field"}, {"field", "password"}});
    } else if (ctrl && (ks == XK_a || ks == XK_A)) {
      f.selected = !f.text.empty();
      Event({{"ev", "select_all"}});
    } else if (ctrl && (ks == XK_c || ks == XK_C)) {
      // The password field never gives its text away.
      if (focus_ == 0 && f.selected) {
        copied_ = f.text;
        XSetSelectionOwner(dpy_, clipboard_, win_, e.time);
      }
      Event({{"ev", "copy"}});
    } else if (ks == XK_Return || ks == XK_KP_Enter) {
      Submit();
    } else if (ks == XK_BackSpace) {
      if (f.selected)
        f.text.clear();
      else if (!f.text.empty())
        f.text.resize(f.text.size() - vantor::DecodeLastRune(f.text).second);
      f.selected = false;
      Event({{"ev", "backspace"}});
    } else if (uint32_t cp = KeysymRune(ks); cp != 0 && !ctrl) {
      TypeInto(f.text, f.selected, cp);
      Event({{"ev", "char"}, {"field", focus_ == 0 ? "email" : "password"}});
    }
  } else if (screen_ == Screen::kCode) {
    if (ks == XK_Return || ks == XK_KP_Enter) {
      code_sent_ = code_.text;
      Event({{"ev", "code"}});
      screen_ = Screen::kCharacters;
    } else if (uint32_t cp = KeysymRune(ks); cp != 0 && !ctrl) {
      TypeInto(code_.text, code_.selected, cp);
      Event({{"ev", "char"}, {"field", "code"}});
    }
  } else if (screen_ == Screen::kCharacters) {
    int n = static_cast<int>(opt_.characters.size());
    if (ks == XK_Up) {
      if (selected_ > 0) --selected_;
      Event({{"ev", "up"}});
    } else if (ks == XK_Down) {
      if (selected_ < n - 1) ++selected_;
      Event({{"ev", "down"}});
    } else if ((ks == XK_Return || ks == XK_KP_Enter) && n > 0) {
      character_ = opt_.characters[selected_];
      Event({{"ev", "enter_game"}});
      screen_ = Screen::kGame;
      SetTitle(opt_.title + " - " + opt_.characters[selected_]);
    }
  }
  Record();
  Paint();
}

void Client::Serve(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = r.display;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  Atom prop = r.property == None ? r.target : r.property;
  if (r.selection == clipboard_ && r.target == targets_) {
    Atom list[] = {targets_, utf8_};
    XChangeProperty(dpy_, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), 2);
    reply.property = prop;
  } else if (r.selection == clipboard_ && r.target == utf8_) {
    XChangeProperty(dpy_, r.requestor, prop, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(copied_.data()),
                    static_cast<int>(copied_.size()));
    reply.property = prop;
  }
  XSendEvent(dpy_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy_);
}

void Client::Paint() {
  XClearWindow(dpy_, win_);
  auto text = [&](int x, int y, const std::string& s) {
    XDrawString(dpy_, win_, gc_, x, y, s.data(), static_cast<int>(s.size()));
  };
  XWindowAttributes a;
  XGetWindowAttributes(dpy_, win_, &a);
  int x = static_cast<int>(a.width * opt_.field_x);
  int y = static_cast<int>(a.height * opt_.field_y);
  int w = S(240), h = S(24), gap = S(44);
  XSetForeground(dpy_, gc_, 0xe8e0c8);
  if (screen_ == Screen::kLogin) {
    for (int i = 0; i < 2; ++i) {
      int fy = y + i * gap;
      XSetForeground(dpy_, gc_, 0xe8e0c8);
      text(x, fy - S(4), i == 0 ? "E-mail" : "Password");
      XSetForeground(dpy_, gc_, i == focus_ ? 0xffffff : 0xc0c0c0);
      XFillRectangle(dpy_, win_, gc_, x, fy, w, h);
      XSetForeground(dpy_, gc_, fields_[i].selected ? 0x2040c0 : 0x101010);
      std::string shown = i == 0
                              ? fields_[i].text
                              : std::string(vantor::SplitCharacters(fields_[i].text).size(), '*');
      text(x + S(4), fy + h - S(7), shown);
    }
  } else if (screen_ == Screen::kCode) {
    text(x, y - S(4), "Authenticator code");
    XSetForeground(dpy_, gc_, 0xffffff);
    XFillRectangle(dpy_, win_, gc_, x, y, w, h);
    XSetForeground(dpy_, gc_, 0x101010);
    text(x + S(4), y + h - S(7), code_.text);
  } else if (screen_ == Screen::kCharacters) {
    text(x, y - S(4), "Select character");
    for (size_t i = 0; i < opt_.characters.size(); ++i) {
      int ry = y + static_cast<int>(i) * h;
      XSetForeground(dpy_, gc_, static_cast<int>(i) == selected_ ? 0x806020 : 0x403020);
      XFillRectangle(dpy_, win_, gc_, x, ry, w, h);
      XSetForeground(dpy_, gc_, 0xffffff);
      text(x + S(4), ry + h - S(7), opt_.characters[i]);
    }
  } else {
    text(x, y, "In game");
  }
  XFlush(dpy_);
}

int Client::Main() {
  dpy_ = XOpenDisplay(nullptr);
  if (dpy_ == nullptr) {
    std::fprintf(stderr, "fakeclient: cannot open the display\n");
    return 1;
  }
  clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
  utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
  targets_ = XInternAtom(dpy_, "TARGETS", False);
  int scr = DefaultScreen(dpy_);
  win_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, scr), 0, 0, S(opt_.width), S(opt_.height), 0, 0,
                             0x283848);
  XSelectInput(dpy_, win_, ExposureMask | KeyPressMask | FocusChangeMask | StructureNotifyMask);
  long pid = getpid();
  XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(dpy_, win_, &hints);
  if (!opt_.email.empty()) fields_[0].text = opt_.email;
  focus_ = opt_.password_first ? 1 : 0;
  if (opt_.in_game) {
    screen_ = Screen::kGame;
    SetTitle(opt_.title + " - " + opt_.characters.front());
  } else {
    SetTitle(opt_.title);
  }
  gc_ = XCreateGC(dpy_, win_, 0, nullptr);
  font_ = XLoadQueryFont(dpy_, "fixed");
  if (font_ != nullptr) XSetFont(dpy_, gc_, font_->fid);
  XMapWindow(dpy_, win_);
  Record();
  for (;;) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count == 0) Paint();
        break;
      case MappingNotify:
        // Senders remap keycodes to type any character: read the new map
        // before the next key event.
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      case KeyPress:
        Key(ev.xkey);
        break;
      case FocusIn:
        if (ev.xfocus.detail != NotifyPointer && !has_focus_) {
          has_focus_ = true;
          Event({{"ev", "focus_in"}});
        }
        break;
      case FocusOut:
        if (ev.xfocus.detail != NotifyPointer && has_focus_) {
          has_focus_ = false;
          Event({{"ev", "focus_out"}});
        }
        break;
      case SelectionRequest:
        Serve(ev.xselectionrequest);
        break;
      case SelectionClear:
        copied_.clear();
        break;
      default:
        break;
    }
  }
}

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

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fakeclient: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--record")
      o.record = value();
    else if (a == "--title")
      o.title = value();
    else if (a == "--characters")
      o.characters = SplitList(value());
    else if (a == "--code")
      o.code = true;
    else if (a == "--focus")
      o.password_first = value() == "password";
    else if (a == "--email")
      o.email = value();
    else if (a == "--in-game")
      o.in_game = true;
    else if (a == "--width")
      o.width = std::atoi(value().c_str());
    else if (a == "--height")
      o.height = std::atoi(value().c_str());
    else if (a == "--scale")
      o.scale = std::atof(value().c_str());
    else if (a == "--layout") {
      std::string v = value();
      if (std::sscanf(v.c_str(), "%lf,%lf", &o.field_x, &o.field_y) != 2) {
        std::fprintf(stderr, "fakeclient: --layout wants X,Y fractions\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "fakeclient: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (o.width <= 0 || o.height <= 0 || o.scale <= 0 || o.characters.empty()) {
    std::fprintf(stderr, "fakeclient: size, scale and characters must be positive\n");
    return 2;
  }
  return Client(std::move(o)).Main();
}
