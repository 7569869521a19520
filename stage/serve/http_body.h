// Answer bodies as they are. The HTTP library compresses every text answer on every request
// when the client accepts it; on loopback that costs far more than it saves, and the front
// end's files are compressed once when they are built.
#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// Sets res's body and type; the body goes out byte for byte, never compressed on the way.
void SetPlainBody(httplib::Response& res, std::string body, const std::string& type);

// Whether an Accept-Encoding header accepts gzip (a q of 0 refuses it).
bool AcceptsGzip(const std::string& acceptEncoding);
