// Memory that held a secret is wiped before it is given back.
#ifndef VANTOR_BASE_SECRET_H_
#define VANTOR_BASE_SECRET_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Overwrites n bytes with zeros in a way the compiler may not drop.
void SecureWipe(void* data, size_t n);

// Owned secret bytes, wiped on destruction and on reassignment. Move-only so
// that no stray copy survives by accident.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t n) : bytes_(n) {}
  explicit SecretBytes(std::span<const uint8_t> data) : bytes_(data.begin(), data.end()) {}
  SecretBytes(SecretBytes&& o) noexcept : bytes_(std::move(o.bytes_)) { o.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& o) noexcept {
    if (this != &o) {
      Wipe();
      bytes_ = std::move(o.bytes_);
      o.bytes_.clear();
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { Wipe(); }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<const uint8_t> Span() const { return bytes_; }
  std::span<uint8_t> Span() { return bytes_; }

  void Wipe() {
    SecureWipe(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Wipes a string's characters (its whole capacity) and empties it.
void WipeString(std::string& s);

// Secret text (a password, an e-mail): wiped when dropped, when replaced and
// when moved from, so that no copy is left in freed memory or in a moved-from
// object. Built in place from the bytes it is given: never from a temporary
// std::string, whose buffer would go back unwiped.
class SecretText {
 public:
  SecretText() = default;
  // n zero characters, to be overwritten in place through data() (a
  // decryption writes the plain text straight into its final home).
  explicit SecretText(size_t n) : s_(n, '\0') {}
  explicit SecretText(std::string_view text) { s_.assign(text.data(), text.size()); }
  explicit SecretText(std::span<const uint8_t> bytes) {
    s_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  SecretText(SecretText&& o) noexcept : s_(std::move(o.s_)) { WipeString(o.s_); }
  SecretText& operator=(SecretText&& o) noexcept {
    if (this != &o) {
      WipeString(s_);
      s_ = std::move(o.s_);
      WipeString(o.s_);
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { WipeString(s_); }

  const std::string& str() const { return s_; }
  char* data() { return s_.data(); }
  size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }

 private:
  std::string s_;
};

}  // namespace vantor

#endif  // VANTOR_BASE_SECRET_H_
