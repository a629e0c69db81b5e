// Synthetic keys and clicks on X11, through the XTEST extension: characters
// on the keys that carry them, and any other on a free keycode mapped for
// it while it is typed. The user's lock and layout state is set aside with
// XKB while the typing lasts.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "desktop/system_linux.h"

namespace vantor::desktop::x11 {
namespace {

// A remapped keycode is put back only this long after its last use: clients
// read the keymap late, and restoring it at once loses characters.
constexpr std::chrono::milliseconds kKeymapSettle{2000};

}  // namespace

Input::Input(InputConnection& conn) : conn_(conn), dpy_(conn.dpy.get()) {
  std::lock_guard lock(conn_.mu);
  ReadKeymap();
}

Input::~Input() {
  std::lock_guard lock(conn_.mu);
  conn_.guarded = 0;
  RestoreKeymap(true);
  RestoreState();
}

Result<void> Input::Copy() { return Chord(XK_c); }

Result<void> Input::SelectAll() { return Chord(XK_a); }

bool Input::ModifiersHeld() {
  std::lock_guard lock(conn_.mu);
  // The modifiers of the keys held down now, whichever keys carry them
  // (Super and AltGr included); the locks (Caps Lock, Num Lock) are a
  // state, not a key held. A held group shift (a layout switch key) counts
  // too: letters would come from the other layout.
  XkbStateRec st{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &st) != Success) return false;
  return (st.base_mods & ~(LockMask | num_lock_)) != 0 || st.base_group != 0;
}

void Input::EndTyping() {
  // A remapped key the client has not read yet would come out as another
  // character: wait until the last of them has settled, then put every
  // one back, so nothing of the typed text stays in the keymap.
  Clock::time_point last{};
  {
    std::lock_guard lock(conn_.mu);
    for (const auto& [kc, at] : used_) last = std::max(last, at);
  }
  if (last != Clock::time_point{}) std::this_thread::sleep_until(last + kKeymapSettle);
  std::lock_guard lock(conn_.mu);
  conn_.guarded = 0;
  RestoreKeymap(true);
  RestoreState();
}

// Before each key: the keymap as the user has it now (read afresh when a
// typing starts and whenever another program changed it: a layout
// switched), Caps Lock off and the first layout group locked, so each key
// gives the character its keymap row names. Every key event carries the
// state it was made in, so the state set here holds for the keys that
// follow it, whenever the client reads them.
void Input::Prepare() {
  Display* d = dpy_;
  XSync(d, False);  // every change the server made so far has reached us
  bool changed = !typing_;
  XEvent ev;
  while (XCheckTypedEvent(d, MappingNotify, &ev)) {
    XRefreshKeyboardMapping(&ev.xmapping);  // Xlib's own look-ups follow it
    const XMappingEvent& m = ev.xmapping;
    // Our own remapping of a free keycode changes one key at a time.
    bool ours = m.request == MappingKeyboard && m.count == 1 &&
                std::find(free_.begin(), free_.end(), m.first_keycode) != free_.end();
    if (m.request != MappingPointer && !ours) changed = true;
  }
  if (changed) ReadKeymap();
  typing_ = true;
  XkbStateRec st{};
  if (XkbGetState(d, XkbUseCoreKbd, &st) != Success) return;
  if ((st.locked_mods & LockMask) != 0) {
    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
    caps_ = true;
  }
  if (st.locked_group != 0) {
    if (!group_) group_ = st.locked_group;
    XkbLockGroup(d, XkbUseCoreKbd, 0);
  }
}

// Caps Lock and the layout group as the typing found them.
void Input::RestoreState() {
  Display* d = dpy_;
  if (caps_) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
  if (group_) XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(*group_));
  caps_ = false;
  group_.reset();
  typing_ = false;
  XSync(d, False);
}

Result<void> Input::Press(Key k) {
  KeySym ks = 0;
  bool shift = false;
  switch (k) {
    case kKeyTab:
      ks = XK_Tab;
      break;
    case kKeyEnter:
      ks = XK_Return;
      break;
    case kKeyDown:
      ks = XK_Down;
      break;
    case kKeyShiftTab:
      ks = XK_Tab;
      shift = true;
      break;
    case kKeyUp:
      ks = XK_Up;
      break;
    case kKeyEnd:
      ks = XK_End;
      break;
    case kKeyBackspace:
      ks = XK_BackSpace;
      break;
    default:
      return Errorf("unknown key %d", static_cast<int>(k));
  }
  std::lock_guard lock(conn_.mu);
  Prepare();
  std::vector<std::pair<KeySym, bool>> batch;
  if (shift) batch.push_back({XK_Shift_L, true});
  batch.push_back({ks, true});
  batch.push_back({ks, false});
  if (shift) batch.push_back({XK_Shift_L, false});
  return SendKeys(batch);
}

Result<void> Input::TypeText(std::string_view text) {
  std::lock_guard lock(conn_.mu);
  Display* d = dpy_;
  Prepare();
  size_t i = 0;
  while (i < text.size()) {
    auto [r, n] = DecodeRune(text.substr(i));
    i += n;
    KeySym ks = r < 0x100 && r >= 0x20 && r != 0x7f ? r : 0x01000000 | r;
    if (auto k = keys_.find(ks); k != keys_.end()) {
      auto [kc, shift] = k->second;
      KeyCode shift_kc = KeyOf(XK_Shift_L);
      RETURN_IF_ERROR(Deliver([&] {
        bool ok = true;
        if (shift) ok = ok && XTestFakeKeyEvent(d, shift_kc, True, CurrentTime);
        ok = ok && XTestFakeKeyEvent(d, kc, True, CurrentTime) &&
             XTestFakeKeyEvent(d, kc, False, CurrentTime);
        if (shift) ok = ok && XTestFakeKeyEvent(d, shift_kc, False, CurrentTime);
        return ok;
      }));
      std::this_thread::sleep_for(kKeyGap);
      continue;
    }
    // Rotate through the free keycodes so a client that reads the map late
    // still finds the character its key press meant.
    if (free_.empty()) return Errorf("no free keycode to type with");
    KeyCode kc = free_[next_free_];
    next_free_ = (next_free_ + 1) % free_.size();
    // The same keysym twice: a lone letter would be read as its lower
    // case without Shift.
    KeySym pair[2] = {ks, ks};
    XChangeKeyboardMapping(d, kc, 2, pair, 1);
    XSync(d, False);
    used_[kc] = Clock::now();
    RETURN_IF_ERROR(Deliver([&] {
      return XTestFakeKeyEvent(d, kc, True, CurrentTime) &&
             XTestFakeKeyEvent(d, kc, False, CurrentTime);
    }));
    std::this_thread::sleep_for(kKeyGap);
  }
  return Ok();
}

Result<void> Input::Click(int x, int y) {
  std::lock_guard lock(conn_.mu);
  Display* d = dpy_;
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(kMouseSettle);
  if (!XTestFakeButtonEvent(d, 1, True, CurrentTime)) return Errorf("XTest refused a click");
  XSync(d, False);
  std::this_thread::sleep_for(kMouseSettle);
  if (!XTestFakeButtonEvent(d, 1, False, CurrentTime)) return Errorf("XTest refused a click");
  XSync(d, False);
  std::this_thread::sleep_for(kKeyGap);
  return Ok();
}

Result<Point> Input::WaitClick(const Context& ctx, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  Point at;
  auto wait = [&](bool down) -> Result<void> {
    for (;;) {
      unsigned mask = 0;
      {
        std::lock_guard lock(conn_.mu);
        ::Window r = 0, c = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        XQueryPointer(dpy_, conn_.root, &r, &c, &rx, &ry, &wx, &wy, &mask);
        at = {rx, ry};
      }
      if (((mask & Button1Mask) != 0) == down) return Ok();
      if (auto err = ctx.Err()) return *err;
      if (Clock::now() >= deadline) return ErrNoClick;
      std::this_thread::sleep_for(kClickPoll);
    }
  };
  RETURN_IF_ERROR(wait(false));
  RETURN_IF_ERROR(wait(true));
  Point pressed = at;
  RETURN_IF_ERROR(wait(false));
  return pressed;
}

// One read of the keyboard map: where each keysym sits in the first group
// (with or without Shift; a key that has it without wins), so ordinary
// characters are typed on their own keys, and which keycodes carry nothing,
// to be mapped for the rest (those we mapped ourselves still count as
// free). Also which modifier Num Lock locks. conn_.mu held.
void Input::ReadKeymap() {
  keys_.clear();
  free_.clear();
  next_free_ = 0;
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(dpy_, &lo, &hi);
  KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(lo), hi - lo + 1, &per);
  if (map == nullptr) return;
  for (int kc = lo; kc <= hi; ++kc) {
    const KeySym* row = map + (kc - lo) * per;
    if (used_.contains(static_cast<KeyCode>(kc))) {
      free_.push_back(static_cast<KeyCode>(kc));
      continue;
    }
    bool empty = true;
    for (int col = 0; col < per; ++col) {
      empty = empty && row[col] == NoSymbol;
      if (col >= 2 || row[col] == NoSymbol) continue;
      auto at = keys_.find(row[col]);
      if (at == keys_.end() || (col == 0 && at->second.second)) {
        keys_[row[col]] = {static_cast<KeyCode>(kc), col == 1};
      }
    }
    if (empty) free_.push_back(static_cast<KeyCode>(kc));
  }
  XFree(map);
  num_lock_ = 0;
  if (XModifierKeymap* mods = XGetModifierMapping(dpy_)) {
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < mods->max_keypermod; ++k) {
        KeyCode kc = mods->modifiermap[m * mods->max_keypermod + k];
        if (kc != 0 && XkbKeycodeToKeysym(dpy_, kc, 0, 0) == XK_Num_Lock) num_lock_ |= 1u << m;
      }
    }
    XFreeModifiermap(mods);
  }
}

// The key that gives `ks` in the first group, without Shift where a key
// does; the server's first key for it otherwise.
KeyCode Input::KeyOf(KeySym ks) {
  if (auto k = keys_.find(ks); k != keys_.end() && !k->second.second) return k->second.first;
  return XKeysymToKeycode(dpy_, ks);
}

// Puts back the remapped keycodes whose last use has settled (all of them
// when `all`).
void Input::RestoreKeymap(bool all) {
  Display* d = dpy_;
  auto now = Clock::now();
  for (auto it = used_.begin(); it != used_.end();) {
    if (all || now - it->second >= kKeymapSettle) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(d, it->first, 1, &none, 1);
      it = used_.erase(it);
    } else {
      ++it;
    }
  }
  XSync(d, False);
}

Result<void> Input::SendKeys(const std::vector<std::pair<KeySym, bool>>& batch) {
  Display* d = dpy_;
  RestoreKeymap(false);
  std::vector<std::pair<KeyCode, bool>> keys;
  for (auto [ks, down] : batch) {
    KeyCode kc = KeyOf(ks);
    if (kc == 0) return Errorf("no key for keysym 0x%lx", static_cast<unsigned long>(ks));
    keys.push_back({kc, down});
  }
  RETURN_IF_ERROR(Deliver([&] {
    for (auto [kc, down] : keys) {
      if (!XTestFakeKeyEvent(d, kc, down, CurrentTime)) return false;
    }
    return true;
  }));
  std::this_thread::sleep_for(kKeyGap);
  return Ok();
}

// Sends the key events `send` makes. When the login's guard has found the
// keys reaching a window, its look is taken again with the server held, and
// the keys go in the same hold: a popup's keyboard grab or another window
// made active in between waits until the keys are in, and is seen by the
// next look. Nothing inside the hold waits or uses another connection.
// conn_.mu held.
Result<void> Input::Deliver(const std::function<bool()>& send) {
  Display* d = dpy_;
  const bool look = conn_.guarded != 0 && conn_.reach != nullptr;
  if (look) XGrabServer(d);
  const bool reach = !look || conn_.reach(conn_.guarded);
  const bool sent = reach && send();
  if (look) XUngrabServer(d);
  XSync(d, False);
  if (!reach) {
    conn_.guarded = 0;
    return ErrFocusLost;
  }
  if (!sent) return Errorf("XTest refused a key event");
  return Ok();
}

Result<void> Input::Chord(KeySym letter) {
  std::lock_guard lock(conn_.mu);
  Prepare();
  return SendKeys({{XK_Control_L, true}, {letter, true}, {letter, false}, {XK_Control_L, false}});
}

}  // namespace vantor::desktop::x11
