#include "clients/clients.h"

#include <re2/re2.h>

#include "base/strings.h"

namespace vantor::clients {
namespace {

using std::chrono::milliseconds;

std::shared_ptr<const re2::RE2> Compile(const char* pattern) {
  // RE2 takes "(?i)" inline, so the table's patterns are used as they stand.
  auto re = std::make_shared<const re2::RE2>(pattern, re2::RE2::Quiet);
  return re;
}

std::vector<Profile> MakeTable() {
  std::vector<Profile> t(3);
  t[0].id = "official";
  t[0].name = "Tibia";
  t[0].process_names = {"client.exe"};
  t[0].login_title = Compile("^Tibia$");
  t[0].engine = Engine::kQt;
  t[0].login_anchor = {kEdgeStart, kEdgeStart};
  t[0].after_focus = milliseconds(300);
  t[0].token_dialog = milliseconds(2000);
  t[0].character_list = milliseconds(4000);

  t[1].id = "rubinot";
  t[1].name = "RubinOT";
  t[1].process_names = {"rubinot_dx.exe", "rubinot_gl.exe", "rubinot.exe"};
  t[1].login_title = Compile("(?i)^rubinot( client)?$");
  t[1].engine = Engine::kOTClient;
  t[1].email_field = {0.5, 0.42};
  t[1].password_field = {0.5, 0.53};
  t[1].login_anchor = {kEdgeMiddle, kEdgeMiddle};
  t[1].after_focus = milliseconds(300);
  t[1].token_dialog = milliseconds(2200);
  t[1].character_list = milliseconds(4500);

  t[2].id = "deusot";
  t[2].name = "DeusOT";
  t[2].process_names = {"deusot.exe", "deusot_dx.exe", "deusot_gl.exe"};
  t[2].login_title = Compile("(?i)^deusot( client)?$");
  t[2].engine = Engine::kOTClient;
  t[2].email_field = {0.28, 0.455};
  t[2].password_field = {0.28, 0.535};
  t[2].login_anchor = {kEdgeStart, kEdgeMiddle};
  t[2].after_focus = milliseconds(300);
  t[2].token_dialog = milliseconds(2200);
  t[2].character_list = milliseconds(4500);
  return t;
}

// Built once, on first use, and never changed; every lookup hands out copies.
const std::vector<Profile>& Table() {
  static const std::vector<Profile> kTable = MakeTable();
  return kTable;
}

}  // namespace

std::string_view EngineName(Engine e) {
  switch (e) {
    case Engine::kQt:
      return "qt";
    case Engine::kOTClient:
      return "otclient";
    case Engine::kNone:
      break;
  }
  return "";
}

std::optional<Profile> ForServer(std::string_view server) {
  std::string key = AsciiLower(TrimSpace(server));
  const auto& t = Table();
  if (key.empty() || key == "global") return t[0];
  if (key == "rubinot") return t[1];
  if (key == "deusot" || key == "deusold") return t[2];
  return std::nullopt;
}

bool AtLogin(const Profile& p, std::string_view title) {
  if (!p.login_title) return false;
  std::string_view t = TrimSpace(title);
  return re2::RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), *p.login_title);
}

bool OwnsProcess(const Profile& p, std::string_view executable) {
  std::string name = AsciiLower(executable);
  for (const auto& n : p.process_names) {
    if (n == name) return true;
  }
  return false;
}

std::optional<Profile> Watchable(std::string_view id) {
  for (const auto& p : Table()) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

std::vector<Profile> Watched() { return Table(); }

}  // namespace vantor::clients
