// The self-update: a signed release manifest at a fixed address names the
// newest version, where to download it and its SHA-256; the download goes
// beside the running executable, is checked, and the two files are swapped.
// The release channel at the end is what the page's two update calls use:
// checkUpdate keeps a verified newer release as the offer; applyUpdate
// downloads it beside the running executable with progress, swaps it in and
// hands over to the shell for the relaunch.
//
// The manifest's signature covers the version and the hash only (the message
// of SignedMessage), so the address, size and notes may change without a new
// signature while the content stays bound through the hash.
#ifndef VANTOR_UPDATE_UPDATE_H_
#define VANTOR_UPDATE_UPDATE_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "http/http.h"

namespace vantor::update {

inline const Error ErrBadSignature = NewSentinel("release signature does not verify");
inline const Error ErrBadHash = NewSentinel("downloaded file does not match the release hash");

// The largest executable a download may bring.
inline constexpr int64_t kMaxSize = int64_t{64} << 20;
// Only this much of the manifest's answer is read.
inline constexpr size_t kMaxManifest = 65536;
// One request's overall limit, the whole download included.
inline constexpr std::chrono::seconds kRequestLimit{120};

// The first line of every signed release message. It keeps these signatures
// apart from anything else the release key might ever sign; the signing tool
// and the check both take it from here.
inline constexpr std::string_view kSignatureLine = "vantor-app release manifest";
static_assert(kSignatureLine.size() == 27);

// The release manifest, members in the manifest's order.
struct Release {
  std::string version;
  std::string url;
  std::string sha256;     // 64 hex digits, either case
  int64_t size = 0;       // bytes; used only for progress
  std::string notes;      // left out of the manifest when empty
  std::string signature;  // standard Base64 of the 64-byte Ed25519 signature

  // ErrBadSignature unless `signature` is `public_key`'s Ed25519 signature of
  // SignedMessage(version, sha256).
  Result<void> Verify(std::span<const uint8_t> public_key) const;
};

// Reads one JSON value from the start of `text` into a Release; what follows
// the value is not looked at. Unknown members are ignored, missing ones stay
// empty.
Result<Release> ParseRelease(std::string_view text);
// The manifest as written by the signing tool.
Json ToJson(const Release& release);

// The 28-byte first line, the version exactly as given, a line feed and the
// hash in lower case.
std::string SignedMessage(std::string_view version, std::string_view sha256);

// major.minor.patch of a version text: optional white space around it, one
// optional leading "v", three decimal numbers, then an ignored "-suffix".
using Version = std::array<int64_t, 3>;
std::optional<Version> ParseVersion(std::string_view text);

// True when both parse and the candidate is greater (1.2.3-beta equals 1.2.3).
bool Newer(std::string_view candidate, std::string_view current);

// Called after every write of a download with the bytes written so far and
// the total (-1 when unknown).
using Progress = std::function<void(int64_t done, int64_t total)>;

// The signed release host: its manifest, checked with the release key, and
// the download it names.
class ReleaseSource {
 public:
  // An empty manifest address is a build that never updates itself.
  ReleaseSource(std::string manifest_url, Bytes public_key, std::shared_ptr<http::HttpClient> http);

  // The newest release when it is newer than `current` and its signature
  // verifies; none when it is not newer (its signature is then not looked
  // at). Errors: the transport's, "manifest: HTTP %d", "manifest: %w",
  // ErrBadSignature.
  Result<std::optional<Release>> Check(const Context& ctx, std::string_view current) const;

  // Downloads the release's executable to `destination` (created or
  // truncated, executable), hashing while writing. Errors: the transport's,
  // "download: HTTP %d", the file's, ErrBadHash (hash mismatch, or more than
  // kMaxSize bytes). The destination is left for the caller to remove.
  Result<void> Download(const Context& ctx, const Release& release,
                        const std::filesystem::path& destination, const Progress& progress) const;

  const std::string& ManifestURL() const { return manifest_url_; }

 private:
  std::string manifest_url_;
  Bytes public_key_;
  std::shared_ptr<http::HttpClient> http_;
};

// The release key of the build settings (standard Base64 of 32 bytes). A key
// that does not decode to 32 bytes gives an empty key, which no signature
// verifies against.
Bytes ReleaseKey(std::string_view public_key_base64);

// Puts `new_file` (flushed to disk by the caller) in place of `executable`,
// keeping the running file as executable + ".old"; the folder is synced
// after. First the file is read back from the disk and its SHA-256 must be
// `sha256` (either case), and it is held from that check through the move,
// which must have moved that very file: else ErrBadHash, with the executable
// as it was (a file that was not the checked one is replaced by the old
// program again). On any failure the executable is as it was and the error
// is returned. Linux replaces the path in one rename; Windows, whose running
// program can only be renamed, moves it aside first (retrying while another
// program holds a file), leaving an instant without a program at the path,
// and lets nobody write to the held file meanwhile.
Result<void> Swap(const std::filesystem::path& executable, const std::filesystem::path& new_file,
                  std::string_view sha256);

// When the executable is missing and executable + ".old" is there (a swap cut
// off between its two renames), puts the old file back. True when it did.
bool Recover(const std::filesystem::path& executable);

// Removes the swap's leftovers (".old" and ".new" beside the executable).
// True when nothing is left behind.
bool Cleanup(const std::filesystem::path& executable);

// True for an install that the system's packaging owns and updates (a store
// install on Windows, a package under /usr on Linux): it never updates itself.
bool Packaged(const std::filesystem::path& executable);

// True when this build may offer updates: it has a manifest to ask, its
// version is newer than 0.0.0 and it is not a packaged install.
bool CanUpdate(std::string_view manifest_url, std::string_view version,
               const std::filesystem::path& executable);

// The running program's file.
Result<std::filesystem::path> ExecutablePath();

// Starts `executable` anew with this process's own arguments and working
// folder (the relaunch after a swap). The caller tells the user when it fails.
Result<void> Reopen(const std::filesystem::path& executable);

// The post-update clean-up at start: Recover, then up to 20 tries of
// Cleanup, 500 ms apart, while the previous process may still hold its file.
// True on success.
bool CleanupAfterUpdate(const std::filesystem::path& executable);

// The file beside the executable that a download goes to / that the swap
// moves the running file to.
std::filesystem::path NewPath(const std::filesystem::path& executable);
std::filesystem::path OldPath(const std::filesystem::path& executable);

// The release channel.
inline const Error ErrNoOffer = NewSentinel("no update offered");
// Another applyUpdate is downloading or swapping (or has swapped: the app is
// ending).
inline const Error ErrApplying = NewSentinel("an update is already being applied");

// How long checkUpdate waits for the manifest.
inline constexpr std::chrono::seconds kCheckLimit{8};

struct ChannelOptions {
  std::string version;               // the running version text
  std::filesystem::path executable;  // the running program's file
  // Pushes a whole download percent to the page; called only when it changes.
  std::function<void(int percent)> progress;
  // The swap is done: set the relaunch flag and end the main loop.
  std::function<void()> applied;
  // How long a check may take (tests shorten it).
  std::chrono::milliseconds check_limit = kCheckLimit;
};

class Channel {
 public:
  // Whether this build may update itself at all (CanUpdate) is decided here,
  // once: a channel that may not answers every check with no offer, without
  // asking the release host.
  Channel(ReleaseSource source, ChannelOptions options);

  // null, or {"notes","size","version"} of the offer now kept.
  Result<Json> Check(const Context& ctx);
  // Downloads, checks and swaps in the offer. On failure the ".new" file is
  // removed, the running executable stays as it was and the offer is kept.
  // One at a time: while one runs, and once one has succeeded, another is
  // refused with ErrApplying at once (it would write the same ".new" file).
  Result<void> Apply(const Context& ctx);

 private:
  // Apply's work, once it has the turn.
  Result<void> Apply(const Context& ctx, const Release& release);

  const ReleaseSource source_;
  const ChannelOptions options_;
  const bool can_update_;
  std::mutex mu_;
  std::optional<Release> offered_;  // guarded by mu_
  bool applying_ = false;           // guarded by mu_: an Apply runs, or one succeeded
};

}  // namespace vantor::update

#endif  // VANTOR_UPDATE_UPDATE_H_
