// The program's one JSON policy.
//
// Writing: compact, or indented by two spaces with no trailing newline for
// files; records keep their members in declared order (Json is an
// insertion-ordered object), maps are written with ascending keys (build them
// with JsonMap); "<", ">", "&", U+2028 and U+2029 are escaped so the text can
// be embedded in a page script safely; invalid UTF-8 becomes U+FFFD.
// Reading: unknown members are ignored by the typed readers below.
#ifndef VANTOR_BASE_JSON_H_
#define VANTOR_BASE_JSON_H_

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace vantor {

using Json = nlohmann::ordered_json;

// Compact text.
std::string WriteJson(const Json& value);
// Indented by two spaces per level, "key": value, no newline at the end.
std::string WriteJsonIndented(const Json& value);

// Parses one JSON value; trailing non-space text is an error, as is empty text.
Result<Json> ParseJson(std::string_view text);
// Parses the one JSON value at the start of `text` (after white space); what
// follows it is not looked at. For answers read only up to a limit.
Result<Json> ParseJsonPrefix(std::string_view text);

// Parses like ParseJson, for text that may carry a secret (the page's calls:
// the vault password). The JSON library's reader keeps the characters it reads
// in buffers of its own that it frees unwiped, so it is shown only the text's
// structure, with every string replaced by a placeholder; the strings are
// decoded here, straight into the result's own strings. Object member names
// are not secret and are copied as usual. The caller wipes the result
// (WipeJson) when done; on failure nothing is left behind and the error does
// not quote the text.
Result<Json> ParseJsonWiped(std::string_view text);

// Overwrites the characters of every string value in j, at any depth, and
// empties them.
void WipeJson(Json& j);

// A JSON object with the map's keys in ascending byte order.
template <class V, class F>
Json JsonMap(const std::map<std::string, V>& m, F&& to_json) {
  Json out = Json::object();
  for (const auto& [k, v] : m) out[k] = to_json(v);
  return out;
}

// Typed member readers. A missing or null member leaves `out` as it is and
// succeeds; a member of the wrong type fails with an error naming it.
Result<void> ReadMember(const Json& obj, const char* key, std::string& out);
Result<void> ReadMember(const Json& obj, const char* key, bool& out);
Result<void> ReadMember(const Json& obj, const char* key, double& out);
Result<void> ReadMember(const Json& obj, const char* key, int64_t& out);
Result<void> ReadMember(const Json& obj, const char* key, int& out);

// Fails unless `value` is an object (or null, which reads as empty).
Result<void> ExpectObject(const Json& value, const char* what);

}  // namespace vantor

#endif  // VANTOR_BASE_JSON_H_
