#include "update/writer.h"

#include <openssl/evp.h>

#include "base/openssl_ptr.h"
#include "update/platform.h"

namespace vantor::update {

struct Sha256::State {
  MdCtx md;
};

Sha256::Sha256() : state_(std::make_shared<State>()) {
  state_->md.reset(EVP_MD_CTX_new());
  started_ = state_->md && EVP_DigestInit_ex(state_->md.get(), EVP_sha256(), nullptr) == 1;
}

void Sha256::Add(std::string_view data) {
  if (started_) EVP_DigestUpdate(state_->md.get(), data.data(), data.size());
}

std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!started_ || EVP_DigestFinal_ex(state_->md.get(), digest, &n) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

struct HashingWriter::State {
  platform::OutFilePtr file;
  Sha256 hash;
};

HashingWriter::HashingWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
HashingWriter::HashingWriter(HashingWriter&&) noexcept = default;
HashingWriter& HashingWriter::operator=(HashingWriter&&) noexcept = default;
HashingWriter::~HashingWriter() = default;

Result<HashingWriter> HashingWriter::Create(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  if (!state->hash.Started()) return Errorf("sha256: cannot start a hash");
  ASSIGN_OR_RETURN(state->file, platform::CreateExecutableFile(path));
  return HashingWriter(std::move(state));
}

Result<void> HashingWriter::Write(std::string_view data, size_t& written) {
  written = 0;
  auto r = platform::WriteAll(*state_->file, data, written);
  state_->hash.Add(data.substr(0, written));
  return r;
}

Result<void> HashingWriter::Close() {
  if (!state_->file) return Ok();
  Result<void> synced = platform::Sync(*state_->file);
  Result<void> closed = platform::Close(std::move(state_->file));
  if (!synced) return synced;
  return closed;
}

std::string HashingWriter::HexDigest() { return state_->hash.Hex(); }

}  // namespace vantor::update
