// hunt.json: per game client, where the user marked the Hunt Analyser, the
// client size at the time, the calibrated glyph table and the HUD corner;
// plus the client watched last. Every change is written to disk at once.
#ifndef VANTOR_HUNT_SETTINGS_H_
#define VANTOR_HUNT_SETTINGS_H_

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "analyser/glyphs.h"
#include "base/error.h"
#include "base/files.h"
#include "base/image.h"
#include "base/time_format.h"

namespace vantor::hunt {

// The file exists but does not hold hunt settings.
inline const Error ErrSettingsUnreadable = NewSentinel("hunt settings file is unreadable");

// A rectangle in client-area pixels.
struct Box {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  vantor::Rect Rect() const { return {x, y, w, h}; }
  bool operator==(const Box&) const = default;
};

// A client-area size; written with the members "X" and "Y".
struct Size {
  int x = 0;
  int y = 0;
  bool operator==(const Size&) const = default;
};

struct ClientSettings {
  Box crop;
  Size client_size;         // the mark holds only while the client has this size
  analyser::Glyphs glyphs;  // empty: the default table
  std::string corner;       // empty: top-left
  bool operator==(const ClientSettings&) const = default;
};

class Settings {
 public:
  struct Saved {
    std::map<std::string, ClientSettings> clients;
    std::string last;
    bool operator==(const Saved&) const = default;
  };

  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // A copy of the client's settings; empty when it has none.
  ClientSettings Get(std::string_view client) const;
  // Applies `change` to a copy of the client's settings and stores the result,
  // then saves. The change stays in memory even when the save fails.
  Result<void> Update(std::string_view client, const std::function<void(ClientSettings&)>& change);
  // The client watched last; empty when none.
  std::string LastClient() const;
  // Sets the client watched last and saves, unless it is already that one.
  Result<void> Remember(std::string_view client);

  const std::filesystem::path& Path() const { return path_; }

  // What became of a file that could not be read at load time (set aside
  // to SetAside(), these settings starting empty; or kept).
  using Damage = vantor::Damage;
  Damage Damaged() const { return damage_; }
  const std::filesystem::path& SetAside() const { return set_aside_; }

 private:
  friend Result<std::unique_ptr<Settings>> LoadSettings(std::filesystem::path path, WallTime now);
  explicit Settings(std::filesystem::path path) : path_(std::move(path)) {}
  // Writes the whole file; mu_ must be held, and stays held through the write
  // so that two changes never race to the disk.
  Result<void> Save();

  mutable std::mutex mu_;
  std::filesystem::path path_;
  Saved d_;
  Damage damage_ = Damage::kNone;
  std::filesystem::path set_aside_;
};

// A missing file gives empty settings and writes nothing until the first
// change. A file that cannot be read or is not hunt settings does not stop
// the app, nor is it lost: it is moved aside to
// "hunt.json.damaged-YYYYMMDD-HHMMSS" (local time `now`) and the settings
// start empty; when even that move fails, it stays where it is and the
// settings live in memory only. damage() tells which happened. A mark (one
// with an area) that does not lie inside the client size stored with it is
// dropped on load, as the page's marks are refused. Never fails today; the Result is kept for
// callers that pass errors on.
Result<std::unique_ptr<Settings>> LoadSettings(std::filesystem::path path,
                                               WallTime now = std::chrono::system_clock::now());

// Whether a mark lies wholly inside a client area of `size` (and has an area
// of its own), in arithmetic that no stored or sent number can overflow.
bool CropInside(const Box& crop, Size size);

// The file form and back (open to tests and the fuzzer).
std::string EncodeHuntSettings(const Settings::Saved& d);
Result<Settings::Saved> DecodeHuntSettings(std::string_view text);

}  // namespace vantor::hunt

#endif  // VANTOR_HUNT_SETTINGS_H_
