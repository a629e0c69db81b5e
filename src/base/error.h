// Errors as values.
//
// An Error is an immutable node with a text and an optional cause. Three kinds
// of node exist:
//   - sentinels, made once with NewSentinel and compared by identity (Is);
//   - wrappers, made with Wrap/Wrapf, whose text is a prefix, ": " and the
//     cause's text, keeping the cause reachable;
//   - typed errors, subclasses of ErrorNode that carry fields of their own and
//     are found anywhere along a chain with As<T>.
// Copies of an Error share the node, so copying is cheap and identity holds.
#ifndef VANTOR_BASE_ERROR_H_
#define VANTOR_BASE_ERROR_H_

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/strings.h"

namespace vantor {

class Error;

// Base of every error node. Typed errors derive from it and override Text()
// (and Cause() when they wrap another error).
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string Text() const = 0;
  // The next link of the chain, or null.
  virtual const Error* Cause() const { return nullptr; }
};

class Error {
 public:
  // Adopts a node; used by NewSentinel, Wrap and MakeError.
  explicit Error(std::shared_ptr<const ErrorNode> node);

  std::string Message() const { return node_->Text(); }
  const Error* Cause() const { return node_->Cause(); }
  const ErrorNode& Node() const { return *node_; }

  // True when both refer to the very same node (sentinel identity).
  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// A new error with a fixed text. Each call makes a distinct identity, so a
// sentinel is made once, at namespace scope:
//   inline const Error ErrNotPaired = NewSentinel("not paired");
Error NewSentinel(std::string text);

// A one-off error with a formatted text and no cause.
Error Errorf(const char* format, ...) VANTOR_PRINTF(1, 2);

// "<prefix>: <cause text>", keeping the cause.
Error Wrap(Error cause, std::string prefix);
// Wrap with a printf-style prefix: Wrapf(err, "opening %s", name).
Error Wrapf(Error cause, const char* format, ...) VANTOR_PRINTF(2, 3);

// Builds a typed error node in place.
template <class T, class... Args>
Error MakeError(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

// True when `target` is `err` or any link of its cause chain.
bool Is(const Error& err, const Error& target);

// The first link of the chain whose node is a T, or null.
template <class T>
const T* As(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (auto* typed = dynamic_cast<const T*>(&e->Node())) return typed;
  }
  return nullptr;
}

// Result<T> is std::expected<T, Error> that also accepts a bare Error, so a
// fallible function can `return err;`.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result(Error err) : Base(std::unexpect, std::move(err)) {}  // NOLINT: implicit by design
  Result(std::unexpected<Error> u) : Base(std::move(u)) {}    // NOLINT
};

template <>
class [[nodiscard]] Result<void> : public std::expected<void, Error> {
  using Base = std::expected<void, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(Error err) : Base(std::unexpect, std::move(err)) {}  // NOLINT
  Result(std::unexpected<Error> u) : Base(std::move(u)) {}    // NOLINT
};

// A successful Result<void>.
inline Result<void> Ok() { return {}; }

}  // namespace vantor

#define VANTOR_CONCAT_INNER_(a, b) a##b
#define VANTOR_CONCAT_(a, b) VANTOR_CONCAT_INNER_(a, b)

// Returns the error of a Result<...> expression from the enclosing function.
#define RETURN_IF_ERROR(expr)                  \
  do {                                         \
    if (auto vantor_r_ = (expr); !vantor_r_) { \
      return std::move(vantor_r_).error();     \
    }                                          \
  } while (0)

// Declares or assigns `lhs` from a Result<T> expression, returning its error.
//   ASSIGN_OR_RETURN(auto text, ReadFile(path));
#define ASSIGN_OR_RETURN(lhs, expr) \
  ASSIGN_OR_RETURN_IMPL_(VANTOR_CONCAT_(vantor_result_, __LINE__), lhs, expr)
#define ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                           \
  if (!tmp) return std::move(tmp).error();     \
  lhs = std::move(tmp).value()

#endif  // VANTOR_BASE_ERROR_H_
