#include "shell/calls.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "shell/messages.h"

namespace vantor::shell {

void AddGeneralCalls(CallTable& t, GeneralCalls c) {
  // The objects are shared with the handlers, so none of them can go while
  // a worker still runs one; the tasks' context is what shut-down cancels.
  std::shared_ptr<app::App> a = c.app;
  auto window = c.window;
  auto open = c.open;
  auto copy = c.copy;
  auto updates = c.updates;
  Tasks* tasks = c.tasks;
  auto ctx = [tasks]() -> const Context& { return tasks->Ctx(); };

  // The page asks for the view first thing once it has started: the word
  // goes out before that answer, so the screen it draws is under it.
  struct Once {
    std::mutex mu;
    std::string text;  // guarded by mu; cleared once said
  };
  auto notice = std::make_shared<Once>();
  if (c.settings == store::Store::Damage::kSetAside) notice->text = kSettingsSetAside;
  if (c.settings == store::Store::Damage::kKept) notice->text = kSettingsKept;
  t["view"] = [a, notice, tell = c.tell](const Args&) -> Outcome {
    std::string said;
    {
      std::lock_guard lock(notice->mu);
      said = std::exchange(notice->text, std::string());
    }
    if (!said.empty() && tell) tell(said);
    return app::ToJson(a->GetView());
  };
  t["pair"] = [a, open, tasks, ctx, site = c.site, device = c.device_name,
               paired = c.paired](const Args&) -> Outcome {
    auto start = a->Pair(ctx(), device);
    if (!start) return start.error();
    // The page still shows the code when the link could not be opened, and
    // says why beside it, so the user can open the site by hand.
    auto opened = OpenSiteLink(open, site, start->verification_url);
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
  t["openSite"] = [open, site = c.site](const Args&) -> Outcome {
    return OpenSiteLink(open, site, SiteOrigin(site) + "/authenticator");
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
  t["copy"] = [copy](const Args& args) -> Outcome {
    std::string text;
    RETURN_IF_ERROR(Arg(args, 0, text));
    return copy(text);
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
  t["onTop"] = [window](const Args& args) -> Outcome {
    bool on = false;
    RETURN_IF_ERROR(Arg(args, 0, on));
    return window->SetOnTop(on);
  };
  // The keyboard's way to the tray (Esc on an empty search).
  t["hide"] = [window](const Args&) -> Outcome {
    window->Hide();
    return Outcome();
  };
  t["checkUpdate"] = [updates, ctx](const Args&) -> Outcome {
    auto offer = updates->Check(ctx());
    if (!offer) return offer.error();
    return *offer;
  };
  t["applyUpdate"] = [updates, ctx](const Args&) -> Outcome { return updates->Apply(ctx()); };
}

}  // namespace vantor::shell
