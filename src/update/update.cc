#include "update/update.h"

#include <openssl/evp.h>

#include <charconv>
#include <system_error>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/openssl_ptr.h"
#include "base/strings.h"
#include "update/platform.h"
#include "update/writer.h"

namespace vantor::update {
namespace {

// The download went past kMaxSize; reading stopped there.
const Error ErrOverLimit = NewSentinel("download past the size limit");

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal integer of 0 or more; a leading "+" and leading zeros are fine.
std::optional<int64_t> ParseNumber(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
  return n;
}

// Removes a file; an absent file counts as removed.
bool RemoveIfPresent(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !ec || ec == std::errc::no_such_file_or_directory;
}

}  // namespace

std::string SignedMessage(std::string_view version, std::string_view sha256) {
  std::string m;
  m.reserve(kSignatureLine.size() + version.size() + sha256.size() + 2);
  m.append(kSignatureLine);
  m.push_back('\n');
  m.append(version);
  m.push_back('\n');
  m.append(AsciiLower(sha256));
  return m;
}

Result<void> Release::Verify(std::span<const uint8_t> public_key) const {
  auto sig = Base64Decode(signature);
  if (!sig || public_key.size() != 32) return ErrBadSignature;
  Pkey key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  MdCtx md(EVP_MD_CTX_new());
  if (!key || !md) return ErrBadSignature;
  // Plain Ed25519: no digest of our own, no context string.
  if (EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return ErrBadSignature;
  }
  std::string message = SignedMessage(version, sha256);
  if (EVP_DigestVerify(md.get(), sig->data(), sig->size(),
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
    return ErrBadSignature;
  }
  return Ok();
}

Result<Release> ParseRelease(std::string_view text) {
  ASSIGN_OR_RETURN(Json j, ParseJsonPrefix(text));
  RETURN_IF_ERROR(ExpectObject(j, "release"));
  Release r;
  if (j.is_null()) return r;
  RETURN_IF_ERROR(ReadMember(j, "version", r.version));
  RETURN_IF_ERROR(ReadMember(j, "url", r.url));
  RETURN_IF_ERROR(ReadMember(j, "sha256", r.sha256));
  RETURN_IF_ERROR(ReadMember(j, "size", r.size));
  RETURN_IF_ERROR(ReadMember(j, "notes", r.notes));
  RETURN_IF_ERROR(ReadMember(j, "signature", r.signature));
  return r;
}

Json ToJson(const Release& r) {
  Json j = Json::object();
  j["version"] = r.version;
  j["url"] = r.url;
  j["sha256"] = r.sha256;
  j["size"] = r.size;
  if (!r.notes.empty()) j["notes"] = r.notes;
  j["signature"] = r.signature;
  return j;
}

std::optional<Version> ParseVersion(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.starts_with('v')) text.remove_prefix(1);
  if (auto dash = text.find('-'); dash != text.npos) text = text.substr(0, dash);
  Version v{};
  for (size_t i = 0; i < 3; ++i) {
    size_t dot = text.find('.');
    if ((i < 2) != (dot != text.npos)) return std::nullopt;  // not exactly three parts
    auto n = ParseNumber(text.substr(0, dot));
    if (!n) return std::nullopt;
    v[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

bool Newer(std::string_view candidate, std::string_view current) {
  auto a = ParseVersion(candidate);
  auto b = ParseVersion(current);
  if (!a || !b) return false;
  return *a > *b;  // lexicographic: major, then minor, then patch
}

ReleaseSource::ReleaseSource(std::string manifest_url, Bytes public_key,
                             std::shared_ptr<http::HttpClient> http)
    : manifest_url_(std::move(manifest_url)),
      public_key_(std::move(public_key)),
      http_(std::move(http)) {}

Result<std::optional<Release>> ReleaseSource::Check(const Context& ctx,
                                                    std::string_view current) const {
  http::HttpRequest req{"GET", manifest_url_, {{"Cache-Control", "no-cache"}}, ""};
  ASSIGN_OR_RETURN(auto res, http_->Do(ctx, req, kMaxManifest));
  if (res.status != 200) return Errorf("manifest: HTTP %d", res.status);
  auto release = ParseRelease(res.body);
  if (!release) return Wrap(release.error(), "manifest");
  if (!Newer(release->version, current)) return std::optional<Release>();
  if (!release->Verify(public_key_)) return ErrBadSignature;
  return std::optional<Release>(std::move(*release));
}

Result<void> ReleaseSource::Download(const Context& ctx, const Release& release,
                                     const std::filesystem::path& destination,
                                     const Progress& progress) const {
  std::optional<HashingWriter> out;
  int64_t total = -1;
  int64_t done = 0;
  // Reading stops one byte past the limit: that byte alone tells an
  // executable that is too large.
  const int64_t limit = kMaxSize + 1;
  http::HttpStream stream{[&](int status, int64_t content_length) -> Result<void> {
                            if (status != 200) return Errorf("download: HTTP %d", status);
                            ASSIGN_OR_RETURN(auto writer, HashingWriter::Create(destination));
                            out.emplace(std::move(writer));
                            total = release.size >= 1 ? release.size : content_length;
                            return Ok();
                          },
                          [&](std::string_view piece) -> Result<void> {
                            bool over = static_cast<int64_t>(piece.size()) > limit - done;
                            if (over) piece = piece.substr(0, static_cast<size_t>(limit - done));
                            size_t written = 0;
                            auto r = out->Write(piece, written);
                            done += static_cast<int64_t>(written);
                            if (progress) progress(done, total);
                            if (!r) return r;
                            if (over) return ErrOverLimit;
                            return Ok();
                          }};
  auto copied = http_->Stream(ctx, {"GET", release.url, {}, ""}, stream);
  if (!out) return copied;  // nothing was created
  auto closed = out->Close();
  if (!copied && !Is(copied.error(), ErrOverLimit)) return copied;
  if (!closed) return closed;
  if (done > kMaxSize) return ErrBadHash;
  if (out->HexDigest() != AsciiLower(release.sha256)) return ErrBadHash;
  return Ok();
}

Bytes ReleaseKey(std::string_view public_key_base64) {
  auto decoded = Base64Decode(public_key_base64);
  if (!decoded || decoded->size() != 32) return {};
  return std::move(*decoded);
}

std::filesystem::path NewPath(const std::filesystem::path& executable) {
  std::filesystem::path p = executable;
  p += ".new";
  return p;
}

std::filesystem::path OldPath(const std::filesystem::path& executable) {
  std::filesystem::path p = executable;
  p += ".old";
  return p;
}

Result<void> Swap(const std::filesystem::path& executable, const std::filesystem::path& new_file,
                  std::string_view sha256) {
  // The bytes checked are the file's as it lies on the disk now, not those
  // the download passed on: another program may have put a file of its own
  // at the name meanwhile, or written into the one there. The file stays
  // held from that check through the move.
  ASSIGN_OR_RETURN(platform::HeldFilePtr held, platform::Hold(new_file));
  Sha256 hash;
  if (!hash.Started()) return Errorf("sha256: cannot start a hash");
  std::vector<char> buf(1 << 16);
  int64_t total = 0;
  for (;;) {
    ASSIGN_OR_RETURN(size_t n, platform::Read(*held, buf));
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    if (total > kMaxSize) return ErrBadHash;
    hash.Add(std::string_view(buf.data(), n));
  }
  if (hash.Hex() != AsciiLower(sha256)) return ErrBadHash;
  RETURN_IF_ERROR(platform::Swap(executable, new_file, OldPath(executable)));
  // And what the swap moved is that very file, not one put at the name
  // between the check and the move: else the old program goes back.
  if (!platform::SameFile(*held, executable)) {
    (void)MoveOver(OldPath(executable), executable);
    return Wrap(ErrBadHash, "replaced before the swap");
  }
  return Ok();
}

bool Recover(const std::filesystem::path& executable) {
  std::error_code ec;
  if (std::filesystem::exists(executable, ec) || ec) return false;
  if (!std::filesystem::exists(OldPath(executable), ec)) return false;
  return MoveOver(OldPath(executable), executable).has_value();
}

bool Cleanup(const std::filesystem::path& executable) {
  bool old_gone = RemoveIfPresent(OldPath(executable));
  bool new_gone = RemoveIfPresent(NewPath(executable));
  return old_gone && new_gone;
}

bool CleanupAfterUpdate(const std::filesystem::path& executable) {
  // A swap cut off between its renames left the old program beside an empty
  // place: it goes back, rather than away with the leftovers.
  (void)Recover(executable);
  // The previous process may still be ending and hold its file a moment.
  for (int attempt = 1;; ++attempt) {
    if (Cleanup(executable)) return true;
    if (attempt == 20) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

bool Packaged(const std::filesystem::path& executable) {
  return platform::PackagedInstall(executable);
}

bool CanUpdate(std::string_view manifest_url, std::string_view version,
               const std::filesystem::path& executable) {
  return !manifest_url.empty() && Newer(version, "0.0.0") && !Packaged(executable);
}

Channel::Channel(ReleaseSource source, ChannelOptions options)
    : source_(std::move(source)),
      options_(std::move(options)),
      can_update_(CanUpdate(source_.ManifestURL(), options_.version, options_.executable)) {}

Result<Json> Channel::Check(const Context& ctx) {
  if (!can_update_) return Json();
  auto [limited, cancel] = WithTimeout(ctx, options_.check_limit);
  auto release = source_.Check(limited, options_.version);
  cancel();
  if (!release) return release.error();
  if (!*release) return Json();
  Json offer = Json::object();  // a map: keys in ascending order
  offer["notes"] = (*release)->notes;
  offer["size"] = (*release)->size;
  offer["version"] = (*release)->version;
  std::lock_guard lock(mu_);
  offered_ = std::move(**release);
  return offer;
}

Result<void> Channel::Apply(const Context& ctx) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mu_);
    if (!offered_) return ErrNoOffer;
    if (applying_) return ErrApplying;
    applying_ = true;
    release = offered_;
  }
  auto r = Apply(ctx, *release);
  if (!r) {
    std::lock_guard lock(mu_);
    applying_ = false;  // the offer stays for another try
  }
  return r;
}

Result<void> Channel::Apply(const Context& ctx, const Release& release) {
  std::filesystem::path fresh = NewPath(options_.executable);
  int last = -1;
  auto progress = [&](int64_t done, int64_t total) {
    if (total < 1 || !options_.progress) return;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == last) return;
    last = percent;
    options_.progress(percent);
  };
  auto r = source_.Download(ctx, release, fresh, progress);
  if (r) r = Swap(options_.executable, fresh, release.sha256);
  if (!r) {
    std::error_code ignored;
    std::filesystem::remove(fresh, ignored);
    return r;
  }
  if (options_.applied) options_.applied();
  return Ok();
}

}  // namespace vantor::update
