#include "analyser/split.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "analyser/analyser_errors.h"
#include "tools/panelgen/readings.h"

namespace vantor::analyser {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// What every split must hold, whatever the balances: the targets add up to
// the balances' sum and are the share or one more (those first); at most
// one transfer fewer than members, each a positive amount; nobody both pays
// and receives; and after the transfers every balance is its target.
::testing::AssertionResult Holds(const std::vector<MemberBalance>& in, const Split& s) {
  if (s.members.size() != in.size()) return ::testing::AssertionFailure() << "member count";
  __int128 total = 0, targets = 0;
  std::vector<__int128> after;
  after.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const SplitMember& m = s.members[i];
    total += in[i].balance;
    targets += m.target;
    if (m.name != in[i].name || m.balance != in[i].balance) {
      return ::testing::AssertionFailure() << "member " << i << " changed";
    }
    if (m.target != s.share && m.target != s.share + 1) {
      return ::testing::AssertionFailure() << "target " << m.target << " for share " << s.share;
    }
    if (i > 0 && m.target > s.members[i - 1].target) {
      return ::testing::AssertionFailure() << "a later member's target is higher";
    }
    if (m.difference != m.balance - m.target) return ::testing::AssertionFailure() << "difference";
    after.push_back(m.balance);
  }
  if (targets != total) return ::testing::AssertionFailure() << "targets do not add up";
  if (s.transfers.size() + 1 > in.size()) {
    return ::testing::AssertionFailure() << s.transfers.size() << " transfers";
  }
  auto index = [&](const std::string& name) {
    size_t i = 0;
    while (i < in.size() && in[i].name != name) ++i;
    return i;
  };
  std::vector<int> role(in.size(), 0);  // 1 pays, -1 receives
  for (const Transfer& t : s.transfers) {
    size_t from = index(t.from), to = index(t.to);
    if (from == in.size() || to == in.size()) return ::testing::AssertionFailure() << "stranger";
    if (t.amount <= 0) return ::testing::AssertionFailure() << "amount " << t.amount;
    if (role[from] < 0 || role[to] > 0) {
      return ::testing::AssertionFailure() << "a member both pays and receives";
    }
    role[from] = 1;
    role[to] = -1;
    after[from] -= t.amount;
    after[to] += t.amount;
    if (t.bank != "transfer " + std::to_string(t.amount) + " to " + t.to) {
      return ::testing::AssertionFailure() << "bank text " << t.bank;
    }
  }
  for (size_t i = 0; i < in.size(); ++i) {
    if (after[i] != s.members[i].target) {
      return ::testing::AssertionFailure() << in[i].name << " unsettled";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(SplitTest, Examples) {
  struct Row {
    const char* name;
    std::vector<MemberBalance> members;
    int64_t share;
    std::vector<int64_t> targets;
    std::vector<Transfer> transfers;
  } rows[] = {
      {"one member", {{"Solo", 1500}}, 1500, {1500}, {}},
      {"all equal", {{"A", 700}, {"B", 700}, {"C", 700}}, 700, {700, 700, 700}, {}},
      {"a loss with a remainder: the share rounds down",
       {{"A", -100}, {"B", 0}, {"C", 0}},
       -34,
       {-33, -33, -34},
       {{"C", "A", 34, "transfer 34 to A"}, {"B", "A", 33, "transfer 33 to A"}}},
      {"a member far below zero",
       {{"Knight", 1'000'000}, {"Paladin", 800'000}, {"Druid", -2'500'000}},
       -233'334,
       {-233'333, -233'333, -233'334},
       {{"Knight", "Druid", 1'233'333, "transfer 1233333 to Druid"},
        {"Paladin", "Druid", 1'033'333, "transfer 1033333 to Druid"}}},
      {"ten members: one pays everybody, the earlier first among equals",
       {{"M0", 1000},
        {"M1", 0},
        {"M2", 0},
        {"M3", 0},
        {"M4", 0},
        {"M5", 0},
        {"M6", 0},
        {"M7", 0},
        {"M8", 0},
        {"M9", 7}},
       100,
       {101, 101, 101, 101, 101, 101, 101, 100, 100, 100},
       {{"M0", "M1", 101, "transfer 101 to M1"},
        {"M0", "M2", 101, "transfer 101 to M2"},
        {"M0", "M3", 101, "transfer 101 to M3"},
        {"M0", "M4", 101, "transfer 101 to M4"},
        {"M0", "M5", 101, "transfer 101 to M5"},
        {"M0", "M6", 101, "transfer 101 to M6"},
        {"M0", "M7", 100, "transfer 100 to M7"},
        {"M0", "M8", 100, "transfer 100 to M8"},
        {"M0", "M9", 93, "transfer 93 to M9"}}},
      {"equal differences: the earlier payer pays the earlier receiver",
       {{"D", 0}, {"A", 300}, {"C", 0}, {"B", 300}},
       150,
       {150, 150, 150, 150},
       {{"A", "D", 150, "transfer 150 to D"}, {"B", "C", 150, "transfer 150 to C"}}},
      {"the largest payer first, to the most owed",
       {{"A", 10}, {"B", 50}, {"C", -20}, {"D", -40}},
       0,
       {0, 0, 0, 0},
       {{"B", "D", 40, "transfer 40 to D"},
        {"A", "C", 10, "transfer 10 to C"},
        {"B", "C", 10, "transfer 10 to C"}}},
      {"names as the copy wrote them",
       {{"<b>x</b>", 10}, {"\"Tom\" (x)", 0}},
       5,
       {5, 5},
       {{"<b>x</b>", "\"Tom\" (x)", 5, "transfer 5 to \"Tom\" (x)"}}},
      {"the extremes that still fit",
       {{"A", kMax}, {"B", kMin + 1}},
       0,
       {0, 0},
       {{"A", "B", kMax, "transfer 9223372036854775807 to B"}}},
      {"a sum that fits though a partial sum would not",
       {{"A", kMax}, {"B", 1}, {"C", -kMax}},
       0,
       {1, 0, 0},
       {{"A", "C", kMax - 1, "transfer 9223372036854775806 to C"},
        {"B", "C", 1, "transfer 1 to C"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = SplitLoot(row.members);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->share, row.share);
    std::vector<int64_t> targets;
    for (const auto& m : got->members) targets.push_back(m.target);
    EXPECT_EQ(targets, row.targets);
    EXPECT_EQ(got->transfers, row.transfers);
    EXPECT_TRUE(Holds(row.members, *got));
  }
}

TEST(SplitTest, Refuses) {
  struct Row {
    const char* name;
    std::vector<MemberBalance> members;
    Error want;
  } rows[] = {
      {"no members", {}, ErrNoMembers},
      {"a sum past the top", {{"A", kMax}, {"B", 1}}, ErrOutOfRange},
      {"a sum past the bottom", {{"A", kMin}, {"B", -1}}, ErrOutOfRange},
      {"a sum past the top over many members",
       {{"A", kMax / 3 + 1}, {"B", kMax / 3 + 1}, {"C", kMax / 3 + 1}},
       ErrOutOfRange},
      // The sum is -1; B would receive 2^63, an amount past 64 bits.
      {"a difference past 64 bits", {{"A", kMax}, {"B", kMin}, {"C", 0}}, ErrOutOfRange},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = SplitLoot(row.members);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(Is(got.error(), row.want)) << got.error().Message();
  }
  EXPECT_EQ(ErrOutOfRange.Message(), "values out of range");
}

TEST(SplitTest, OfAPartyReading) {
  PartyReading r = panelgen::RandomParty(3, 4);
  auto got = SplitLoot(r);
  ASSERT_TRUE(got.has_value());
  std::vector<MemberBalance> in;
  for (const auto& m : r.members) in.push_back({m.name, m.balance});
  EXPECT_EQ(*got, *SplitLoot(in));
  EXPECT_TRUE(Holds(in, *got));
}

// How many random parties: a million, but a tenth under ThreadSanitizer,
// whose bookkeeping makes every allocation many times slower (the split
// runs on one thread; the fuzzer tries many more).
#if defined(__SANITIZE_THREAD__)
constexpr int kRandomParties = 100'000;
#else
constexpr int kRandomParties = 1'000'000;
#endif

// Random parties of one to ten members, their balances drawn from narrow,
// wide and extreme ranges: every split holds the rules, and a split is
// refused exactly when the sum or a difference does not fit 64 bits.
TEST(SplitTest, RandomBalances) {
  uint64_t state = 20250301;
  auto next = [&] { return state = panelgen::Mix(state); };
  static const std::string kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  std::vector<MemberBalance> in;
  int refused = 0;
  for (int run = 0; run < kRandomParties; ++run) {
    size_t n = 1 + next() % 10;
    uint64_t range = next() % 16;
    in.clear();
    for (size_t i = 0; i < n; ++i) {
      uint64_t r = next();
      int64_t balance = range < 8    ? static_cast<int64_t>(r % 2001) - 1000
                        : range < 15 ? static_cast<int64_t>(r % 2'000'000'001) - 1'000'000'000
                                     : static_cast<int64_t>(r);
      in.push_back({kNames[i], balance});
    }
    auto got = SplitLoot(in);
    __int128 total = 0;
    for (const auto& m : in) total += m.balance;
    bool fits = total >= kMin && total <= kMax;
    if (fits) {
      // The same share and targets, worked out wide.
      __int128 share = total / static_cast<__int128>(n);
      if (share * static_cast<__int128>(n) > total) share -= 1;
      __int128 rest = total - share * static_cast<__int128>(n);
      for (size_t i = 0; i < n && fits; ++i) {
        __int128 d = __int128{in[i].balance} - (share + (static_cast<__int128>(i) < rest ? 1 : 0));
        fits = d >= -kMax && d <= kMax;
      }
    }
    ASSERT_EQ(got.has_value(), fits) << "run " << run;
    if (!got) {
      ++refused;
      continue;
    }
    ASSERT_TRUE(Holds(in, *got)) << "run " << run;
  }
  // The extreme range reaches the refusals too.
  EXPECT_GT(refused, 0);
}

TEST(SplitTest, Json) {
  auto split = SplitLoot({{"A", 10}, {"<B>", 0}});
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(WriteJson(ToJson(*split)),
            R"({"share":5,"members":[{"name":"A","balance":10,"target":5,"difference":5},)"
            R"({"name":"\u003cB\u003e","balance":0,"target":5,"difference":-5}],)"
            R"("transfers":[{"from":"A","to":"\u003cB\u003e","amount":5,)"
            R"("bank":"transfer 5 to \u003cB\u003e"}]})");
}

}  // namespace
}  // namespace vantor::analyser
