// A test's own object handed to code that takes shared pointers, without
// giving that code a share in it: the test keeps it alive past every call.
#ifndef VANTOR_TESTS_SUPPORT_BORROW_H_
#define VANTOR_TESTS_SUPPORT_BORROW_H_

#include <memory>

namespace vantor::testing {

template <class T, class U>
std::shared_ptr<T> Borrow(U& object) {
  return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_BORROW_H_
