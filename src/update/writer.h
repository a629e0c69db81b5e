// The download's destination: a file that hashes what is written to it, so
// the check costs no second pass over the executable.
#ifndef VANTOR_UPDATE_WRITER_H_
#define VANTOR_UPDATE_WRITER_H_

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantor::update {

// SHA-256 over pieces of data, as lower-case hex at the end.
class Sha256 {
 public:
  Sha256();
  // False when the hash could not be started (then Add does nothing).
  bool Started() const { return started_; }
  void Add(std::string_view data);
  // 64 lower-case hex digits of everything added; once.
  std::string Hex();

 private:
  struct State;
  std::shared_ptr<State> state_;
  bool started_ = false;
};

class HashingWriter {
 public:
  // Creates the file anew (mode 0755 where the platform has modes): an
  // earlier file or link by that name is removed first, never written
  // through.
  static Result<HashingWriter> Create(const std::filesystem::path& path);

  HashingWriter(HashingWriter&&) noexcept;
  HashingWriter& operator=(HashingWriter&&) noexcept;
  HashingWriter(const HashingWriter&) = delete;
  HashingWriter& operator=(const HashingWriter&) = delete;
  ~HashingWriter();

  // Writes all of `data` to the file and the hash. On a failed write the
  // bytes that did reach the file are still hashed and counted in `written`.
  Result<void> Write(std::string_view data, size_t& written);
  // Flushes the file to the disk and closes it; its error can carry a failed
  // earlier write.
  Result<void> Close();
  // SHA-256 of everything written, 64 lower-case hex digits.
  std::string HexDigest();

 private:
  struct State;  // the platform's file and the hasher
  explicit HashingWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vantor::update

#endif  // VANTOR_UPDATE_WRITER_H_
