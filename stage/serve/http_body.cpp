/*
 * Hands an answer body to the HTTP library through a content provider, and separately weighs the
 * entries of an Accept-Encoding header for gzip. The two jobs share no state; Trimmed and Lower
 * serve only the second.
 */
#include "stage/serve/http_body.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

void SetPlainBody(httplib::Response& res, std::string body, const std::string& type) {
  if (body.empty()) {
    res.set_content("", type);
    return;
  }
  // A body of a stated length from a provider is the one kind the library sends untouched.
  auto held = std::make_shared<const std::string>(std::move(body));
  // The lambda holds a share of the string, so the bytes live as long as the library keeps the
  // provider, well after this function has returned.
  res.set_content_provider(held->size(), type,
                           [held](size_t offset, size_t length, httplib::DataSink& sink) {
                             if (offset > held->size()) return false;
                             size_t n = std::min(length, held->size() - offset);
                             return sink.write(held->data() + offset, n);
                           });
}

namespace {

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool AcceptsGzip(const std::string& header) {
  // An explicit gzip entry decides; otherwise "*" does.
  double gzip = -1, any = -1;
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t end = header.find(',', pos);
    if (end == std::string::npos) end = header.size();
    std::string item = header.substr(pos, end - pos);
    pos = end + 1;
    size_t semi = item.find(';');
    std::string name = Lower(Trimmed(item.substr(0, semi)));
    if (name != "gzip" && name != "*") continue;
    double q = 1;
    if (semi != std::string::npos) {
      std::string param = Lower(Trimmed(item.substr(semi + 1)));
      if (param.rfind("q=", 0) == 0) q = std::strtod(param.c_str() + 2, nullptr);
    }
    (name == "gzip" ? gzip : any) = q;
  }
  // Both weights start at -1, meaning not named: "gzip;q=0, *" gives gzip 0 and any 1 and is
  // refused, while "br, *;q=0.5" leaves gzip at -1 and is accepted through the star.
  return gzip >= 0 ? gzip > 0 : any > 0;
}
