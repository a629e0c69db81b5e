#include "shell/hunt_calls.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files.h"
#include "base/json.h"
#include "capture/capture.h"
#include "clients/clients.h"

namespace vantor::shell {
namespace {

using hunt::Hunting;

inline constexpr int kDiagnosisWidth = 360;
inline constexpr int kWideWidth = 1180, kWideHeight = 820;
inline constexpr int kNarrowWidth = 440, kNarrowHeight = 700;

std::string DataURL(const std::vector<uint8_t>& jpeg) {
  return "data:image/jpeg;base64," + Base64Encode(std::span<const uint8_t>(jpeg));
}

// Argument 0 as one of the clients the hunt side watches.
Result<clients::Profile> WatchableArg(const Args& args) {
  std::string id;
  RETURN_IF_ERROR(Arg(args, 0, id));
  auto p = clients::Watchable(id);
  if (!p) return Errorf("unknown client");
  return *p;
}

// Argument i as a crop box {"x","y","w","h"} in snapshot pixels.
Result<hunt::Box> CropArg(const Args& args, size_t i) {
  if (args.size() <= i) return Errorf("missing argument %zu", i);
  const Json& v = args[i];
  if (!v.is_object()) return Errorf("argument %zu: cannot read %s as crop", i, v.type_name());
  hunt::Box b;
  RETURN_IF_ERROR(ReadMember(v, "x", b.x));
  RETURN_IF_ERROR(ReadMember(v, "y", b.y));
  RETURN_IF_ERROR(ReadMember(v, "w", b.w));
  RETURN_IF_ERROR(ReadMember(v, "h", b.h));
  return b;
}

Json ClientView(const Hunting::ClientRow& c) {
  Json v = Json::object();  // a record: declared order
  v["id"] = c.id;
  v["name"] = c.name;
  v["running"] = c.running;
  v["marked"] = c.marked;
  v["calibrated"] = c.calibrated;
  v["corner"] = c.corner;
  v["last"] = c.last;
  return v;
}

Json ProbeView(const capture::Probe& p) {
  Json j = Json::object();  // the probe's own members first, then ours
  j["method"] = p.method;
  j["blank"] = p.blank;
  j["took_ns"] = static_cast<int64_t>(p.took.count());
  if (!p.error.empty()) j["error"] = p.error;
  j["ms"] =
      static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(p.took).count());
  if (p.snapshot.Width() > 0 && p.snapshot.Height() > 0) {
    if (auto pv = capture::NewPreview(p.snapshot.View(), kDiagnosisWidth))
      j["image"] = DataURL(pv->jpeg);
  }
  return j;
}

Json DiagnosisView(const Hunting::Diagnosis& d) {
  Json rows = Json::array();
  for (const capture::Probe& p : d.probes) rows.push_back(ProbeView(p));
  Json client_size = Json::object();
  client_size["height"] = d.client.height;
  client_size["width"] = d.client.width;
  Json j = Json::object();  // a map: ascending keys
  j["affinity"] = d.affinity ? *d.affinity : uint32_t{0};
  if (!d.affinity) j["affinity_error"] = d.affinity.error().Message();
  j["client"] = std::move(client_size);
  j["probes"] = std::move(rows);
  j["scale"] = d.scale;
  return j;
}

}  // namespace

// Each call reads its arguments, asks Hunting, and writes the answer as the
// page reads it.
void AddHuntCalls(CallTable& t, HuntCalls c) {
  // Every handler shares the hunting object and the window, so neither goes
  // while a worker still uses it.
  auto h = c.hunting;
  auto window = c.window;
  auto open = c.open;
  auto copy = c.copy;

  t["huntClients"] = [h](const Args&) -> Outcome {
    Json rows = Json::array();
    for (const Hunting::ClientRow& row : h->Clients()) rows.push_back(ClientView(row));
    return rows;
  };

  t["huntSnapshot"] = [h, window](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(Hunting::Snapshot shot, h->TakeSnapshot(client));
    window->SetSize(kWideWidth, kWideHeight);  // room to mark the analyser
    Json j = Json::object();                   // a map: ascending keys
    j["height"] = shot.height;
    j["image"] = DataURL(shot.preview.jpeg);
    j["width"] = shot.width;
    return j;
  };

  t["huntSetCrop"] = [h, window](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(hunt::Box box, CropArg(args, 1));
    ASSIGN_OR_RETURN(Hunting::CropReading reading, h->SetCrop(client, box));
    window->SetSize(kNarrowWidth, kNarrowHeight);
    Json j = Json::object();
    j["fields"] = reading.fields;
    j["lines"] = reading.lines;
    j["party"] = reading.party;
    j["readable"] = reading.readable;
    j["session_seconds"] = reading.session_seconds;
    return j;
  };

  t["huntCancelCrop"] = [window](const Args&) -> Outcome {
    window->SetSize(kNarrowWidth, kNarrowHeight);
    return Outcome();
  };

  t["huntCalibrate"] = [h](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(int fields, h->Calibrate(client));
    Json j = Json::object();
    j["fields"] = fields;
    return j;
  };

  t["huntSplit"] = [h](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(hunt::PartyState split, h->SplitCopy(client));
    return hunt::ToJson(split);
  };

  t["huntCorner"] = [h](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    std::string corner;
    RETURN_IF_ERROR(Arg(args, 1, corner));
    return h->SetCorner(client, corner);
  };

  t["huntStart"] = [h](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    return h->Start(client);
  };

  t["huntStop"] = [h, copy](const Args&) -> Outcome {
    ASSIGN_OR_RETURN(hunt::Tracker::Finished done, h->Stop());
    // Without a hunt there is no summary, and the user's clipboard is left
    // as it is.
    bool copied = done.had_hunt && !done.text.empty();
    if (copied) RETURN_IF_ERROR(copy(done.text));
    Json j = Json::object();
    j["copied"] = copied;
    j["text"] = copied ? done.text : std::string();
    return j;
  };

  t["huntRegister"] = [open, site = c.site](const Args&) -> Outcome {
    return OpenSiteLink(open, site, SiteOrigin(site) + "/dashboard?register=");
  };

  t["huntJournals"] = [h, open](const Args&) -> Outcome {
    const std::filesystem::path& folder = h->Journals();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Errorf("create %s: %s", PathText(folder).c_str(), ec.message().c_str());
    // A folder of our own, not a link from outside: no site check.
    return open(PathText(folder));
  };

  t["huntDiagnose"] = [h](const Args& args) -> Outcome {
    ASSIGN_OR_RETURN(clients::Profile client, WatchableArg(args));
    ASSIGN_OR_RETURN(Hunting::Diagnosis d, h->Diagnose(client));
    return DiagnosisView(d);
  };
}

}  // namespace vantor::shell
