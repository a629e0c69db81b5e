#include "hunt/journal.h"

#include <fstream>
#include <system_error>

#include "base/files.h"
#include "base/strings.h"

namespace vantor::hunt {
namespace {

class FileJournal final : public Journal {
 public:
  explicit FileJournal(AppendFile file) : file_(std::move(file)) {}
  // Each entry is one write of one line, so a crash loses at most the entry
  // being written and never mixes two of them.
  Result<void> Write(const Entry& e) override { return file_.AppendLine(EncodeEntry(e)); }
  Result<void> Close() override { return file_.Close(); }

 private:
  AppendFile file_;
};

// A writer that died inside its write (the system may stop a write at a page
// boundary when the process is killed) leaves a line without its newline; the
// next entry would run into it. The journal is cut back to its last whole
// line before it is continued: that entry was lost with the writer anyway.
Result<void> DropTornTail(const std::filesystem::path& path) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec)
    return ec == std::errc::no_such_file_or_directory ? Ok()
                                                      : Errorf("journal: %s", ec.message().c_str());
  std::ifstream f(path, std::ios::binary);
  if (!f) return Errorf("journal: cannot read its end");
  uintmax_t end = size, keep = 0;
  char buf[4096];
  while (end > 0 && keep == 0) {
    uintmax_t start = end > sizeof buf ? end - sizeof buf : 0;
    f.seekg(static_cast<std::streamoff>(start));
    f.read(buf, static_cast<std::streamsize>(end - start));
    if (!f) return Errorf("journal: cannot read its end");
    for (uintmax_t i = end - start; i > 0; --i) {
      if (buf[i - 1] == '\n') {
        keep = start + i;
        break;
      }
    }
    end = start;
  }
  if (keep == size) return Ok();
  f.close();
  std::filesystem::resize_file(path, keep, ec);
  if (ec) return Errorf("journal: cutting a torn last line: %s", ec.message().c_str());
  return Ok();
}

Result<const Json*> Member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Errorf("json: %s: missing", key);
  return &*it;
}

}  // namespace

Json ToJson(const Entry& e) {
  Json out = Json::object();
  out["kind"] = e.kind;
  out["at"] = FormatTime(e.at);
  if (e.hunt) {
    Json h = Json::object();
    h["id"] = e.hunt->id;
    h["client"] = e.hunt->client;
    h["started"] = FormatTime(e.hunt->started);
    if (e.hunt->party) h["party"] = true;
    out["hunt"] = std::move(h);
  }
  if (e.reading) out["reading"] = analyser::ToJson(*e.reading);
  if (e.event) out["event"] = ToJson(*e.event);
  if (e.party) out["party"] = analyser::ToJson(*e.party);
  return out;
}

std::string EncodeEntry(const Entry& e) { return WriteJson(ToJson(e)); }

Result<Entry> DecodeEntry(std::string_view line) {
  ASSIGN_OR_RETURN(Json j, ParseJson(line));
  if (!j.is_object()) return Errorf("journal entry: want object, got %s", j.type_name());
  Entry e;
  RETURN_IF_ERROR(ReadMember(j, "kind", e.kind));
  ASSIGN_OR_RETURN(e.at, ReadTime(j, "at"));
  if (e.kind == kEntryHunt) {
    ASSIGN_OR_RETURN(const Json* h, Member(j, "hunt"));
    RETURN_IF_ERROR(ExpectObject(*h, "hunt"));
    HuntHeader header;
    RETURN_IF_ERROR(ReadMember(*h, "id", header.id));
    RETURN_IF_ERROR(ReadMember(*h, "client", header.client));
    ASSIGN_OR_RETURN(header.started, ReadTime(*h, "started"));
    RETURN_IF_ERROR(ReadMember(*h, "party", header.party));
    e.hunt = std::move(header);
  } else if (e.kind == kEntryReading) {
    ASSIGN_OR_RETURN(const Json* r, Member(j, "reading"));
    ASSIGN_OR_RETURN(auto reading, analyser::ReadingFromJson(*r));
    e.reading = std::move(reading);
  } else if (e.kind == kEntryParty) {
    ASSIGN_OR_RETURN(const Json* r, Member(j, "party"));
    ASSIGN_OR_RETURN(auto reading, analyser::PartyReadingFromJson(*r));
    e.party = std::move(reading);
  } else if (e.kind == kEntryEvent) {
    ASSIGN_OR_RETURN(const Json* ev, Member(j, "event"));
    ASSIGN_OR_RETURN(auto event, EventFromJson(*ev));
    e.event = std::move(event);
  } else {
    return Errorf("journal entry: unknown kind \"%s\"", e.kind.c_str());
  }
  return e;
}

JournalText ReadJournal(std::string_view text) {
  JournalText out;
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      out.torn_tail = true;
      break;
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    auto e = DecodeEntry(line);
    if (e) {
      out.entries.push_back(std::move(*e));
    } else {
      out.bad_lines.push_back(number);
    }
  }
  return out;
}

OpenJournal FileJournals(std::filesystem::path folder) {
  return
      [folder = std::move(folder)](std::string_view hunt_id) -> Result<std::unique_ptr<Journal>> {
        if (hunt_id.empty() || hunt_id.find_first_of("/\\:") != std::string_view::npos) {
          return ErrInvalidHuntID;
        }
        RETURN_IF_ERROR(MakeDirs(folder));
        std::string name = std::string(hunt_id) + ".jsonl";
        std::filesystem::path path =
            folder / std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size());
        RETURN_IF_ERROR(DropTornTail(path));
        ASSIGN_OR_RETURN(AppendFile file, AppendFile::Open(path));
        return std::unique_ptr<Journal>(std::make_unique<FileJournal>(std::move(file)));
      };
}

}  // namespace vantor::hunt
