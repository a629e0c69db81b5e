// One-click login and the login-field calibration.
#include <algorithm>
#include <cmath>

#include "app/app.h"

namespace vantor::app {

Result<std::pair<api::Account, clients::Profile>> App::client(std::string_view account_id) {
  auto v = kept();
  for (const auto& a : v->accounts) {
    if (a.id != account_id) continue;
    auto profile = clients::ForServer(a.server);
    if (!profile) return ErrUnsupported;
    return std::make_pair(a, std::move(*profile));
  }
  return ErrNoAccount;
}

std::optional<typer::Spots> App::spots(const clients::Profile& profile) const {
  auto c = store_->Calibration(profile.ID);
  if (!c || c->width <= 0 || c->height <= 0) return std::nullopt;
  auto px = [](double fraction, int size) {
    return static_cast<int>(std::round(fraction * size));  // halves away from zero
  };
  typer::Spots s;
  s.Email = {px(c->email.x, c->width), px(c->email.y, c->height)};
  s.Password = {px(c->password.x, c->width), px(c->password.y, c->height)};
  s.Width = c->width;
  s.Height = c->height;
  s.Scale = c->scale > 0 ? c->scale : 1;
  return s;
}

Result<void> App::keepSpots(const std::string& profile_id, const typer::Spots& s) {
  if (s.Width < 1 || s.Height < 1) return Ok();
  store::Calibration c;
  c.email = {static_cast<double>(s.Email.x) / s.Width, static_cast<double>(s.Email.y) / s.Height};
  c.password = {static_cast<double>(s.Password.x) / s.Width,
                static_cast<double>(s.Password.y) / s.Height};
  c.width = s.Width;
  c.height = s.Height;
  c.scale = s.Scale;
  return store_->SetCalibration(profile_id, c);
}

Result<std::string> App::freshCode(const Context& ctx, const std::string& account_id) {
  auto code = api_->Code(ctx, account_id);
  if (!code) return handle(code.error());
  if (code->seconds_remaining >= 3) return code->code;
  // Too little time to type it: wait for the next period and take that code.
  sleep_(std::chrono::seconds(std::max<int64_t>(code->seconds_remaining, 0) + 1));
  code = api_->Code(ctx, account_id);
  if (!code) return handle(code.error());
  return code->code;
}

Result<void> App::Login(const Context& ctx, std::string_view account_id,
                        std::string_view character) {
  if (!store_->RiskAccepted()) return ErrRisk;
  ASSIGN_OR_RETURN(auto key, openVault(Use::kUse));
  ASSIGN_OR_RETURN(auto found, client(account_id));
  auto& [account, profile] = found;
  auto sealed = api_->Credentials(ctx, account.id);
  if (!sealed) return handle(sealed.error());
  ASSIGN_OR_RETURN(vault::Login login, key->Open(*sealed));
  if (login.Email.empty() || login.Password.empty()) return ErrNoLogin;

  typer::Request req;
  req.Profile = profile;
  req.Email = std::move(login.Email);
  req.Password = std::move(login.Password);
  if (account.has_secret) {
    req.Code = [this, id = account.id](const Context& c) { return freshCode(c, id); };
  }
  req.Position = character.empty() ? -1 : position(account, character);
  req.Spots = spots(profile);
  req.Learned = [this, id = profile.ID](const typer::Spots& s) {
    (void)keepSpots(id, s);  // a login that worked is not failed by a storage error
  };
  return runner_->Run(ctx, std::move(req));
}

Result<void> App::Calibrate(const Context& ctx, std::string_view account_id,
                            std::function<void(const std::string&)> step) {
  ASSIGN_OR_RETURN(auto found, client(account_id));
  const clients::Profile& profile = found.second;
  if (profile.Engine != clients::Engine::kOTClient) return ErrNoCalibration;
  (void)openVault(Use::kUse);  // a calibration is a use, when the vault is open
  ASSIGN_OR_RETURN(typer::Spots s,
                   runner_->Calibrate(ctx, profile, CalibrateTimeout, std::move(step)));
  return keepSpots(profile.ID, s);
}

}  // namespace vantor::app
