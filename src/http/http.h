// The HTTPS transport under the service client: one request at a time per
// call, any number of calls at once.
#ifndef VANTOR_HTTP_HTTP_H_
#define VANTOR_HTTP_HTTP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vantor::http {

// The overall limit of a request, answer included, ran out.
inline const Error ErrTimeout = NewSentinel("request timed out");

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  int status = 0;
  std::string body;        // at most the limit given to Do
  bool truncated = false;  // the answer went on past the limit and was not read
};

// Where a streamed answer goes, for bodies too large to hold in memory.
// `head` gets the status and the announced length (-1 when the answer gives
// none) before the first piece of the body, or at the end when the body is
// empty; `body` gets the pieces in order. An error from either ends the
// transfer, and Stream returns that very error.
struct HttpStream {
  std::function<Result<void>(int status, int64_t content_length)> head;
  std::function<Result<void>(std::string_view piece)> body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Performs the request within the client's overall time limit and the
  // context's deadline; cancelling the context aborts it with the context's
  // error. Reads at most max_body bytes of the answer.
  virtual Result<HttpResponse> Do(const Context& ctx, const HttpRequest& request,
                                  size_t max_body) = 0;
  // The same request with the answer streamed, under the same limits. A body
  // cut short of its announced length is an error. Transports that cannot
  // stream (test fakes) answer with an error.
  virtual Result<void> Stream(const Context& ctx, const HttpRequest& request,
                              const HttpStream& stream);
};

struct HttpOptions {
  std::chrono::milliseconds timeout{20000};
  // One more trusted CA (PEM) on top of the system's, for a local service.
  std::string extra_ca_file;
};

inline Result<void> HttpClient::Stream(const Context&, const HttpRequest& request,
                                       const HttpStream&) {
  return Errorf("%s %s: this transport does not stream", request.method.c_str(),
                request.url.c_str());
}

// HTTPS only, no redirects followed, the system's trusted CAs.
std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options);

}  // namespace vantor::http

#endif  // VANTOR_HTTP_HTTP_H_
