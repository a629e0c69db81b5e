#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantor {
namespace {

struct WriteRow {
  const char* name;
  Json value;
  const char* want;
};

TEST(JsonTest, CompactWriting) {
  const WriteRow rows[] = {
      {"html and ampersand", "<b>&</b>", R"("\u003cb\u003e\u0026\u003c/b\u003e")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"quotes, backslash, controls", "\"\\\n\r\t\x01", R"("\"\\\n\r\t\u0001")"},
      {"invalid utf-8 becomes replacement",
       std::string("a\xff"
                   "b"),
       R"("a\ufffdb")"},
      {"non-ascii kept", "Olá, ação 🎯", "\"Olá, ação 🎯\""},
      {"whole double has no fraction", 1.0, "1"},
      {"half", 1.5, "1.5"},
      {"large stays plain", 123456789.0, "123456789"},
      {"tiny goes exponent", 1e-7, "1e-7"},
      {"huge goes exponent", 1e21, "1e+21"},
      {"shortest round trip", 0.1, "0.1"},
      {"negative zero point", -0.25, "-0.25"},
      {"negative zero is plain zero", -0.0, "0"},
      {"not a number is null", std::nan(""), "null"},
      {"integers", Json::array({0, -7, 9007199254740993LL}), "[0,-7,9007199254740993]"},
      {"empty containers", Json{{"a", Json::array()}, {"b", Json::object()}}, R"({"a":[],"b":{}})"},
      {"records keep declared order", Json{{"z", 1}, {"a", 2}}, R"({"z":1,"a":2})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WriteJson(row.value), row.want) << row.name;
  }
}

TEST(JsonTest, MapsAreWrittenWithAscendingKeys) {
  std::map<std::string, int> m{{"b", 2}, {"a/Sir Hal", 1}, {"A", 3}, {"a/sir hal", 4}};
  Json j = Json::object();
  j["z_first"] = true;
  j["map"] = JsonMap(m, [](int v) { return Json(v); });
  EXPECT_EQ(WriteJson(j), R"({"z_first":true,"map":{"A":3,"a/Sir Hal":1,"a/sir hal":4,"b":2}})");
}

TEST(JsonTest, IndentedFileForm) {
  Json j = Json::object();
  j["token"] = "x<y";
  j["list"] = Json::array({1, 2});
  j["empty"] = Json::object();
  j["nested"] = Json{{"k", nullptr}};
  EXPECT_EQ(WriteJsonIndented(j),
            "{\n"
            "  \"token\": \"x\\u003cy\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"nested\": {\n"
            "    \"k\": null\n"
            "  }\n"
            "}");
}

TEST(JsonTest, ParseErrors) {
  // Each refusal says where the text went wrong, in the library's words
  // without its tag.
  for (const char* bad : {"", "   ", "{", "{\"a\":1} x", "[1,]", "nul", "1e999"}) {
    auto got = ParseJson(bad);
    ASSERT_FALSE(got) << "'" << bad << "'";
    std::string why = got.error().Message();
    EXPECT_TRUE(why.starts_with("json: ") && why.size() > 20) << why;
    EXPECT_EQ(why.find("[json."), std::string::npos) << why;
  }
  auto ok = ParseJson(" {\"a\": [1, 2.5, \"\\u003c\"]} ");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["a"][2], "<");
}

TEST(JsonTest, MemberReaders) {
  auto j = ParseJson(R"({"s":"x","b":true,"d":2.5,"i":7,"w":3.0,"f":3.5,"n":null,"big":1e30,
                        "unknown":{"deep":[1]}})")
               .value();
  std::string s = "keep";
  bool b = false;
  double d = 0;
  int i = 0;
  int64_t w = 0;
  EXPECT_TRUE(ReadMember(j, "s", s));
  EXPECT_TRUE(ReadMember(j, "b", b));
  EXPECT_TRUE(ReadMember(j, "d", d));
  EXPECT_TRUE(ReadMember(j, "i", i));
  EXPECT_TRUE(ReadMember(j, "w", w));
  EXPECT_EQ(s, "x");
  EXPECT_TRUE(b);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(w, 3);

  std::string untouched = "keep";
  EXPECT_TRUE(ReadMember(j, "n", untouched));        // null leaves the value
  EXPECT_TRUE(ReadMember(j, "missing", untouched));  // so does absence
  EXPECT_EQ(untouched, "keep");

  auto wrong = ReadMember(j, "s", i);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().Message().find("member s"), std::string::npos);
  EXPECT_FALSE(ReadMember(j, "f", i)) << "3.5 is not an integer";
  EXPECT_FALSE(ReadMember(j, "big", i)) << "overflow";
  EXPECT_FALSE(ReadMember(j, "b", s));
}

TEST(JsonTest, WipedReaderReadsWhatThePlainReaderReads) {
  using namespace std::string_view_literals;
  const std::string_view same[] = {
      R"({"id":1,"method":"unlock","args":["s3cr3t-p4ss"]})",
      R"(["\u00e1\ud83d\ude00\"\\\/\b\f\n\r\t", "", "#0", "a\u0000b"])",
      R"({"a":1,"a":2,"b":{"c\"d":["x",{"":null}]}})",
      R"("just a string")",
      R"([true,false,null,-0.5e3,12345678901234567890])",
      " [ \"sp\" , 1 ] ",
      R"({"\u00e9":"é"})",
      "[\"a\"]\0 ignored \"\x01 after a NUL, as the library does"sv,
  };
  for (std::string_view text : same) {
    auto want = ParseJson(text);
    ASSERT_TRUE(want) << text;
    auto got = ParseJsonWiped(text);
    ASSERT_TRUE(got) << text << ": " << got.error().Message();
    EXPECT_EQ(WriteJson(*got), WriteJson(*want)) << text;
    WipeJson(*got);
  }
  const char* refused[] = {
      R"(["\ud83d"])",        // a lone high surrogate
      R"(["\ude00"])",        // a lone low surrogate
      R"(["\x"])",            // no such escape
      "[\"a\tb\"]",           // a raw control character
      "[\"\xc3\x28\"]",       // not UTF-8
      R"(["unterminated)",    //
      R"(["secret"] extra)",  // trailing text
      R"(#0)",                // a placeholder is not JSON
      "",
  };
  for (const char* text : refused) {
    EXPECT_FALSE(ParseJson(text)) << text;
    auto got = ParseJsonWiped(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().Message().find("secret"), std::string::npos)
        << "the error does not quote the text: " << got.error().Message();
  }
}

TEST(JsonTest, WipeJsonEmptiesEveryString) {
  Json j = ParseJson(R"({"a":["long enough to live on the heap",{"b":"short"}],"n":1})").value();
  WipeJson(j);
  EXPECT_EQ(WriteJson(j), R"({"a":["",{"b":""}],"n":1})");
}

}  // namespace
}  // namespace vantor
