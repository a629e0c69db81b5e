#include "base/error.h"

#include <cstdarg>

#include "base/strings.h"

namespace vantor {
namespace {

class TextNode final : public ErrorNode {
 public:
  explicit TextNode(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

class WrapNode final : public ErrorNode {
 public:
  WrapNode(std::string prefix, Error cause)
      : prefix_(std::move(prefix)), cause_(std::move(cause)) {}
  std::string Text() const override { return prefix_ + ": " + cause_.Message(); }
  const Error* Cause() const override { return &cause_; }

 private:
  std::string prefix_;
  Error cause_;
};

}  // namespace

Error::Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

Error NewSentinel(std::string text) { return MakeError<TextNode>(std::move(text)); }

Error Errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return MakeError<TextNode>(std::move(text));
}

Error Wrap(Error cause, std::string prefix) {
  return MakeError<WrapNode>(std::move(prefix), std::move(cause));
}

Error Wrapf(Error cause, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string prefix = VFormat(format, args);
  va_end(args);
  return MakeError<WrapNode>(std::move(prefix), std::move(cause));
}

bool Is(const Error& err, const Error& target) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->SameAs(target)) return true;
  }
  return false;
}

}  // namespace vantor
