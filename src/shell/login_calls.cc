#include "shell/login_calls.h"

#include <mutex>
#include <optional>

namespace vantor::shell {
namespace {

// The calibrations in progress: the cancel function of the latest, and the
// main window's own always-on-top state from before the first of those still
// running. A new calibration cancels the running one, but both are running
// for a moment; the state is read once and given back once the last ends, so
// the second never takes the pin the first put up for the user's own.
struct Calibrations {
  std::mutex mu;
  std::optional<CancelFunc> cancel;
  int running = 0;
  bool pinned_before = false;
};

}  // namespace

void AddLoginCalls(CallTable& t, LoginCalls c) {
  auto a = c.app;
  auto window = c.window;
  auto elevation = c.elevation;
  Tasks* tasks = c.tasks;
  auto state = std::make_shared<Calibrations>();
  auto logging_in = std::make_shared<std::mutex>();

  t["login"] = [a, tasks, logging_in](const Args& args) -> Outcome {
    std::string account, character;
    RETURN_IF_ERROR(Arg(args, 0, account));
    RETURN_IF_ERROR(Arg(args, 1, character));
    std::unique_lock turn(*logging_in, std::try_to_lock);
    if (!turn.owns_lock()) return ErrLoginRunning;
    return a->Login(tasks->Ctx(), account, character);
  };

  t["elevated"] = [elevation](const Args&) -> Outcome { return Json(elevation->Elevated()); };

  t["calibrate"] = [a, window, tasks, state, step = c.step](const Args& args) -> Outcome {
    std::string account;
    RETURN_IF_ERROR(Arg(args, 0, account));
    auto [ctx, cancel] = WithCancel(tasks->Ctx());
    {
      std::lock_guard lock(state->mu);
      if (state->cancel) (*state->cancel)();
      state->cancel = cancel;
      if (state->running++ == 0) state->pinned_before = window->OnTop();
    }
    (void)window->SetOnTop(true);  // the prompts stay in view; not being able to is no failure
    auto r = a->Calibrate(ctx, account, step);
    bool restore = false, pinned = false;
    {
      std::lock_guard lock(state->mu);
      if (--state->running == 0) {
        restore = true;
        pinned = state->pinned_before;
      }
    }
    if (restore) (void)window->SetOnTop(pinned);
    cancel();
    return r;
  };

  t["cancelCalibrate"] = [state](const Args&) -> Outcome {
    std::lock_guard lock(state->mu);
    if (state->cancel) (*state->cancel)();
    return Outcome();
  };

  t["elevate"] = [elevation, tasks, terminate = c.terminate](const Args&) -> Outcome {
    RETURN_IF_ERROR(elevation->Relaunch(tasks->Ctx()));
    terminate();
    return Outcome();
  };
}

}  // namespace vantor::shell
