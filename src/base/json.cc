// The JSON reader and writer behind Json. One file on purpose: the parser,
// the number and string escapes and the writer share the same grammar, and
// reading them side by side is how a fault in one shows in the other.
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "base/secret.h"
#include "base/strings.h"
#include "base/utf.h"

namespace vantor {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscapedU(std::string& out, unsigned v) {
  out += "\\u";
  out.push_back(kHex[(v >> 12) & 15]);
  out.push_back(kHex[(v >> 8) & 15]);
  out.push_back(kHex[(v >> 4) & 15]);
  out.push_back(kHex[v & 15]);
}

void WriteString(std::string& out, std::string_view s) {
  out.push_back('"');
  while (!s.empty()) {
    auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      s.remove_prefix(1);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          AppendEscapedU(out, c);
          break;
        default:
          if (c < 0x20) {
            AppendEscapedU(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      continue;
    }
    auto [r, size] = DecodeRune(s);
    if (r == kReplacementChar && size == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      AppendEscapedU(out, r);
    } else {
      out.append(s.substr(0, size));
    }
    s.remove_prefix(size);
  }
  out.push_back('"');
}

// Shortest text that reads back as the same double: plain decimals for
// magnitudes in [1e-6, 1e21), exponent form outside, and no ".0" on whole
// numbers (so a scale of 1 is written 1). Zero is written "0" whatever its
// sign: "-0" would read back as the integer 0 and the next write would differ.
void WriteDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += "0";
    return;
  }
  char buf[64];
  double a = std::fabs(v);
  std::to_chars_result res;
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  if (exponent) {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  } else {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  }
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  if (exponent) {
    // "1e-07" -> "1e-7": drop the exponent's leading zero.
    auto e = text.find('e');
    std::string mant(text.substr(0, e + 2));
    std::string_view digits = text.substr(e + 2);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    out += mant;
    out += digits;
    return;
  }
  out += text;
}

void Write(std::string& out, const Json& v, int indent, int depth) {
  auto newline = [&](int d) {
    if (indent == 0) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      break;
    case Json::value_t::number_float:
      WriteDouble(out, v.get<double>());
      break;
    case Json::value_t::string:
      WriteString(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::binary:
      out += "null";
      break;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        Write(out, item, indent, depth + 1);
      }
      newline(depth);
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        WriteString(out, key);
        out += indent ? ": " : ":";
        Write(out, item, indent, depth + 1);
      }
      newline(depth);
      out.push_back('}');
      break;
    }
  }
}

Error WrongType(const char* key, const char* want, const Json& got) {
  return Errorf("json: member %s: want %s, got %s", key, want, got.type_name());
}

}  // namespace

std::string WriteJson(const Json& value) {
  std::string out;
  Write(out, value, 0, 0);
  return out;
}

std::string WriteJsonIndented(const Json& value) {
  std::string out;
  Write(out, value, 2, 0);
  return out;
}

namespace {

// A parse failure as our error, without the library's tag.
Error ParseError(std::string_view what) {
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (auto close = what.find("] "); what.starts_with("[json.") && close != what.npos) {
    what.remove_prefix(close + 2);
  }
  return Errorf("json: %.*s", static_cast<int>(what.size()), what.data());
}

Error ParseError(const Json::exception& e) { return ParseError(e.what()); }

// The library's tree builder, keeping the first error's text instead of
// throwing it: text that is not JSON is an everyday input here (a torn
// journal line, a proxy's error page), and a thrown exception costs far more
// than the parse.
class TreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit TreeBuilder(Json& out) : json_sax_dom_parser(out, false) {}

  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
    if (error_.empty()) error_ = e.what();
    return json_sax_dom_parser::parse_error(at, token, e);
  }

  const std::string& Error() const { return error_; }

 private:
  std::string error_;
};

}  // namespace

Result<Json> ParseJson(std::string_view text) {
  Json value;
  TreeBuilder builder(value);
  if (!Json::sax_parse(text.begin(), text.end(), &builder) || builder.is_errored()) {
    if (builder.Error().empty()) return Errorf("json: not a JSON text");
    return ParseError(builder.Error());
  }
  return value;
}

Result<Json> ParseJsonPrefix(std::string_view text) {
  // The stream reader is the library's non-strict parse: it stops after the
  // first value.
  std::istringstream in{std::string(text)};
  Json value;
  try {
    in >> value;
  } catch (const Json::exception& e) {
    return ParseError(e);
  }
  return value;
}

Result<void> ExpectObject(const Json& value, const char* what) {
  if (value.is_object() || value.is_null()) return Ok();
  return Errorf("json: %s: want object, got %s", what, value.type_name());
}

Result<void> ReadMember(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_string()) return WrongType(key, "string", *it);
  out = it->get<std::string>();
  return Ok();
}

Result<void> ReadMember(const Json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_boolean()) return WrongType(key, "boolean", *it);
  out = it->get<bool>();
  return Ok();
}

Result<void> ReadMember(const Json& obj, const char* key, double& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_number()) return WrongType(key, "number", *it);
  out = it->get<double>();
  return Ok();
}

Result<void> ReadMember(const Json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) {
      return Errorf("json: member %s: %s overflows an integer", key, it->dump().c_str());
    }
    out = it->get<int64_t>();
    return Ok();
  }
  if (it->is_number_float()) {
    // A whole number written as 3.0 is still a whole number; 3.5 is not.
    double d = it->get<double>();
    if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
      out = static_cast<int64_t>(d);
      return Ok();
    }
  }
  return WrongType(key, "integer", *it);
}

Result<void> ReadMember(const Json& obj, const char* key, int& out) {
  int64_t wide = out;
  RETURN_IF_ERROR(ReadMember(obj, key, wide));
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    return Errorf("json: member %s: %lld overflows an integer", key, static_cast<long long>(wide));
  }
  out = static_cast<int>(wide);
  return Ok();
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads four hex digits at text[i..i+4).
bool ReadHex4(std::string_view text, size_t i, char32_t& out) {
  if (i + 4 > text.size()) return false;
  out = 0;
  for (size_t k = 0; k < 4; ++k) {
    int d = HexDigit(text[i + k]);
    if (d < 0) return false;
    out = out << 4 | static_cast<char32_t>(d);
  }
  return true;
}

// The length of the string literal that opens at text[i], quotes included,
// or up to the end of the text when it does not close.
size_t LiteralLength(std::string_view text, size_t i) {
  size_t j = i + 1;
  while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
  return std::min(j + 1, text.size()) - i;
}

// Decodes the string literal that opens at text[i] (a double quote) into out,
// whose capacity already holds it, so it never reallocates and leaves no
// partial copy behind. Returns the index just past the closing quote, or 0
// when the literal is not valid JSON.
size_t DecodeLiteral(std::string_view text, size_t i, std::string& out) {
  ++i;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') return ValidUtf8(out) ? i + 1 : 0;
    if (static_cast<unsigned char>(c) < 0x20) return 0;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return 0;
    char e = text[i + 1];
    i += 2;
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        char32_t r = 0;
        if (!ReadHex4(text, i, r)) return 0;
        i += 4;
        if (r >= 0xDC00 && r <= 0xDFFF) return 0;
        if (r >= 0xD800 && r <= 0xDBFF) {
          char32_t low = 0;
          if (i + 2 > text.size() || text[i] != '\\' || text[i + 1] != 'u' ||
              !ReadHex4(text, i + 2, low) || low < 0xDC00 || low > 0xDFFF) {
            return 0;
          }
          i += 6;
          r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, r);  // never longer than its escape
        break;
      }
      default:
        return 0;
    }
  }
  return 0;
}

// Puts the decoded strings back where their placeholders "#<n>" stand.
void Restore(Json& j, std::vector<std::string>& strings) {
  auto index = [&](const std::string& placeholder) -> std::string& {
    size_t n = 0;
    std::from_chars(placeholder.data() + 1, placeholder.data() + placeholder.size(), n);
    return strings[n];
  };
  if (j.is_string()) {
    std::string& s = j.get_ref<std::string&>();
    s.assign(index(s));  // into s's own buffer: no temporary
  } else if (j.is_array()) {
    for (auto& item : j) Restore(item, strings);
  } else if (j.is_object()) {
    Json out = Json::object();
    for (auto& [key, value] : j.items()) {
      Restore(value, strings);
      out[index(key)] = std::move(value);
    }
    j = std::move(out);
  }
}

}  // namespace

Result<Json> ParseJsonWiped(std::string_view text) {
  // Room for every string up front: the list never moves its strings (a
  // moved short string leaves its characters behind).
  std::vector<std::string> strings;
  strings.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '"')) / 2 + 1);
  struct Wiper {
    std::vector<std::string>& list;
    ~Wiper() {
      for (auto& s : list) WipeString(s);
    }
  } wiper{strings};

  std::string skeleton;
  skeleton.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\0') {
      // The library's reader ends the text at a NUL byte outside a string;
      // so does this one, so that both read the same.
      skeleton.push_back('\0');
      break;
    }
    if (text[i] != '"') {
      skeleton.push_back(text[i++]);
      continue;
    }
    if (strings.size() == strings.capacity()) return Errorf("json: unterminated string");
    std::string& out = strings.emplace_back();
    out.reserve(LiteralLength(text, i));  // bounds the decoded length
    size_t next = DecodeLiteral(text, i, out);
    if (next == 0) return Errorf("json: invalid string");
    skeleton += "\"#" + std::to_string(strings.size() - 1) + "\"";
    i = next;
  }
  ASSIGN_OR_RETURN(Json j, ParseJson(skeleton));
  Restore(j, strings);
  return j;
}

void WipeJson(Json& j) {
  if (j.is_string()) {
    WipeString(j.get_ref<std::string&>());
  } else if (j.is_array() || j.is_object()) {
    for (auto& item : j) WipeJson(item);
  }
}

}  // namespace vantor
