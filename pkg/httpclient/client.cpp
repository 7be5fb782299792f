/*
 * Sends each HTTP request through a fresh curl handle, and works out the request target that a URL
 * leads to. RoundTrip checks the request and the time left, sets up the handle, then lets curl
 * call OnHeader and OnBody, which fill an Exchange local to that call. Curl holds plain pointers
 * to that record, the header list and the request body, so they must outlive the transfer. The one
 * thing calls share is curl's global initialisation.
 */
#include "pkg/httpclient/client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <mutex>

namespace morvane::httpclient {
namespace {

void GlobalInit() {
  // Concurrent first uses wait here until one initialisation is done; both the transport's
  // constructor and RequestTarget pass through.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would end
  // before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Method and header names are sent as raw text, so blanks, control characters and separators are
// refused. "X-A" passes, while "X A" and the empty string do not.
bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7f &&
           std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
  });
}

bool HasHeader(const HeaderList& headers, std::string_view name) {
  return server::FindHeader(headers, name).has_value();
}

// What the callbacks fill while curl runs.
struct Exchange {
  size_t cap = 0;
  // Set by OnBody so that RoundTrip can tell a reply over the cap from other write errors.
  bool too_large = false;
  Response response;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  // Tested before appending, so the body never exceeds the cap: with a cap of 10 and 8 bytes held,
  // a chunk of 3 is refused whole.
  if (ex->response.body.size() + n > ex->cap) {
    ex->too_large = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  ex->response.body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Each status line (an interim 1xx reply, then the final one) starts a new header block.
  if (line.starts_with("HTTP/")) {
    ex->response.headers.clear();
    return n;
  }
  const auto colon = line.find(':');
  // The blank line that ends a header block has no colon and is skipped here. Returning n still
  // matters, because any other count makes curl abort the transfer.
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  ex->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return n;
}

Status CheckRequest(const Request& request) {
  if (!IsToken(request.method)) return Errorf("invalid method {:?}", request.method);
  if (HasLineBreakOrNul(request.url)) return Errorf("invalid URL {:?}", request.url);
  for (const auto& h : request.headers) {
    if (!IsToken(h.name) || HasLineBreakOrNul(h.value)) {
      return Errorf("invalid header field {:?}", h.name);
    }
  }
  return {};
}

}  // namespace

void Request::SetHeader(std::string_view name, std::string value) {
  // Comparing sizes first means only whole names match, so "Host" does not remove "Hostname". The
  // new field goes to the end of the list, whatever place the old one had.
  std::erase_if(headers, [name](const HeaderField& h) {
    return h.name.size() == name.size() &&
           ::strncasecmp(h.name.data(), name.data(), name.size()) == 0;
  });
  headers.push_back({std::string(name), std::move(value)});
}

CurlTransport::CurlTransport(CurlOptions options) : options_(options) { GlobalInit(); }

namespace {

// The request's headers for curl, with curl's own "Expect" and form Content-Type removed.
std::unique_ptr<curl_slist, ListDeleter> HeaderLines(const HeaderList& headers) {
  curl_slist* list = nullptr;
  // curl_slist_append copies the text, so passing a temporary string is fine.
  auto add = [&list](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
  for (const auto& field : headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    add(field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
  }
  // A name with a colon and nothing after it tells curl to leave out the header it would add
  // itself.
  add("Expect:");
  if (!HasHeader(headers, "Content-Type")) add("Content-Type:");
  return std::unique_ptr<curl_slist, ListDeleter>(list);
}

void SetMethodAndBody(CURL* h, const Request& request) {
  if (request.method == "HEAD") {
    // Also tells curl not to wait for a body, which a reply to HEAD does not carry even when it
    // states a length.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    // The explicit size lets the body contain NUL bytes. Curl does not copy the body, so the
    // request must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    // POSTFIELDS alone would send POST; this replaces just the method word, which also serves a
    // GET that has a body.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

}  // namespace

Result<Response> CurlTransport::RoundTrip(const Request& request) const {
  auto valid = CheckRequest(request);
  if (!valid) return Unexpected(valid.error());
  auto timeout = options_.timeout;
  if (request.deadline) {
    // Rounded up, so 0.4 ms left becomes 1 ms. Curl takes a time-out of 0 as no limit, which is
    // why a spent deadline returns before reaching it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        *request.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return Unexpected(Error(fmt::format("{} {}: deadline exceeded", request.method, request.url),
                              ErrorCode::kTimeout));
    }
    timeout = std::min(timeout, left);
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Errorf("{} {}: cannot create a curl handle", request.method, request.url);
  CURL* h = easy.get();
  const auto headers = HeaderLines(request.headers);

  Exchange ex;
  ex.cap = options_.max_reply_bytes;
  char error_text[CURL_ERROR_SIZE] = "";
  const long timeout_ms = static_cast<long>(timeout.count());
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  // Stops early when the reply announces a length over the cap; OnBody covers replies whose length
  // is not known beforehand.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ex.cap));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  SetMethodAndBody(h, request);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // Both ways of hitting the cap give the same message. Otherwise curl's detailed text is
    // preferred, with the generic one used when the buffer was left empty.
    const std::string what = ex.too_large || rc == CURLE_FILESIZE_EXCEEDED
                                 ? fmt::format("reply larger than {} bytes", ex.cap)
                                 : std::string(error_text[0] ? error_text : curl_easy_strerror(rc));
    return Unexpected(
        Error(fmt::format("{} {}: {}", request.method, request.url, what),
              rc == CURLE_OPERATION_TIMEDOUT ? ErrorCode::kTimeout : ErrorCode::kGeneric));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  ex.response.status = static_cast<int>(status);
  // The response is a member of a local, so without the explicit move it would be copied, body
  // included.
  return std::move(ex.response);
}

Result<std::string> RequestTarget(std::string_view url) {
  GlobalInit();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return Errorf("parse URL {}: out of memory", url);
  // Curl needs a NUL-terminated string, which a string_view does not promise.
  const std::string text(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return Errorf("parse URL {}: {}", url, curl_url_strerror(rc));
  // Copies the part out and frees curl's allocation; a part the URL lacks comes back as an empty
  // string.
  auto part = [&u](CURLUPart which) -> std::string {
    char* value = nullptr;
    if (curl_url_get(u.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return "";
    std::string out(value);
    curl_free(value);
    return out;
  };
  std::string target = part(CURLUPART_PATH);
  // push_back, not target = "/": at -O3 GCC 12 inlines the assignment's replace and warns of
  // an overlapping memcpy that cannot happen on an empty string (a false -Wrestrict).
  if (target.empty()) target.push_back('/');
  const std::string query = part(CURLUPART_QUERY);
  if (!query.empty()) target += "?" + query;
  return target;
}

}  // namespace morvane::httpclient
