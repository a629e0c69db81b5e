// Helper for the kill test: keeps rewriting a large hunt.json and appending
// to a journal until it is killed.
// Usage: hunt_writer SETTINGS_PATH JOURNAL_FOLDER
#include <cstdio>

#include "analyser/glyphs.h"
#include "hunt/journal.h"
#include "hunt/settings.h"

int main(int argc, char** argv) {
  using namespace vantor;
  if (argc != 3) return 2;
  auto settings = hunt::LoadSettings(argv[1]);
  if (!settings) {
    std::fprintf(stderr, "%s\n", settings.error().Message().c_str());
    return 1;
  }
  auto journal = hunt::FileJournals(argv[2])("20250301-140509-rubinot");
  if (!journal) {
    std::fprintf(stderr, "%s\n", journal.error().Message().c_str());
    return 1;
  }
  analyser::Glyphs glyphs = analyser::DefaultGlyphs();
  analyser::Reading reading;
  for (const auto field : analyser::kFields) reading.values[std::string(field)] = {1234567, false};
  for (int round = 0;; ++round) {
    // Forty clients, each with the whole default table: a file of a few
    // hundred kilobytes, so that kills land inside its write.
    for (int i = 0; i < 40; ++i) {
      auto saved = (*settings)->Update("client" + std::to_string(i), [&](hunt::ClientSettings& c) {
        c.crop = {round, i, 300, 200};
        c.client_size = {1280, 720};
        c.glyphs = glyphs;
      });
      if (!saved) return 1;
      reading.session_seconds = round * 60 + i;
      if (!(*journal)->Write(
              {"reading", std::chrono::system_clock::now(), std::nullopt, reading})) {
        return 1;
      }
    }
  }
}
