// settings.json: the device token (protected), the user's order of each
// account's characters, the risk notice's answer and one login-field
// calibration per game client. Every change is written to disk at once.
//
// Threads: every method may be called from any thread. One mutex guards the
// record and is held through each file write and each protector call, so
// saves never interleave and the file always holds a whole record.
// Lock order: the account core's mutex, when held, comes before this one.
// A setter whose write fails returns the error but keeps the change in memory;
// the next successful write saves it too.
#ifndef VANTOR_STORE_STORE_H_
#define VANTOR_STORE_STORE_H_

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "base/time_format.h"
#include "store/protector.h"

namespace vantor::store {

// A point as fractions of the client area (x = column / width).
struct RelativePoint {
  double x = 0;
  double y = 0;
  bool operator==(const RelativePoint&) const = default;
};

struct FieldCalibration {
  RelativePoint email;
  RelativePoint password;
  int width = 0;  // client area at calibration, pixels
  int height = 0;
  double scale = 0;  // the client's layout scale; 0 when unknown
  bool operator==(const FieldCalibration&) const = default;
};

class Store {
 public:
  // Loads `path` when it exists; a missing file is an empty store (nothing is
  // written until the first change). A file that cannot be read fails, and
  // is left as it is. A file that was read but is not settings JSON (torn,
  // emptied, edited by hand) does not stop the app: it is moved aside whole
  // (MoveAsideDamaged, local time `now`) and the store starts empty, without
  // a pairing; when even that move fails, the file stays as it was and the
  // store lives in memory only, writing nothing over it. Damaged() tells
  // which happened.
  static Result<std::unique_ptr<Store>> Open(std::filesystem::path path,
                                             std::shared_ptr<Protector> protector,
                                             WallTime now = std::chrono::system_clock::now());

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The device token in the clear; empty when none is stored. Unprotected anew
  // on every call: the clear token is never kept here, and the caller wipes
  // the copy it gets once it has handed it on.
  Result<std::string> Token() const;
  // Protects and stores the token ("" removes it), then saves.
  Result<void> SetToken(std::string_view token);

  // Under the key account_id + "/" + character name, exact case.
  std::optional<int> Position(std::string_view account_id, std::string_view character) const;
  Result<void> SetPosition(std::string_view account_id, std::string_view character, int position);

  std::optional<store::FieldCalibration> Calibration(std::string_view client_id) const;
  Result<void> SetCalibration(std::string_view client_id, const store::FieldCalibration& c);

  bool RiskAccepted() const;
  Result<void> AcceptRisk();

  const std::filesystem::path& Path() const { return path_; }

  // What became of a file that could not be read as settings at Open (set
  // aside to SetAside(), the store starting empty; or kept).
  using Damage = vantor::Damage;
  Damage Damaged() const { return damage_; }
  const std::filesystem::path& SetAside() const { return set_aside_; }

  // The whole record, as saved (for tests of the file form).
  struct Record {
    std::string token;  // protected, Base64
    std::map<std::string, int> positions;
    bool risk_accepted = false;
    bool always_on_top = false;
    std::map<std::string, store::FieldCalibration> calibrations;
  };

 private:
  Store(std::filesystem::path path, std::shared_ptr<Protector> protector)
      : path_(std::move(path)), protector_(std::move(protector)) {}
  // Writes the whole record (nothing when a damaged file had to stay where
  // it was); mu_ must be held.
  Result<void> Save();

  mutable std::mutex mu_;
  std::filesystem::path path_;
  std::shared_ptr<Protector> protector_;
  Record d_;
  Damage damage_ = Damage::kNone;  // set by Open only
  std::filesystem::path set_aside_;
};

// The file form of a record, and back (exposed for tests).
std::string EncodeSettings(const Store::Record& d);
Result<Store::Record> DecodeSettings(std::string_view text);

}  // namespace vantor::store

#endif  // VANTOR_STORE_STORE_H_
