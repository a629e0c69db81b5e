#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/strings.h"
#include "base/utf.h"

namespace vantor {
namespace {

TEST(Base64Test, RoundTripsRfc4648Vectors) {
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [clear, encoded] : rows) {
    EXPECT_EQ(Base64Encode(std::string_view(clear)), encoded);
    auto back = Base64Decode(encoded);
    ASSERT_TRUE(back) << encoded;
    EXPECT_EQ(std::string(back->begin(), back->end()), clear);
  }
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)).value(), all);
}

TEST(Base64Test, RejectsMalformed) {
  const std::pair<const char*, const char*> rows[] = {
      {"Zg", "illegal base64 data at input byte 2"},  // padding is required
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zm9v!A==", "illegal base64 data at input byte 4"},
      {"Zm9v\nYg==", "illegal base64 data at input byte 4"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // data after padding
      {"Zm-_", "illegal base64 data at input byte 2"},      // URL alphabet is not ours
  };
  for (auto [text, want] : rows) {
    auto r = Base64Decode(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Message(), want) << text;
  }
}

TEST(UtfTest, Utf16RoundTripIncludingSurrogatePairs) {
  const std::string text = "ação 漢字 🎯 x";
  std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"ação 漢字 🎯 x");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
}

// The conversion may carry a secret (a page message with the vault
// password): it is written in one allocation of its exact size, with no
// growth that would leave partial copies in freed memory.
TEST(UtfTest, Utf16ToUtf8AllocatesTheExactSizeOnce) {
  struct Row {
    const char* name;
    std::u16string in;
  } rows[] = {
      {"ascii", u"{\"method\":\"unlock\",\"args\":[\"senha longa\"]}"},
      {"two and three bytes", u"ação çã 漢字漢字漢字漢字漢字漢字"},
      {"pairs", u"🎯🎯🎯🎯🎯🎯🎯🎯🎯🎯"},
      {"lone surrogates", std::u16string(20, char16_t(0xDC00)) + u"x" + char16_t(0xD800)},
  };
  for (const auto& row : rows) {
    std::string out = Utf16ToUtf8(row.in);
    EXPECT_EQ(out.capacity(), out.size()) << row.name;
    EXPECT_EQ(Utf8ToUtf16(out).size(), row.in.size()) << row.name;
  }
}

TEST(UtfTest, InvalidInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16("a\xff"
                        "b"),
            u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(Utf8ToUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_FALSE(ValidUtf8("caf\xc3"));
  EXPECT_TRUE(ValidUtf8("café \xEF\xBF\xBD"));
}

TEST(UtfTest, SplitCharacters) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string_view> want;
  } rows[] = {
      {"ascii", "1,2", {"1", ",", "2"}},
      {"multi-byte", "aé🎯", {"a", "é", "🎯"}},
      {"invalid bytes stand alone", "a\xff\xc3", {"a", "\xff", "\xc3"}},
      {"empty", "", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(SplitCharacters(row.text), row.want) << row.name;
}

TEST(StringsTest, TrimSpaceHandlesUnicodeSpace) {
  EXPECT_EQ(TrimSpace("  RubinOT \t\n"), "RubinOT");
  EXPECT_EQ(TrimSpace("\u00a0\u3000DeusOT\u2003"), "DeusOT");
  EXPECT_EQ(TrimSpace(" \u00a0 "), "");
  EXPECT_EQ(TrimSpace("a b"), "a b");
  EXPECT_EQ(AsciiLower("GLOBAL Ação"), "global ação");
}

TEST(StringsTest, FoldCaseIsUnicodeSimpleCaseFolding) {
  const struct {
    const char* name;
    const char* in;
    const char* want;
  } rows[] = {
      {"ascii", "Bob ALICE", "bob alice"},
      {"portuguese accents", "ÉRICA Álvaro ÇÃO Ângela Ôtto Ü", "érica álvaro ção ângela ôtto ü"},
      {"greek sigma", "ΣΑΣ", "σασ"},
      {"cyrillic", "ДМИТРИЙ", "дмитрий"},
      {"capital sharp s folds to sharp s", "\u1E9E", "ß"},
      {"sharp s has no simple folding", "ß", "ß"},
      {"dotted capital I has only a full folding", "\u0130", "\u0130"},
      {"outside the BMP", "\U00010400", "\U00010428"},
      {"invalid bytes kept", "A\xff\xc3", "a\xff\xc3"},
      {"already folded", "álvaro", "álvaro"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FoldCase(row.in), row.want) << row.name;
    // The comparison without a copy agrees with comparing the folded copies.
    EXPECT_TRUE(EqualFolded(row.in, row.want)) << row.name;
    EXPECT_TRUE(EqualFolded(row.want, row.in)) << row.name;
  }
}

TEST(StringsTest, EqualFoldedTellsDifferentTextsApart) {
  const struct {
    const char* name;
    const char* a;
    const char* b;
  } rows[] = {
      {"one letter", "bob@example.com", "bop@example.com"},
      {"a prefix", "bob@example.com", "bob@example.co"},
      {"empty against text", "", "a"},
      {"accent", "joao", "joão"},
      {"invalid byte against its replacement", "a\xff", "a\xEF\xBF\xBD"},
      {"different invalid bytes", "a\xfe", "a\xff"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(EqualFolded(row.a, row.b)) << row.name;
    EXPECT_FALSE(EqualFolded(row.b, row.a)) << row.name;
  }
}

}  // namespace
}  // namespace vantor
