// The self-update's named errors.
#ifndef VANTOR_UPDATE_ERRORS_H_
#define VANTOR_UPDATE_ERRORS_H_

#include "base/error.h"

namespace vantor::update {

inline const Error ErrBadSignature = NewSentinel("release signature does not verify");
inline const Error ErrBadHash = NewSentinel("downloaded file does not match the release hash");

}  // namespace vantor::update

#endif  // VANTOR_UPDATE_ERRORS_H_
