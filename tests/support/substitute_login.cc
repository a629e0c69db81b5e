#include "support/substitute_login.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace vantor::testing {

using namespace std::chrono_literals;

clients::Profile FastOfficial() {
  clients::Profile p = *clients::ForServer("");
  p.after_focus = 100ms;
  p.token_dialog = 200ms;
  p.character_list = 200ms;
  return p;
}

typer::Request FastRequest(std::string email, std::string password) {
  typer::Request r;
  r.profile = FastOfficial();
  r.email = SecretText(std::move(email));
  r.password = SecretText(std::move(password));
  return r;
}

desktop::Window WaitForWindow(desktop::Desktop& desktop, const clients::Profile& profile,
                              std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto w = desktop.FindWindow(profile)) return *w;
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(20ms);
  }
}

const std::vector<std::string> kSubstituteRubinot = {
    "--engine",  "otclient", "--title", "RubinOT",      "--layout",
    "0.35,0.40", "--gap",    "66",      "--characters", "Kara Mage,Tonho"};
const std::vector<std::string> kSubstituteDeusot = {
    "--engine",   "otclient", "--title", "DeusOT",       "--layout",
    "0.23,0.435", "--gap",    "48",      "--characters", "Zed Paladin"};

std::vector<std::string> With(std::vector<std::string> base, std::vector<std::string> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

int CountEvents(const Json& record, const std::string& ev) {
  int n = 0;
  if (!record.contains("events")) return 0;
  for (const Json& e : record["events"]) n += e.value("ev", "") == ev;
  return n;
}

bool Until(const std::function<bool()>& ok, std::chrono::milliseconds bound) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (!ok()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void ExpectCopiesTakenAtOnce(const std::vector<ClipboardSeen>& seen,
                             const std::vector<std::string>& fields) {
  auto blank = [](const ClipboardSeen& s) { return s.owned && s.marked && !s.has_text; };
  int blanks = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    blanks += blank(seen[i]);
    bool copy = !seen[i].marked && seen[i].has_text &&
                std::find(fields.begin(), fields.end(), seen[i].text) != fields.end();
    if (!copy) continue;
    SCOPED_TRACE("the client's copy at change " + std::to_string(i));
    ASSERT_LT(i + 1, seen.size()) << "left on the clipboard";
    EXPECT_TRUE(blank(seen[i + 1])) << "followed by " << (seen[i + 1].marked ? "" : "un")
                                    << "marked content with text \"" << seen[i + 1].text << "\"";
  }
  // Before the first copy asked of the client, and after each.
  EXPECT_GE(blanks, static_cast<int>(fields.size()) + 1);
}

}  // namespace vantor::testing
