#include "base/error.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

const Error ErrSomething = NewSentinel("something went wrong");
const Error ErrOther = NewSentinel("something went wrong");  // same text, other identity

// A typed link of the kind the login side uses: adds a client name.
class NamedError final : public ErrorNode {
 public:
  NamedError(Error err, std::string name) : err_(std::move(err)), name_(std::move(name)) {}
  std::string Text() const override { return err_.Message() + ": " + name_; }
  const Error* Cause() const override { return &err_; }
  const std::string& Name() const { return name_; }

 private:
  Error err_;
  std::string name_;
};

class StatusError final : public ErrorNode {
 public:
  explicit StatusError(int status) : status(status) {}
  std::string Text() const override { return "status " + std::to_string(status); }
  int status;
};

TEST(ErrorTest, IsFindsSentinelThroughEveryKindOfLink) {
  Error deep = Wrapf(MakeError<NamedError>(
                         Wrap(Wrapf(ErrSomething, "opening %s", "a.json"), "step two"), "RubinOT"),
                     "login");
  EXPECT_EQ(deep.Message(), "login: step two: opening a.json: something went wrong: RubinOT");
  EXPECT_TRUE(Is(deep, ErrSomething));
  EXPECT_FALSE(Is(deep, ErrOther)) << "identity, not text, decides";
  EXPECT_TRUE(Is(ErrSomething, ErrSomething));
  Error copy = ErrSomething;  // copies keep identity
  EXPECT_TRUE(Is(Wrap(copy, "x"), ErrSomething));
}

TEST(ErrorTest, AsFindsTheFirstTypedLink) {
  Error inner = MakeError<NamedError>(ErrSomething, "inner");
  Error outer = Wrap(MakeError<NamedError>(Wrap(inner, "mid"), "outer"), "top");
  const NamedError* found = As<NamedError>(outer);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name(), "outer");
  EXPECT_EQ(As<StatusError>(outer), nullptr);

  Error status = Wrapf(MakeError<StatusError>(401), "api");
  ASSERT_NE(As<StatusError>(status), nullptr);
  EXPECT_EQ(As<StatusError>(status)->status, 401);
  EXPECT_EQ(status.Message(), "api: status 401");
}

TEST(ErrorTest, ErrorfHasNoCause) {
  Error e = Errorf("api: %d %s", 404, "Not Found");
  EXPECT_EQ(e.Message(), "api: 404 Not Found");
  EXPECT_EQ(e.Cause(), nullptr);
}

Result<int> Half(int v) {
  if (v % 2 != 0) return Wrapf(ErrSomething, "half of %d", v);
  return v / 2;
}

Result<int> Quarter(int v) {
  ASSIGN_OR_RETURN(int h, Half(v));
  ASSIGN_OR_RETURN(int q, Half(h));
  return q;
}

Result<void> CheckQuarter(int v) {
  RETURN_IF_ERROR(Quarter(v));
  return Ok();
}

TEST(ErrorTest, ResultPropagation) {
  EXPECT_EQ(Quarter(12).value(), 3);
  auto bad = Quarter(6);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "half of 3: something went wrong");
  EXPECT_TRUE(CheckQuarter(8));
  EXPECT_TRUE(Is(CheckQuarter(10).error(), ErrSomething));
}

}  // namespace
}  // namespace vantor
