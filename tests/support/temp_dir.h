// A fresh folder per test, removed with everything in it afterwards.
#ifndef VANTOR_TESTS_SUPPORT_TEMP_DIR_H_
#define VANTOR_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>

namespace vantor::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_TEMP_DIR_H_
