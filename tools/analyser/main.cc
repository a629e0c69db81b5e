// vantor-analyser: reads a Hunt Analyser panel image (solo or party) the way
// the app does, learns a glyph table from one and its copy text, or splits
// the loot of a party analyser's copy.
//
//   vantor-analyser read PANEL.png [--glyphs TABLE.json]
//   vantor-analyser calibrate PANEL.png COPY.txt
//   vantor-analyser split COPY.txt
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

#include "analyser/calibrate.h"
#include "analyser/frame.h"
#include "analyser/party.h"
#include "analyser/split.h"
#include "base/files.h"
#include "base/json.h"
#include "tools/png/png_file.h"

namespace {

using namespace vantor;

int Usage() {
  std::fputs(
      "usage: vantor-analyser read PANEL.png [--glyphs TABLE.json]\n"
      "       vantor-analyser calibrate PANEL.png COPY.txt\n"
      "       vantor-analyser split COPY.txt\n",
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
  auto reading = analyser::ReadPanel(image->View(), table);
  if (!reading) {
    std::fprintf(stderr, "vantor-analyser: no session line found on %s\n", argv[2]);
    return 1;
  }
  // The reading's own members after "kind", so that a solo reading is still
  // read by what reads a bare one.
  Json out = Json::object();
  if (const auto* solo = std::get_if<analyser::Reading>(&*reading)) {
    out["kind"] = "solo";
    out.update(analyser::ToJson(*solo));
  } else {
    const auto& party = std::get<analyser::PartyFrame>(*reading);
    out["kind"] = "party";
    out.update(analyser::ToJson(party.reading));
    out["unread"] = party.unread;
  }
  std::printf("%s\n", WriteJsonIndented(out).c_str());
  return 0;
}

int CalibrateCommand(int argc, char** argv) {
  if (argc != 4) return Usage();
  auto image = tools::ReadPng(argv[2]);
  if (!image) return Fail(image.error());
  auto copy = ReadFile(argv[3]);
  if (!copy) return Fail(copy.error());
  auto learned = analyser::CalibrateAny(image->View(), *copy, analyser::DefaultGlyphs());
  if (!learned) return Fail(learned.error());
  Json out = Json::object();
  out["kind"] = learned->party ? "party" : "solo";
  out["fields"] = learned->lines;
  out["glyphs"] = analyser::GlyphsToJson(learned->glyphs);
  std::printf("%s\n", WriteJsonIndented(out).c_str());
  return 0;
}

int SplitCommand(int argc, char** argv) {
  if (argc != 3) return Usage();
  auto copy = ReadFile(argv[2]);
  if (!copy) return Fail(copy.error());
  auto reading = analyser::PartyCopy(*copy);
  if (!reading) return Fail(reading.error());
  auto split = analyser::SplitLoot(*reading);
  if (!split) return Fail(split.error());
  Json out = Json::object();
  out["reading"] = analyser::ToJson(*reading);
  out["split"] = analyser::ToJson(*split);
  std::printf("%s\n", WriteJsonIndented(out).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view command = argv[1];
  if (command == "read") return ReadCommand(argc, argv);
  if (command == "calibrate") return CalibrateCommand(argc, argv);
  if (command == "split") return SplitCommand(argc, argv);
  return Usage();
}
