// Who may use the user's accounts: the access screen's model, grants,
// revocations, and handing account keys to readers who lack them.
#include <algorithm>
#include <map>

#include "app/app.h"
#include "base/strings.h"

namespace vantor::app {

Result<AccessView> App::Access(const Context& ctx) {
  RETURN_IF_ERROR(OpenVault(Use::kUse));
  RETURN_IF_ERROR(Refresh(ctx));
  auto teams = api_->Teams(ctx);
  if (!teams) return Handle(teams.error());
  auto v = Kept();

  AccessView view;
  std::map<std::string, size_t> index;  // "kind:id" -> entry
  for (const auto& a : v->accounts) {
    if (a.access != "owner") continue;
    view.accounts.push_back({a.id, a.label});
    for (const auto& g : a.grants) {
      bool team = !g.team_id.empty();
      std::string kind = team ? "team" : "person";
      const std::string& id = team ? g.team_id : g.user_id;
      auto [it, fresh] = index.try_emplace(kind + ":" + id, view.entries.size());
      if (fresh) view.entries.push_back({kind, id, team ? g.team_name : g.user_name, {}});
      view.entries[it->second].grants.push_back({a.id, a.label, g.id, g.level});
    }
  }
  // By the caseless form of the name, in byte order; equal names keep the
  // order in which they were met.
  std::vector<std::pair<std::string, AccessEntry>> keyed;
  keyed.reserve(view.entries.size());
  for (auto& e : view.entries) keyed.emplace_back(FoldCase(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  view.entries.clear();
  for (auto& [key, e] : keyed) view.entries.push_back(std::move(e));
  for (const auto& t : *teams) {
    if (t.my_role == "owner") view.teams.push_back({t.id, t.name});
  }
  return view;
}

std::pair<int, Result<void>> App::Grant(const Context& ctx, const Target& target,
                                        std::string_view level,
                                        const std::vector<std::string>& account_ids) {
  if (auto key = OpenVault(Use::kUse); !key) return {0, key.error()};
  int set = !target.email.empty() + !target.user_id.empty() + !target.team_id.empty();
  if (set != 1 || account_ids.empty()) return {0, ErrNoTarget};
  int granted = 0;
  for (const auto& id : account_ids) {
    api::GrantRequest req{.action = "set",
                          .user_email = target.email,
                          .user_id = target.user_id,
                          .team_id = target.team_id,
                          .level = std::string(level)};
    if (auto r = api_->GrantAction(ctx, id, req); !r) return {granted, Handle(r.error())};
    ++granted;
  }
  if (auto r = Refresh(ctx); !r) return {granted, r};
  return {granted, SharePending(ctx)};
}

Result<void> App::Revoke(const Context& ctx, std::string_view account_id,
                         std::string_view grant_id) {
  RETURN_IF_ERROR(OpenVault(Use::kUse));
  auto r =
      api_->GrantAction(ctx, account_id, {.action = "revoke", .grant_id = std::string(grant_id)});
  if (!r) return Handle(r.error());
  return Refresh(ctx);
}

Result<void> App::SharePending(const Context& ctx) {
  ASSIGN_OR_RETURN(auto key, OpenVault(Use::kPeek));
  auto v = Kept();
  std::map<std::string, std::string> wrapped_for_me;
  for (const auto& a : v->accounts) wrapped_for_me[a.id] = a.account_key;

  // Everything is wrapped before anything is sent: one bad reader key stops
  // the whole step with no key shared.
  std::map<std::string, std::vector<api::KeyForReader>> lists;
  for (const auto& p : v->pending_keys) {
    auto it = wrapped_for_me.find(p.account_id);
    if (it == wrapped_for_me.end() || it->second.empty()) continue;
    ASSIGN_OR_RETURN(SecretBytes account_key, key->AccountKey(it->second));
    ASSIGN_OR_RETURN(std::string wrapped, vault::WrapFor(account_key.Span(), p.public_key));
    lists[p.account_id].push_back({p.user_id, std::move(wrapped)});
  }
  for (const auto& [account_id, keys] : lists) {
    if (auto r = api_->ShareKeys(ctx, account_id, keys); !r) return Handle(r.error());
  }
  return Ok();
}

Json ToJson(const AccessView& v) {
  auto refs = [](const std::vector<Ref>& list) {
    Json out = Json::array();
    for (const auto& r : list) {
      Json j = Json::object();
      j["id"] = r.id;
      j["name"] = r.name;
      out.push_back(std::move(j));
    }
    return out;
  };
  Json entries = Json::array();
  for (const auto& e : v.entries) {
    Json grants = Json::array();
    for (const auto& g : e.grants) {
      Json gj = Json::object();
      gj["account_id"] = g.account_id;
      gj["account_label"] = g.account_label;
      gj["grant_id"] = g.grant_id;
      gj["level"] = g.level;
      grants.push_back(std::move(gj));
    }
    Json ej = Json::object();
    ej["kind"] = e.kind;
    ej["id"] = e.id;
    ej["name"] = e.name;
    ej["grants"] = std::move(grants);
    entries.push_back(std::move(ej));
  }
  Json j = Json::object();
  j["entries"] = std::move(entries);
  j["accounts"] = refs(v.accounts);
  j["teams"] = refs(v.teams);
  return j;
}

}  // namespace vantor::app
