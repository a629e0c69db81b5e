// The HTTPS transport under the service client: one request at a time per
// call, any number of calls at once.
#ifndef VANTOR_API_HTTP_H_
#define VANTOR_API_HTTP_H_

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vantor::api {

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

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Performs the request within the client's overall time limit and the
  // context's deadline; cancelling the context aborts it with the context's
  // error. Reads at most max_body bytes of the answer.
  virtual Result<HttpResponse> Do(const Context& ctx, const HttpRequest& request,
                                  size_t max_body) = 0;
};

struct HttpOptions {
  std::chrono::milliseconds timeout{20000};
  // One more trusted CA (PEM) on top of the system's, for a local service.
  std::string extra_ca_file;
};

// HTTPS only, no redirects followed, the system's trusted CAs.
std::unique_ptr<HttpClient> NewHttpClient(const HttpOptions& options);

}  // namespace vantor::api

#endif  // VANTOR_API_HTTP_H_
