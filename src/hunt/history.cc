#include "hunt/history.h"

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <limits>
#include <system_error>

#include "analyser/copy.h"
#include "analyser/split.h"
#include "base/files.h"
#include "base/strings.h"
#include "hunt/journal.h"
#include "hunt/party_hunt.h"
#include "hunt/tracker.h"

namespace vantor::hunt {
namespace {

constexpr std::string_view kJournalSuffix = ".jsonl";
// What every entry line begins with: the writer puts "kind" first. The list
// tells entries apart by it and decodes only the lines it needs.
constexpr std::string_view kHuntLine = R"({"kind":"hunt",)";
constexpr std::string_view kReadingLine = R"({"kind":"reading",)";
constexpr std::string_view kPartyLine = R"({"kind":"party",)";
constexpr std::string_view kEventLine = R"({"kind":"event",)";
// The last reading lines the list keeps, newest last: a damaged last one
// falls back to the one before.
constexpr size_t kKeptReadings = 4;
constexpr size_t kChunk = size_t{1} << 20;

enum class LineKind : int { kHunt = 1, kReading, kParty, kEvent, kOther };

LineKind KindOf(std::string_view line) {
  if (line.starts_with(kReadingLine)) return LineKind::kReading;
  if (line.starts_with(kPartyLine)) return LineKind::kParty;
  if (line.starts_with(kEventLine)) return LineKind::kEvent;
  if (line.starts_with(kHuntLine)) return LineKind::kHunt;
  return LineKind::kOther;
}

// A plain journal name: what FileJournals would have written, nothing that
// names another folder or a device.
Result<void> CheckId(std::string_view id) {
  if (id.empty() || id == "." || id == ".." ||
      id.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
    return ErrInvalidHuntID;
  }
  for (char c : id) {
    if (static_cast<unsigned char>(c) < 0x20) return ErrInvalidHuntID;
  }
  return Ok();
}

std::filesystem::path FileOf(const std::filesystem::path& folder, std::string_view id) {
  std::string name = std::string(id) + std::string(kJournalSuffix);
  return folder / std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size());
}

// Hands each whole line of a file to `fn`, reading it a chunk at a time;
// true in `torn` when the file ends without a newline (a writer that died
// inside its write), whose part is not handed over.
template <class Fn>
Result<void> EachLine(const std::filesystem::path& path, bool& torn, Fn&& fn) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return Errorf("history: cannot read %s", PathText(path).c_str());
  std::string buf(kChunk, '\0');
  std::string carry;  // the start of a line that runs into the next chunk
  torn = false;
  while (f) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    size_t got = static_cast<size_t>(f.gcount());
    if (got == 0) break;
    std::string_view chunk(buf.data(), got);
    for (;;) {
      size_t end = chunk.find('\n');
      if (end == std::string_view::npos) {
        carry.append(chunk);
        break;
      }
      if (carry.empty()) {
        fn(chunk.substr(0, end));
      } else {
        carry.append(chunk.substr(0, end));
        fn(std::string_view(carry));
        carry.clear();
      }
      chunk.remove_prefix(end + 1);
    }
  }
  if (f.bad()) return Errorf("history: reading %s failed", PathText(path).c_str());
  torn = !carry.empty();
  return Ok();
}

// A journal's "hunt" entry.
struct Header {
  std::string id, client, character;
  WallTime started;
  bool party = false;
};

Result<Header> DecodeHeader(std::string_view line) {
  ASSIGN_OR_RETURN(Json j, ParseJson(line));
  if (!j.is_object() || !j.contains("hunt") || !j["hunt"].is_object()) {
    return Errorf("history: no hunt member");
  }
  const Json& h = j["hunt"];
  Header out;
  RETURN_IF_ERROR(ReadMember(h, "id", out.id));
  RETURN_IF_ERROR(ReadMember(h, "client", out.client));
  RETURN_IF_ERROR(ReadMember(h, "character", out.character));
  RETURN_IF_ERROR(ReadMember(h, "party", out.party));
  ASSIGN_OR_RETURN(out.started, ReadTime(h, "started"));
  return out;
}

// One reading entry of either analyser.
struct Read {
  WallTime at;
  std::optional<analyser::Reading> solo;
  std::optional<analyser::PartyReading> party;

  int64_t Session() const { return solo ? solo->session_seconds : party->session_seconds; }
  std::optional<analyser::Value> Balance() const {
    if (party) return analyser::Value{party->balance, false};
    auto it = solo->values.find("balance");
    if (it == solo->values.end()) return std::nullopt;
    return it->second;
  }
  std::optional<analyser::Value> Xp() const {
    if (!solo) return std::nullopt;
    auto it = solo->values.find("xp_gain");
    if (it == solo->values.end()) return std::nullopt;
    return it->second;
  }
};

Result<Read> DecodeRead(std::string_view line, LineKind kind) {
  ASSIGN_OR_RETURN(Json j, ParseJson(line));
  if (!j.is_object()) return Errorf("history: not an object");
  Read out;
  ASSIGN_OR_RETURN(out.at, ReadTime(j, "at"));
  if (kind == LineKind::kParty) {
    if (!j.contains("party")) return Errorf("history: no party member");
    ASSIGN_OR_RETURN(auto p, analyser::PartyReadingFromJson(j["party"]));
    out.party = std::move(p);
  } else {
    if (!j.contains("reading")) return Errorf("history: no reading member");
    ASSIGN_OR_RETURN(auto r, analyser::ReadingFromJson(j["reading"]));
    out.solo = std::move(r);
  }
  return out;
}

Result<Event> DecodeEvent(std::string_view line) {
  ASSIGN_OR_RETURN(Json j, ParseJson(line));
  if (!j.is_object() || !j.contains("event")) return Errorf("history: no event member");
  return EventFromJson(j["event"]);
}

std::optional<Rate> PerHour(const std::optional<analyser::Value>& v, int64_t seconds) {
  if (!v || seconds < kMinSessionSeconds) return std::nullopt;
  __int128 per_hour = __int128{v->value} * 3600 / seconds;
  per_hour = std::clamp<__int128>(per_hour, std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::max());
  return Rate{static_cast<int64_t>(per_hour), v->approximate};
}

// What a journal says, gathered line by line. With `all`, every reading is
// decoded and kept (a hunt opened for its chart); without, only the newest
// few reading lines are kept as text and the last one that decodes is used.
struct Gathered {
  std::optional<Header> header;
  std::vector<Read> readings;
  std::deque<std::string> recent;  // undecoded reading lines, newest last
  std::deque<LineKind> recent_kinds;
  std::vector<Event> events;
  size_t entries = 0;
  bool damaged = false;
};

Result<Gathered> Gather(const std::filesystem::path& path, bool all) {
  Gathered g;
  bool torn = false;
  RETURN_IF_ERROR(EachLine(path, torn, [&](std::string_view line) {
    LineKind kind = KindOf(line);
    switch (kind) {
      case LineKind::kHunt:
        if (!g.header) {
          if (auto h = DecodeHeader(line)) {
            g.header = std::move(*h);
            ++g.entries;
            return;
          }
        } else {
          ++g.entries;  // a second header: only the first one counts
          return;
        }
        g.damaged = true;
        return;
      case LineKind::kReading:
      case LineKind::kParty:
        if (all) {
          if (auto r = DecodeRead(line, kind)) {
            g.readings.push_back(std::move(*r));
            ++g.entries;
          } else {
            g.damaged = true;
          }
        } else {
          g.recent.emplace_back(line);
          g.recent_kinds.push_back(kind);
          if (g.recent.size() > kKeptReadings) {
            g.recent.pop_front();
            g.recent_kinds.pop_front();
          }
          ++g.entries;  // counted as one; its damage shows only if it is used
        }
        return;
      case LineKind::kEvent:
        if (auto e = DecodeEvent(line)) {
          g.events.push_back(std::move(*e));
          ++g.entries;
        } else {
          g.damaged = true;
        }
        return;
      case LineKind::kOther:
        g.damaged = true;
        return;
    }
  }));
  if (torn) g.damaged = true;
  if (!all) {
    // The newest reading line that decodes; the ones after it are damage.
    while (!g.recent.empty()) {
      auto r = DecodeRead(g.recent.back(), g.recent_kinds.back());
      if (r) {
        g.readings.push_back(std::move(*r));
        break;
      }
      g.damaged = true;
      g.recent.pop_back();
      g.recent_kinds.pop_back();
    }
  }
  return g;
}

// The summary of what was gathered, or none when the file held no journal.
std::optional<HuntSummary> Summarise(std::string_view id, const Gathered& g) {
  if (g.entries == 0) return std::nullopt;
  HuntSummary s;
  s.id = std::string(id);
  s.events = g.events;
  s.damaged = g.damaged || !g.header;
  const Read* last = g.readings.empty() ? nullptr : &g.readings.back();
  if (g.header) {
    s.client = g.header->client;
    s.character = g.header->character;
    s.party = g.header->party;
    s.started = g.header->started;
  } else {
    // The header is lost: the name says the client (YYYYMMDD-HHMMSS-client)
    // and the last reading the start.
    if (size_t dash = id.find('-'); dash != std::string_view::npos) {
      if (size_t second = id.find('-', dash + 1); second != std::string_view::npos) {
        s.client = std::string(id.substr(second + 1));
      }
    }
    if (last) s.started = last->at - std::chrono::seconds(last->Session());
    if (last) s.party = last->party.has_value();
  }
  s.ended = last ? last->at : s.started;
  if (last) {
    s.seconds = last->Session();
    auto balance = last->Balance();
    s.balance = balance ? balance->value : 0;
    s.profit_per_hour = PerHour(balance, s.seconds);
    if (!s.party) s.xp_per_hour = PerHour(last->Xp(), s.seconds);
  }
  return s;
}

bool NewerFirst(const HuntSummary& a, const HuntSummary& b) {
  if (a.started != b.started) return a.started > b.started;
  return a.id > b.id;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t y, m, d;
};
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Local midnight of the local day `days` (since 1970-01-01) as a time; the
// offset in force at `near` stands for the one at that midnight.
WallTime LocalMidnight(int64_t days, WallTime near) {
  return WallTime(std::chrono::seconds(days * 86400 - LocalOffsetSeconds(near)));
}

HuntTotals Sum(const std::vector<HuntSummary>& hunts, WallTime from, WallTime now) {
  HuntTotals t;
  for (const HuntSummary& h : hunts) {
    if (h.started < from || h.started > now) continue;
    t.seconds += h.seconds;
    t.balance += h.balance;
    ++t.hunts;
  }
  if (t.seconds > 0)
    t.profit_per_hour = static_cast<int64_t>(__int128{t.balance} * 3600 / t.seconds);
  return t;
}

// A CSV cell: quoted when it holds a separator, a quote or a line break; a
// text that a spreadsheet would take for a formula gets an apostrophe first.
std::string CsvCell(std::string_view text) {
  std::string v(text);
  if (!v.empty() && std::string_view("=+-@\t\r").find(v.front()) != std::string_view::npos) {
    v.insert(v.begin(), '\'');
  }
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Number(const std::optional<Rate>& r) {
  return r ? std::to_string(r->per_hour) : std::string();
}

}  // namespace

Result<std::vector<HuntSummary>> ListHunts(const std::filesystem::path& folder) {
  std::vector<HuntSummary> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return out;
    return Errorf("history: %s: %s", PathText(folder).c_str(), ec.message().c_str());
  }
  for (const auto& entry : it) {
    // Regular files only, not through a link: a journal is a file the app
    // wrote itself.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    std::u8string name = entry.path().filename().u8string();
    std::string text(name.begin(), name.end());
    if (!text.ends_with(kJournalSuffix)) continue;
    std::string id = text.substr(0, text.size() - kJournalSuffix.size());
    if (!CheckId(id)) continue;
    auto g = Gather(entry.path(), /*all=*/false);
    if (!g) continue;  // unreadable now (being deleted, say): left out
    if (auto s = Summarise(id, *g)) out.push_back(std::move(*s));
  }
  std::sort(out.begin(), out.end(), NewerFirst);
  return out;
}

HistoryTotals TotalsOf(const std::vector<HuntSummary>& hunts, WallTime now) {
  auto local_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() +
      LocalOffsetSeconds(now);
  int64_t today = local_seconds >= 0 ? local_seconds / 86400 : (local_seconds - 86399) / 86400;
  // 1970-01-01 was a Thursday: 0 = Sunday.
  int64_t weekday = ((today % 7) + 7 + 4) % 7;
  Civil c = CivilFromDays(today);
  HistoryTotals t;
  t.week = Sum(hunts, LocalMidnight(today - weekday, now), now);
  t.month = Sum(hunts, LocalMidnight(DaysFromCivil(c.y, c.m, 1), now), now);
  return t;
}

Result<HuntView> OpenHunt(const std::filesystem::path& folder, std::string_view id,
                          size_t max_points) {
  RETURN_IF_ERROR(CheckId(id));
  std::filesystem::path path = FileOf(folder, id);
  std::error_code ec;
  auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return ErrNoSuchHunt;
  ASSIGN_OR_RETURN(Gathered g, Gather(path, /*all=*/true));
  auto summary = Summarise(id, g);
  if (!summary) return ErrNoSuchHunt;
  HuntView v;
  v.summary = std::move(*summary);
  v.readings = g.readings.size();
  std::vector<ChartPoint> all;
  all.reserve(g.readings.size());
  for (const Read& r : g.readings) {
    ChartPoint p;
    p.seconds = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(r.at - v.summary.started).count());
    auto balance = r.Balance();
    p.balance = balance ? balance->value : 0;
    if (auto xp = r.Xp()) p.xp = xp->value;
    if (r.party) {
      if (auto split = analyser::SplitLoot(*r.party)) p.share = split->share;
    }
    all.push_back(p);
  }
  // In the hunt's time; a clock set back a little sorts into place.
  std::stable_sort(all.begin(), all.end(),
                   [](const ChartPoint& a, const ChartPoint& b) { return a.seconds < b.seconds; });
  // Thinned by time: the span cut into equal buckets, the last point of each
  // kept, the first point always.
  if (max_points >= 2 && all.size() > max_points) {
    const int64_t first = all.front().seconds, last = all.back().seconds;
    const int64_t span = std::max<int64_t>(last - first, 1);
    const size_t buckets = max_points - 1;
    v.points.push_back(all.front());
    size_t current = SIZE_MAX;
    for (size_t i = 1; i < all.size(); ++i) {
      size_t b = static_cast<size_t>(
          std::clamp<__int128>(__int128{all[i].seconds - first} * buckets / span, 0, buckets - 1));
      if (b == current && v.points.size() > 1) {
        v.points.back() = all[i];
      } else {
        v.points.push_back(all[i]);
        current = b;
      }
    }
  } else {
    v.points = std::move(all);
  }
  if (!g.readings.empty()) {
    const Read& last = g.readings.back();
    // What the hunt's stop put on the clipboard: a party's with its split.
    if (last.party) {
      auto split = analyser::SplitLoot(*last.party);
      v.copy_text = PartySummary(*last.party, split ? std::optional(*split) : std::nullopt,
                                 v.summary.started, last.at);
    } else {
      v.copy_text = analyser::CopyText(*last.solo, v.summary.started, last.at);
    }
  }
  return v;
}

Result<void> DeleteHunt(const std::filesystem::path& folder, std::string_view id) {
  RETURN_IF_ERROR(CheckId(id));
  std::filesystem::path from = FileOf(folder, id);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(from, ec))) {
    return ErrNoSuchHunt;
  }
  std::filesystem::path bin = folder / std::string(kBinFolder);
  RETURN_IF_ERROR(MakeDirs(bin));
  std::filesystem::path to = FileOf(bin, id);
  std::filesystem::remove(to, ec);  // a journal of that name deleted before
  std::filesystem::rename(from, to, ec);
  if (ec)
    return Errorf("history: moving %s to the bin: %s", PathText(from).c_str(),
                  ec.message().c_str());
  return Ok();
}

Result<void> RestoreHunt(const std::filesystem::path& folder, std::string_view id) {
  RETURN_IF_ERROR(CheckId(id));
  std::filesystem::path from = FileOf(folder / std::string(kBinFolder), id);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(from, ec))) {
    return ErrNoSuchHunt;
  }
  std::filesystem::path to = FileOf(folder, id);
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return ErrHuntExists;
  std::filesystem::rename(from, to, ec);
  if (ec)
    return Errorf("history: bringing %s back: %s", PathText(to).c_str(), ec.message().c_str());
  return Ok();
}

std::string CsvText(const std::vector<HuntSummary>& hunts) {
  std::string out =
      "inicio,cliente,personagem,party,duracao_segundos,xp_por_hora,lucro_por_hora,saldo\r\n";
  for (const HuntSummary& h : hunts) {
    out += CsvCell(FormatTime(h.started)) + ',' + CsvCell(h.client) + ',' + CsvCell(h.character) +
           ',' + (h.party ? "1" : "0") + ',' + std::to_string(h.seconds) + ',' +
           Number(h.xp_per_hour) + ',' + Number(h.profit_per_hour) + ',' +
           std::to_string(h.balance) + "\r\n";
  }
  return out;
}

Result<std::filesystem::path> ExportCsv(const std::filesystem::path& folder,
                                        const std::vector<HuntSummary>& hunts, WallTime now) {
  auto local = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() +
               LocalOffsetSeconds(now);
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t rest = local - days * 86400;
  Civil c = CivilFromDays(days);
  std::string name = Format(
      "historico-%04lld%02lld%02lld-%02lld%02lld%02lld.csv", static_cast<long long>(c.y),
      static_cast<long long>(c.m), static_cast<long long>(c.d), static_cast<long long>(rest / 3600),
      static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  RETURN_IF_ERROR(MakeDirs(folder));
  std::filesystem::path path = folder / name;
  RETURN_IF_ERROR(WriteFileAtomic(path, CsvText(hunts)));
  return path;
}

Json ToJson(const HuntSummary& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["client"] = s.client;
  j["character"] = s.character;
  j["party"] = s.party;
  j["started"] = FormatTime(s.started);
  j["ended"] = FormatTime(s.ended);
  j["seconds"] = s.seconds;
  j["xp_per_hour"] = OptionalRate(s.xp_per_hour);
  j["profit_per_hour"] = OptionalRate(s.profit_per_hour);
  j["balance"] = s.balance;
  Json events = Json::array();
  for (const Event& e : s.events) events.push_back(ToJson(e));
  j["events"] = std::move(events);
  j["damaged"] = s.damaged;
  return j;
}

Json ToJson(const HuntTotals& t) {
  Json j = Json::object();
  j["hunts"] = t.hunts;
  j["seconds"] = t.seconds;
  j["balance"] = t.balance;
  j["profit_per_hour"] = t.profit_per_hour ? Json(*t.profit_per_hour) : Json(nullptr);
  return j;
}

Json ToJson(const HistoryTotals& t) {
  Json j = Json::object();
  j["week"] = ToJson(t.week);
  j["month"] = ToJson(t.month);
  return j;
}

Json ToJson(const HuntView& v) {
  Json j = Json::object();
  j["summary"] = ToJson(v.summary);
  Json points = Json::array();
  for (const ChartPoint& p : v.points) {
    Json pj = Json::array({p.seconds, p.balance, p.xp ? Json(*p.xp) : Json(nullptr),
                           p.share ? Json(*p.share) : Json(nullptr)});
    points.push_back(std::move(pj));
  }
  j["points"] = std::move(points);
  j["readings"] = v.readings;
  j["copy_text"] = v.copy_text;
  return j;
}

}  // namespace vantor::hunt
