// Runs the small HTTPS file host of the self-update's tests: a fresh folder
// served on a free loopback port with the stand-in's test CA.
#ifndef VANTOR_TESTS_SUPPORT_FILEHOST_H_
#define VANTOR_TESTS_SUPPORT_FILEHOST_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "support/temp_dir.h"

namespace vantor::testing {

class FileHost {
 public:
  FileHost();
  ~FileHost();
  FileHost(const FileHost&) = delete;
  FileHost& operator=(const FileHost&) = delete;

  // Writes a file to be served at /<name> and answers its https address.
  std::string Put(const std::string& name, std::string_view content);
  // The https address of a path on the host ("/x?cut=10").
  std::string Url(const std::string& path) const { return origin_ + path; }
  const std::string& CaFile() const { return ca_file_; }
  // The requests served so far: {"path", "cache_control"} each.
  std::vector<Json> Requests() const;

 private:
  TempDir root_, state_;
  int pid_ = -1;
  std::string origin_;
  std::string ca_file_;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_FILEHOST_H_
