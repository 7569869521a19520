// The arguments of `stage serve`'s routes, read out of JSON bodies and URL paths. Every number
// is compared with its range in the type the JSON parser gave it before it is converted, so an
// integer past 2^63 never wraps to a small one and a float never lands on an int it does not
// fit; anything that does not fit is refused with 400 naming the key.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// A request the API cannot take: its status and a message for the user.
struct BadRequest {
  int status;
  std::string message;
};

namespace json_args {

// True, with out set, when v is an integer from lo to hi. Floats are no integers, even whole.
bool IntIn(const nlohmann::json& v, int64_t lo, int64_t hi, int64_t& out);
// True, with out set, when v is a finite number from lo to hi (integers count).
bool NumberIn(const nlohmann::json& v, double lo, double hi, double& out);

// The body as a JSON object; an empty body is an empty object.
nlohmann::json Body(const std::string& text);

// body[key] as an int from lo to hi; missing, another kind or out of range throws 400.
int Int(const nlohmann::json& body, const char* key, int lo, int hi);
// The same when key may be missing: fallback then.
int IntOr(const nlohmann::json& body, const char* key, int lo, int hi, int fallback);
// body[key] as a finite number from lo to hi.
double Number(const nlohmann::json& body, const char* key, double lo, double hi);
// body[key] as true or false; missing is fallback.
bool Flag(const nlohmann::json& body, const char* key, bool fallback = false);
// body[key] as text of at most maxLength bytes without NUL; missing or null is "" unless
// required.
std::string Text(const nlohmann::json& body, const char* key, bool required,
                 size_t maxLength = 4096);
// body[key] as a list of at most maxCount ints from lo to hi.
std::vector<int> IntList(const nlohmann::json& body, const char* key, int lo, int hi,
                         size_t maxCount);

// An id from a URL path's digits: 1 to 10 digits up to 2^31 - 1, else 404.
int PathId(const std::string& digits);

}  // namespace json_args
