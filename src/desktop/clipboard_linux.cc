// The CLIPBOARD selection on X11, as text. What we put there is served from
// a thread of our own for as long as we own it, and is offered with the mark
// clipboard managers honour for a password manager's copy.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "desktop/system_linux.h"

namespace vantor::desktop::x11 {
namespace {

// How long the owner of the clipboard gets to answer a request.
constexpr std::chrono::milliseconds kSelectionWait{1000};
// How often a wait for another program's copy looks at the owner.
constexpr std::chrono::milliseconds kOwnerPoll{4};

}  // namespace

Clipboard::Clipboard(DisplayPtr display) : dpy_(std::move(display)) {
  Display* c = dpy_.get();
  clipboard_ = XInternAtom(c, "CLIPBOARD", False);
  utf8_ = XInternAtom(c, "UTF8_STRING", False);
  targets_ = XInternAtom(c, "TARGETS", False);
  text_ = XInternAtom(c, "TEXT", False);
  prop_ = XInternAtom(c, "VANTOR_CLIPBOARD", False);
  // The mark clipboard managers honour for a password manager's copy: kept
  // out of their history.
  hint_ = XInternAtom(c, "x-kde-passwordManagerHint", False);
  win_ = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(c, win_, PropertyChangeMask);
  XFlush(c);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  server_ = std::thread([this] { Serve(); });
}

Clipboard::~Clipboard() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  if (wake_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }
  server_.join();
  if (wake_ >= 0) ::close(wake_);
  XDestroyWindow(dpy_.get(), win_);
  XSync(dpy_.get(), False);
}

Result<std::string> Clipboard::Read() {
  Held held(*this);
  Display* c = dpy_.get();
  if (XGetSelectionOwner(c, clipboard_) == win_) return std::string(owned_.str());
  if (XGetSelectionOwner(c, clipboard_) == None) return std::string();
  ASSIGN_OR_RETURN(std::optional<std::string> text, Convert(utf8_));
  return text ? std::move(*text) : std::string();  // no text on it: empty
}

Result<void> Clipboard::Write(std::string_view text) {
  Held held(*this);
  Display* c = dpy_.get();
  owned_ = SecretText(text);
  blank_ = false;
  if (text.empty()) {
    // Cleared: nobody owns it, so nothing of ours stays on it.
    XSetSelectionOwner(c, clipboard_, None, CurrentTime);
    XSync(c, False);
    return Ok();
  }
  return OwnLocked();
}

Result<void> Clipboard::Blank() {
  Held held(*this);
  owned_ = SecretText();
  blank_ = true;
  return OwnLocked();
}

Result<std::string> Clipboard::Take(const Context& ctx, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    {
      Held held(*this);
      Display* c = dpy_.get();
      ::Window owner = XGetSelectionOwner(c, clipboard_);
      if (owner != win_ && owner != None) {
        // The client's copy: its text, then ours in its place before anyone
        // else (a clipboard manager keeping a history) is let in again.
        auto text = Convert(utf8_);
        owned_ = SecretText();
        blank_ = true;
        RETURN_IF_ERROR(OwnLocked());
        if (!text) return text.error();
        return *text ? std::move(**text) : std::string();
      }
    }
    if (auto err = ctx.Err()) return *err;
    if (std::chrono::steady_clock::now() >= deadline) return std::string();
    std::this_thread::sleep_for(kOwnerPoll);
  }
}

// Takes the selection for what owned_ and blank_ say; mu_ held.
Result<void> Clipboard::OwnLocked() {
  Display* c = dpy_.get();
  XSetSelectionOwner(c, clipboard_, win_, CurrentTime);
  XSync(c, False);
  if (XGetSelectionOwner(c, clipboard_) != win_) return Errorf("clipboard write failed");
  return Ok();
}

bool Clipboard::Secret() {
  Held held(*this);
  Display* c = dpy_.get();
  ::Window owner = XGetSelectionOwner(c, clipboard_);
  if (owner == win_) return !owned_.empty() || blank_;  // ours are always marked
  if (owner == None) return false;
  auto targets = Convert(targets_);
  if (!targets || !*targets) return false;
  const std::string& list = **targets;
  bool marked = false;
  for (size_t i = 0; i + sizeof(Atom) <= list.size(); i += sizeof(Atom)) {
    Atom a = 0;
    std::memcpy(&a, list.data() + i, sizeof a);
    marked = marked || a == hint_;
  }
  if (!marked) return false;
  auto hint = Convert(hint_);
  return hint && *hint && **hint == "secret";
}

// The clipboard's owner's answer for one target: its bytes (as 32-bit
// items for a list of atoms), nothing when it has none for that target,
// or an error when it does not answer in time.
Result<std::optional<std::string>> Clipboard::Convert(Atom target) {
  Display* c = dpy_.get();
  XDeleteProperty(c, win_, prop_);
  XConvertSelection(c, clipboard_, target, prop_, win_, CurrentTime);
  XFlush(c);
  auto deadline = std::chrono::steady_clock::now() + kSelectionWait;
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(c) > 0) {
      XEvent ev;
      XNextEvent(c, &ev);
      if (ev.type == SelectionNotify && ev.xselection.selection == clipboard_ &&
          ev.xselection.target == target) {
        if (ev.xselection.property == None) return std::optional<std::string>();
        return std::optional<std::string>(TakeProperty());
      }
      HandleEvent(ev);
    }
    pollfd p{ConnectionNumber(c), POLLIN, 0};
    poll(&p, 1, 20);
  }
  return Errorf("clipboard busy");
}

std::string Clipboard::TakeProperty() {
  Display* c = dpy_.get();
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(c, win_, prop_, 0, 1 << 24, True, AnyPropertyType, &actual, &format, &n,
                         &after, &data) == Success &&
      data != nullptr) {
    // Lists of atoms come as longs, one per item.
    size_t bytes = format == 8 ? n : format == 32 ? n * sizeof(long) : 0;
    if (format == 32) {
      for (unsigned long i = 0; i < n; ++i) {
        Atom a = static_cast<Atom>(reinterpret_cast<long*>(data)[i]);
        out.append(reinterpret_cast<const char*>(&a), sizeof a);
      }
    } else if (format == 8) {
      out.assign(reinterpret_cast<char*>(data), n);
    }
    // A field's text may be the e-mail: no copy left in Xlib's block.
    SecureWipe(data, bytes);
    XFree(data);
  }
  return out;
}

void Clipboard::HandleEvent(XEvent& ev) {
  Display* c = dpy_.get();
  if (ev.type == SelectionClear) {
    owned_ = SecretText();
    blank_ = false;
    return;
  }
  if (ev.type != SelectionRequest) return;
  const XSelectionRequestEvent& r = ev.xselectionrequest;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  Atom prop = r.property == None ? r.target : r.property;
  bool text = r.target == utf8_ || r.target == XA_STRING || r.target == text_;
  const bool marked = !owned_.empty() || blank_;
  if (r.selection == clipboard_ && r.target == targets_) {
    // Blank content offers the mark alone: nothing to paste, nothing kept.
    Atom list[] = {targets_, hint_, utf8_};
    XChangeProperty(c, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list),
                    !owned_.empty() ? 3
                    : blank_        ? 2
                                    : 1);
    reply.property = prop;
  } else if (r.selection == clipboard_ && text && !owned_.empty()) {
    XChangeProperty(c, r.requestor, prop, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(owned_.str().data()),
                    static_cast<int>(owned_.size()));
    reply.property = prop;
  } else if (r.selection == clipboard_ && r.target == hint_ && marked) {
    static const char kSecret[] = "secret";
    XChangeProperty(c, r.requestor, prop, hint_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kSecret), sizeof kSecret - 1);
    reply.property = prop;
  }
  XSendEvent(c, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(c);
}

// Answers what is waiting on the connection; mu_ held.
void Clipboard::AnswerQueued() {
  Display* c = dpy_.get();
  while (XPending(c) > 0) {
    XEvent ev;
    XNextEvent(c, &ev);
    HandleEvent(ev);
  }
}

// Answers other programs' requests for our clipboard text for as long as
// this desktop lives, asleep until the connection or the stop wakes it.
void Clipboard::Serve() {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      AnswerQueued();
    }
    pollfd p[2] = {{ConnectionNumber(dpy_.get()), POLLIN, 0}, {wake_, POLLIN, 0}};
    // Without the eventfd (none to be had), the stop is looked for now and then.
    poll(p, wake_ >= 0 ? 2 : 1, wake_ >= 0 ? -1 : 200);
  }
}

}  // namespace vantor::desktop::x11
