// Runs the local stand-in of the Vantor service for a test: a seeded demo
// world in a fresh state folder, served over HTTPS on a free loopback port.
#ifndef VANTOR_TESTS_SUPPORT_DEVSERVICE_H_
#define VANTOR_TESTS_SUPPORT_DEVSERVICE_H_

#include <string>
#include <vector>

#include "base/json.h"
#include "support/temp_dir.h"

namespace vantor::testing {

class DevService {
 public:
  // Seeds a world and starts serving with the extra `serve` options given.
  explicit DevService(std::vector<std::string> serve_options = {});
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  const std::string& Origin() const { return origin_; }
  const std::string& CaFile() const { return ca_file_; }
  // What the seed printed: users (with vault passwords), accounts, teams.
  const Json& World() const { return world_; }

  // POSTs JSON to one of the service's test controls ("/dev/confirm"...).
  Json Control(const std::string& path, const Json& body) const;

 private:
  TempDir state_;
  int pid_ = -1;
  std::string origin_;
  std::string ca_file_;
  Json world_;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_DEVSERVICE_H_
