#include "analyser/glyphs.h"

#include "base/utf.h"

namespace vantor::analyser {

std::string Glyph::Key() const {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += rows[i];
  }
  return out;
}

Glyph GlyphFromKey(std::string_view key) {
  Glyph g;
  while (true) {
    size_t slash = key.find('/');
    g.rows.emplace_back(key.substr(0, slash));
    if (slash == std::string_view::npos) break;
    key.remove_prefix(slash + 1);
  }
  return g;
}

Glyphs DefaultGlyphs() {
  return {
      {",", {{"##", "##", "##", "#."}}},
      {"0", {{".####.", "##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."}}},
      {"1", {{".##.", "###.", ".##.", ".##.", ".##.", ".##.", ".##.", "####"}}},
      {"2", {{".####.", "##..##", "....##", "...##.", "..##..", ".##...", "##....", "######"}}},
      {"3", {{".####.", "##..##", "....##", "..###.", "....##", "....##", "##..##", ".####."}}},
      {"4", {{"....#.", "...##.", "..###.", ".#.##.", "#..##.", "######", "...##.", "...##."}}},
      {"5", {{".#####", ".##...", ".##...", ".####.", "....##", "....##", "##..##", ".####."}}},
      {"6", {{"..###.", ".##...", "##....", "#####.", "##..##", "##..##", "##..##", ".####."}}},
      {"7", {{"######", "....##", "...##.", "...##.", "..##..", "..##..", ".##...", ".##..."}}},
      {"8", {{".####.", "##..##", "##..##", ".####.", "##..##", "##..##", "##..##", ".####."}}},
      {"9", {{".####.", "##..##", "##..##", "##..##", ".#####", "....##", "...##.", ".###.."}}},
      {":", {{"##", "##", "..", "..", "##", "##"}}},
  };
}

Json GlyphsToJson(const Glyphs& table) {
  return JsonMap(table, [](const Glyph& g) { return Json(g.rows); });
}

Result<Glyphs> GlyphsFromJson(const Json& value) {
  RETURN_IF_ERROR(ExpectObject(value, "glyph table"));
  Glyphs out;
  if (value.is_null()) return out;
  for (const auto& [ch, rows] : value.items()) {
    size_t size = DecodeRune(ch).second;
    if (ch.empty() || size != ch.size() || !ValidUtf8(ch)) {
      return Errorf("glyph table: key %s is not one character", WriteJson(Json(ch)).c_str());
    }
    if (!rows.is_array() || rows.empty()) {
      return Errorf("glyph table: %s: want a non-empty list of rows", WriteJson(Json(ch)).c_str());
    }
    Glyph g;
    for (const auto& row : rows) {
      if (!row.is_string()) {
        return Errorf("glyph table: %s: rows must be strings", WriteJson(Json(ch)).c_str());
      }
      const auto& text = row.get_ref<const std::string&>();
      if (text.empty() || text.find_first_not_of("#.") != std::string::npos ||
          (!g.rows.empty() && text.size() != g.rows.front().size())) {
        return Errorf("glyph table: %s: rows must be \"#\" and \".\", all of one length",
                      WriteJson(Json(ch)).c_str());
      }
      g.rows.push_back(text);
    }
    out[ch] = std::move(g);
  }
  return out;
}

}  // namespace vantor::analyser
