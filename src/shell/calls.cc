#include "shell/calls.h"

#include <algorithm>
#include <climits>

#include "shell/messages.h"

namespace vantor::shell {
namespace {

const Error ErrNotBuilt = NewSentinel("not available in this build yet");

class NoDesktop final : public Desktop {
 public:
  std::string DeviceName() override { return ""; }
  Result<void> ShellOpen(const std::string&) override { return Ok(); }
  Result<void> WriteClipboard(const std::string&) override { return ErrNotBuilt; }
  Result<void> SetOnTop(bool) override { return ErrNotBuilt; }
  bool OnTop() override { return false; }
  void HideWindow() override {}
};

class NoUpdater final : public Updater {
 public:
  Result<Json> Check(const Context&) override { return ErrNotBuilt; }
  Result<void> Apply(const Context&) override { return ErrNotBuilt; }
};

class ChannelUpdater final : public Updater {
 public:
  explicit ChannelUpdater(std::shared_ptr<update::Channel> channel)
      : channel_(std::move(channel)) {}
  Result<Json> Check(const Context& ctx) override { return channel_->Check(ctx); }
  Result<void> Apply(const Context& ctx) override { return channel_->Apply(ctx); }

 private:
  std::shared_ptr<update::Channel> channel_;
};

}  // namespace

std::shared_ptr<Desktop> UnavailableDesktop() { return std::make_shared<NoDesktop>(); }
std::shared_ptr<Updater> UnavailableUpdater() { return std::make_shared<NoUpdater>(); }
std::shared_ptr<Updater> ReleaseUpdater(std::shared_ptr<update::Channel> channel) {
  return std::make_shared<ChannelUpdater>(std::move(channel));
}

Result<void> Open(Desktop& desktop, const SiteRule& site, const std::string& link) {
  if (!SiteLink(link, site)) return Ok();
  return desktop.ShellOpen(link);
}

void AddGeneralCalls(CallTable& t, GeneralCalls c) {
  // The objects are shared with the handlers, so none of them can go while
  // a worker still runs one; the tasks' context is what shut-down cancels.
  std::shared_ptr<app::App> a = c.app;
  auto desktop = c.desktop;
  auto updater = c.updater;
  Tasks* tasks = c.tasks;
  auto ctx = [tasks]() -> const Context& { return tasks->Ctx(); };

  t["view"] = [a](const Args&) -> Outcome { return app::ToJson(a->GetView()); };
  t["version"] = [version = c.version](const Args&) -> Outcome { return Json(version); };
  t["pair"] = [a, desktop, tasks, ctx, site = c.site, paired = c.paired](const Args&) -> Outcome {
    auto start = a->Pair(ctx(), desktop->DeviceName());
    if (!start) return start.error();
    // The page still shows the code when the link could not be opened, and
    // says why beside it, so the user can open the site by hand.
    auto opened = Open(*desktop, site, start->verification_url);
    // Each pairing waits on a task of its own, up to the code's expiry or
    // the app's end, whichever comes first.
    tasks->Go([a, paired, start = *start](const Context& root) {
      auto [ctx, cancel] = WithTimeout(root, std::chrono::seconds(start.expires_in));
      auto r = a->WaitPaired(ctx, start);
      cancel();
      if (root.Done()) return;  // the app is ending: no page to tell
      paired(r ? std::nullopt : std::optional<Error>(r.error()));
    });
    Json j = Json::object();  // the service's record, in its declared order
    j["device_code"] = start->device_code;
    j["user_code"] = start->user_code;
    j["verification_url"] = start->verification_url;
    j["expires_in"] = start->expires_in;
    j["interval"] = start->interval;
    if (!opened) j["open_error"] = Message(opened.error());
    return j;
  };
  t["unlock"] = [a, ctx](const Args& args) -> Outcome {
    std::string password;
    RETURN_IF_ERROR(Arg(args, 0, password));
    auto r = a->Unlock(ctx(), password);
    WipeString(password);
    return r;
  };
  t["lock"] = [a](const Args&) -> Outcome {
    a->Lock();
    return Outcome();
  };
  t["refresh"] = [a, ctx](const Args&) -> Outcome { return a->Refresh(ctx()); };
  t["acceptRisk"] = [a](const Args&) -> Outcome { return a->AcceptRisk(); };
  t["disconnect"] = [a](const Args&) -> Outcome { return a->Disconnect(); };
  t["openSite"] = [desktop, site = c.site](const Args&) -> Outcome {
    return Open(*desktop, site, SiteOrigin(site) + "/authenticator");
  };
  t["access"] = [a, ctx](const Args&) -> Outcome {
    auto v = a->Access(ctx());
    if (!v) return v.error();
    return app::ToJson(*v);
  };
  t["grant"] = [a, ctx](const Args& args) -> Outcome {
    std::map<std::string, std::string> target;
    std::string level;
    std::vector<std::string> ids;
    RETURN_IF_ERROR(Arg(args, 0, target));
    RETURN_IF_ERROR(Arg(args, 1, level));
    RETURN_IF_ERROR(Arg(args, 2, ids));
    auto [count, r] =
        a->Grant(ctx(), {target["email"], target["user_id"], target["team_id"]}, level, ids);
    Outcome out(r);
    out.result = count;
    return out;
  };
  t["revoke"] = [a, ctx](const Args& args) -> Outcome {
    std::string account, grant;
    RETURN_IF_ERROR(Arg(args, 0, account));
    RETURN_IF_ERROR(Arg(args, 1, grant));
    return a->Revoke(ctx(), account, grant);
  };
  t["copy"] = [desktop](const Args& args) -> Outcome {
    std::string text;
    RETURN_IF_ERROR(Arg(args, 0, text));
    return desktop->WriteClipboard(text);
  };
  t["setPosition"] = [a](const Args& args) -> Outcome {
    std::string account, character;
    int64_t position = 0;
    RETURN_IF_ERROR(Arg(args, 0, account));
    RETURN_IF_ERROR(Arg(args, 1, character));
    RETURN_IF_ERROR(Arg(args, 2, position));
    position = std::clamp<int64_t>(position, 0, INT32_MAX);
    return a->SetPosition(account, character, static_cast<int>(position));
  };
  t["onTop"] = [desktop](const Args& args) -> Outcome {
    bool on = false;
    RETURN_IF_ERROR(Arg(args, 0, on));
    return desktop->SetOnTop(on);
  };
  // The keyboard's way to the tray (Esc on an empty search).
  t["hide"] = [desktop](const Args&) -> Outcome {
    desktop->HideWindow();
    return Outcome();
  };
  t["checkUpdate"] = [updater, ctx](const Args&) -> Outcome {
    auto offer = updater->Check(ctx());
    if (!offer) return offer.error();
    return *offer;
  };
  t["applyUpdate"] = [updater, ctx](const Args&) -> Outcome { return updater->Apply(ctx()); };
}

}  // namespace vantor::shell
