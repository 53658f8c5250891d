// The post loops the HTTP and HTTPS benchmarks share: ours through TIdHTTP, the anchor through
// libcurl, each posting a body of state.range(0) zero bytes to one URL over a fresh connection per
// post and reporting posts/s.
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "vor/core/stream.h"
#include "vor/net/http.h"

namespace vorbench {

// Posts through `http` (set up by the caller: IO handler, options) until the state ends; every
// reply must be the peers' 2-byte "ok". `afterPost` runs after each post.
template <class AfterPost>
void PostWithOurs(benchmark::State& state, vor::TIdHTTP& http, const std::string& url, AfterPost afterPost) {
  http.Request()->ContentType = "application/binary";
  vor::TMemoryStream body, reply;
  body.SetSize(state.range(0));
  for (auto _ : state) {
    reply.SetSize(0);
    http.Post(url, body, reply);
    if (reply.Size() != 2) state.SkipWithError("bad reply");
    afterPost();
  }
  state.counters["posts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

inline size_t DiscardCurlData(char*, size_t size, size_t n, void*) {
  return size * n;
}

// The same posts through libcurl; `caFile`, when not empty, is the trust store for https URLs.
inline void PostWithCurl(benchmark::State& state, const std::string& url, const std::string& caFile = {}) {
  const std::string body(static_cast<std::size_t>(state.range(0)), '\0');
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/binary");
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for large bodies
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardCurlData);
  if (!caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
#if LIBCURL_VERSION_NUM >= 0x075700
    // Like ours, the trust store is loaded once and kept, not read again for each connection.
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 86400L);
#endif
  }
  for (auto _ : state) {
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) state.SkipWithError(curl_easy_strerror(rc));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  state.counters["posts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace vorbench
