#include "update/channel.h"

namespace vantor::update {

Channel::Channel(ReleaseSource source, ChannelOptions options)
    : source_(std::move(source)),
      options_(std::move(options)),
      can_update_(CanUpdate(source_.ManifestURL(), options_.version, options_.executable)) {}

Result<Json> Channel::Check(const Context& ctx) {
  if (!can_update_) return Json();
  auto [limited, cancel] = WithTimeout(ctx, options_.check_limit);
  auto release = source_.Check(limited, options_.version);
  cancel();
  if (!release) return release.error();
  if (!*release) return Json();
  Json offer = Json::object();  // a map: keys in ascending order
  offer["notes"] = (*release)->notes;
  offer["size"] = (*release)->size;
  offer["version"] = (*release)->version;
  std::lock_guard lock(mu_);
  offered_ = std::move(**release);
  return offer;
}

Result<void> Channel::Apply(const Context& ctx) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mu_);
    if (!offered_) return ErrNoOffer;
    if (applying_) return ErrApplying;
    applying_ = true;
    release = offered_;
  }
  auto r = Apply(ctx, *release);
  if (!r) {
    std::lock_guard lock(mu_);
    applying_ = false;  // the offer stays for another try
  }
  return r;
}

Result<void> Channel::Apply(const Context& ctx, const Release& release) {
  std::filesystem::path fresh = NewPath(options_.executable);
  int last = -1;
  auto progress = [&](int64_t done, int64_t total) {
    if (total < 1 || !options_.progress) return;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == last) return;
    last = percent;
    options_.progress(percent);
  };
  auto r = source_.Download(ctx, release, fresh, progress);
  if (r) r = Swap(options_.executable, fresh);
  if (!r) {
    std::error_code ignored;
    std::filesystem::remove(fresh, ignored);
    return r;
  }
  if (options_.applied) options_.applied();
  return Ok();
}

}  // namespace vantor::update
