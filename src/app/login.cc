// One-click login and the login-field calibration.
#include <algorithm>
#include <cmath>

#include "app/app.h"

namespace vantor::app {

Result<std::pair<api::AccountRecord, clients::Profile>> App::Client(std::string_view account_id) {
  auto v = Kept();
  for (const auto& a : v->accounts) {
    if (a.id != account_id) continue;
    auto profile = clients::ForServer(a.server);
    if (!profile) return ErrUnsupported;
    return std::make_pair(a, std::move(*profile));
  }
  return ErrNoAccount;
}

std::optional<typer::Spots> App::Spots(const clients::Profile& profile) const {
  auto c = store_->Calibration(profile.id);
  if (!c || c->width <= 0 || c->height <= 0) return std::nullopt;
  auto px = [](double fraction, int size) {
    return static_cast<int>(std::round(fraction * size));  // halves away from zero
  };
  typer::Spots s;
  s.email = {px(c->email.x, c->width), px(c->email.y, c->height)};
  s.password = {px(c->password.x, c->width), px(c->password.y, c->height)};
  s.width = c->width;
  s.height = c->height;
  s.scale = c->scale > 0 ? c->scale : 1;
  return s;
}

Result<void> App::KeepSpots(const std::string& profile_id, const typer::Spots& s) {
  if (s.width < 1 || s.height < 1) return Ok();
  store::FieldCalibration c;
  c.email = {static_cast<double>(s.email.x) / s.width, static_cast<double>(s.email.y) / s.height};
  c.password = {static_cast<double>(s.password.x) / s.width,
                static_cast<double>(s.password.y) / s.height};
  c.width = s.width;
  c.height = s.height;
  c.scale = s.scale;
  return store_->SetCalibration(profile_id, c);
}

Result<std::string> App::FreshCode(const Context& ctx, const std::string& account_id) {
  auto code = api_->Code(ctx, account_id);
  if (!code) return Handle(code.error());
  if (code->seconds_remaining >= 3) return code->code;
  // Too little time to type it: wait for the next period and take that code.
  sleep_(std::chrono::seconds(std::max<int64_t>(code->seconds_remaining, 0) + 1));
  code = api_->Code(ctx, account_id);
  if (!code) return Handle(code.error());
  return code->code;
}

Result<void> App::Login(const Context& ctx, std::string_view account_id,
                        std::string_view character) {
  if (!store_->RiskAccepted()) return ErrRisk;
  ASSIGN_OR_RETURN(auto key, OpenVault(Use::kUse));
  ASSIGN_OR_RETURN(auto found, Client(account_id));
  auto& [account, profile] = found;
  auto sealed = api_->Credentials(ctx, account.id);
  if (!sealed) return Handle(sealed.error());
  ASSIGN_OR_RETURN(vault::Credentials credentials, key->Open(*sealed));
  if (credentials.email.empty() || credentials.password.empty()) return ErrNoLogin;

  typer::Request req;
  req.profile = profile;
  req.email = std::move(credentials.email);
  req.password = std::move(credentials.password);
  if (account.has_secret) {
    req.code = [this, id = account.id](const Context& c) { return FreshCode(c, id); };
  }
  req.position = character.empty() ? -1 : Position(account, character);
  if (req.position >= 0) req.character = std::string(character);
  req.spots = Spots(profile);
  req.learned = [this, id = profile.id](const typer::Spots& s) {
    (void)KeepSpots(id, s);  // a login that worked is not failed by a storage error
  };
  return runner_->Run(ctx, std::move(req));
}

Result<void> App::Calibrate(const Context& ctx, std::string_view account_id,
                            std::function<void(const std::string&)> step) {
  ASSIGN_OR_RETURN(auto found, Client(account_id));
  const clients::Profile& profile = found.second;
  if (profile.engine != clients::Engine::kOTClient) return ErrNoCalibration;
  (void)OpenVault(Use::kUse);  // a calibration is a use, when the vault is open
  ASSIGN_OR_RETURN(typer::Spots s,
                   runner_->Calibrate(ctx, profile, kCalibrateTimeout, std::move(step)));
  return KeepSpots(profile.id, s);
}

}  // namespace vantor::app
