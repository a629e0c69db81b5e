// vantor-analyser: reads a Hunt Analyser panel image the way the app does,
// or learns a glyph table from one and its copy text.
//
//   vantor-analyser read PANEL.png [--glyphs TABLE.json]
//   vantor-analyser calibrate PANEL.png COPY.txt
#include <cstdio>
#include <string>
#include <string_view>

#include "analyser/calibrate.h"
#include "analyser/frame.h"
#include "base/files.h"
#include "base/json.h"
#include "tools/png/png_file.h"

namespace {

using namespace vantor;

int Usage() {
  std::fputs(
      "usage: vantor-analyser read PANEL.png [--glyphs TABLE.json]\n"
      "       vantor-analyser calibrate PANEL.png COPY.txt\n",
      stderr);
  return 2;
}

int Fail(const Error& err) {
  std::fprintf(stderr, "vantor-analyser: %s\n", err.Message().c_str());
  return 1;
}

// A table file is either a bare table or what `calibrate` prints.
Result<analyser::Glyphs> LoadTable(const std::string& path) {
  ASSIGN_OR_RETURN(std::string text, ReadFile(path));
  ASSIGN_OR_RETURN(Json json, ParseJson(text));
  if (json.is_object() && json.contains("glyphs")) return analyser::GlyphsFromJson(json["glyphs"]);
  return analyser::GlyphsFromJson(json);
}

int ReadCommand(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string_view(argv[3]) == "--glyphs")) return Usage();
  auto image = tools::ReadPng(argv[2]);
  if (!image) return Fail(image.error());
  analyser::Glyphs table = analyser::DefaultGlyphs();
  if (argc == 5) {
    auto loaded = LoadTable(argv[4]);
    if (!loaded) return Fail(Wrapf(loaded.error(), "glyph table %s", argv[4]));
    table = std::move(*loaded);
  }
  auto reading = analyser::Read(image->View(), table);
  if (!reading) {
    std::fprintf(stderr, "vantor-analyser: no session line found on %s\n", argv[2]);
    return 1;
  }
  std::printf("%s\n", WriteJsonIndented(analyser::ToJson(*reading)).c_str());
  return 0;
}

int CalibrateCommand(int argc, char** argv) {
  if (argc != 4) return Usage();
  auto image = tools::ReadPng(argv[2]);
  if (!image) return Fail(image.error());
  auto copy = ReadFile(argv[3]);
  if (!copy) return Fail(copy.error());
  auto learned = analyser::Calibrate(image->View(), *copy, analyser::DefaultGlyphs());
  if (!learned) return Fail(learned.error());
  Json out = Json::object();
  out["fields"] = learned->lines;
  out["glyphs"] = analyser::GlyphsToJson(learned->glyphs);
  std::printf("%s\n", WriteJsonIndented(out).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view command = argv[1];
  if (command == "read") return ReadCommand(argc, argv);
  if (command == "calibrate") return CalibrateCommand(argc, argv);
  return Usage();
}
