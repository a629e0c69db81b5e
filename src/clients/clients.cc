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
  t[0].ID = "official";
  t[0].Name = "Tibia";
  t[0].ProcessNames = {"client.exe"};
  t[0].LoginTitle = Compile("^Tibia$");
  t[0].Engine = Engine::kQt;
  t[0].LoginAnchor = {EdgeStart, EdgeStart};
  t[0].AfterFocus = milliseconds(300);
  t[0].TokenDialog = milliseconds(2000);
  t[0].CharacterList = milliseconds(4000);

  t[1].ID = "rubinot";
  t[1].Name = "RubinOT";
  t[1].ProcessNames = {"rubinot_dx.exe", "rubinot_gl.exe", "rubinot.exe"};
  t[1].LoginTitle = Compile("(?i)^rubinot( client)?$");
  t[1].Engine = Engine::kOTClient;
  t[1].EmailField = {0.5, 0.42};
  t[1].PasswordField = {0.5, 0.53};
  t[1].LoginAnchor = {EdgeMiddle, EdgeMiddle};
  t[1].AfterFocus = milliseconds(300);
  t[1].TokenDialog = milliseconds(2200);
  t[1].CharacterList = milliseconds(4500);

  t[2].ID = "deusot";
  t[2].Name = "DeusOT";
  t[2].ProcessNames = {"deusot.exe", "deusot_dx.exe", "deusot_gl.exe"};
  t[2].LoginTitle = Compile("(?i)^deusot( client)?$");
  t[2].Engine = Engine::kOTClient;
  t[2].EmailField = {0.28, 0.455};
  t[2].PasswordField = {0.28, 0.535};
  t[2].LoginAnchor = {EdgeStart, EdgeMiddle};
  t[2].AfterFocus = milliseconds(300);
  t[2].TokenDialog = milliseconds(2200);
  t[2].CharacterList = milliseconds(4500);
  return t;
}

// Built once, on first use, and never changed; every lookup hands out copies.
const std::vector<Profile>& Table() {
  static const std::vector<Profile> table = MakeTable();
  return table;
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
  if (!p.LoginTitle) return false;
  std::string_view t = TrimSpace(title);
  return re2::RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), *p.LoginTitle);
}

bool OwnsProcess(const Profile& p, std::string_view executable) {
  std::string name = AsciiLower(executable);
  for (const auto& n : p.ProcessNames) {
    if (n == name) return true;
  }
  return false;
}

std::optional<Profile> Watchable(std::string_view id) {
  for (const auto& p : Table()) {
    if (p.ID == id) return p;
  }
  return std::nullopt;
}

std::vector<Profile> Watched() { return Table(); }

}  // namespace vantor::clients
