/*
 * Checks JSON values and URL digits against ranges and turns them into plain C++ values. IntIn and
 * NumberIn only answer true or false; the readers that take a key look it up in a JSON object,
 * call those two for numbers, and throw BadRequest through Refuse, so a caller gets either a
 * usable value or an exception.
 */
#include "stage/serve/json_args.h"

#include <cmath>
#include <limits>

using nlohmann::json;

namespace json_args {

namespace {

[[noreturn]] void Refuse(const char* key, const std::string& what) {
  throw BadRequest{400, std::string("\"") + key + "\" " + what};
}

std::string Range(int64_t lo, int64_t hi) {
  return "from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Goes through the JSON writer because it prints a short form that reads back the same: 0.5 comes
// out as 0.5, where std::to_string gives 0.500000.
std::string Range(double lo, double hi) {
  const json a = lo, b = hi;
  return "from " + a.dump() + " to " + b.dump();
}

}  // namespace

bool IntIn(const json& v, int64_t lo, int64_t hi, int64_t& out) {
  // The parser keeps non-negative integers unsigned; above 2^63 they have no int64 value.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    // A negative hi is ruled out first, since the cast would turn -1 into 2^64 - 1 and let every
    // value pass. Once u is at most hi, the conversion to int64 below cannot change it.
    if (hi < 0 || u > static_cast<uint64_t>(hi)) return false;
    const auto s = static_cast<int64_t>(u);
    if (s < lo) return false;
    out = s;
    return true;
  }
  if (!v.is_number_integer()) return false;
  const int64_t s = v.get<int64_t>();
  if (s < lo || s > hi) return false;
  out = s;
  return true;
}

bool NumberIn(const json& v, double lo, double hi, double& out) {
  if (!v.is_number()) return false;
  // An integer too large for a double still compares right after rounding: the bounds are
  // doubles themselves.
  const double d = v.get<double>();
  if (!std::isfinite(d) || !(d >= lo && d <= hi)) return false;
  out = d;
  return true;
}

json Body(const std::string& text) {
  if (text.empty()) return json::object();
  // The false turns parser exceptions off; bad text comes back as a discarded value, tested next.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw BadRequest{400, "the request body is not JSON"};
  if (!j.is_object()) throw BadRequest{400, "the request body must be a JSON object"};
  return j;
}

int Int(const json& body, const char* key, int lo, int hi) {
  auto it = body.find(key);
  if (it == body.end()) Refuse(key, "is missing");
  int64_t v = 0;
  if (!IntIn(*it, lo, hi, v)) Refuse(key, "must be an integer " + Range(int64_t{lo}, int64_t{hi}));
  return static_cast<int>(v);
}

int IntOr(const json& body, const char* key, int lo, int hi, int fallback) {
  // A key that is present but null or of the wrong kind is refused, not replaced by the fallback.
  return body.contains(key) ? Int(body, key, lo, hi) : fallback;
}

double Number(const json& body, const char* key, double lo, double hi) {
  auto it = body.find(key);
  if (it == body.end()) Refuse(key, "is missing");
  double v = 0;
  if (!NumberIn(*it, lo, hi, v)) Refuse(key, "must be a number " + Range(lo, hi));
  return v;
}

bool Flag(const json& body, const char* key, bool fallback) {
  auto it = body.find(key);
  if (it == body.end()) return fallback;
  if (!it->is_boolean()) Refuse(key, "must be true or false");
  return it->get<bool>();
}

std::string Text(const json& body, const char* key, bool required, size_t maxLength) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    if (required) Refuse(key, "is missing");
    return "";
  }
  if (!it->is_string()) Refuse(key, "must be text");
  const std::string& s = it->get_ref<const std::string&>();
  if (s.size() > maxLength || s.find('\0') != std::string::npos) {
    Refuse(key, "must be text of at most " + std::to_string(maxLength) + " bytes, without NUL");
  }
  return s;
}

std::vector<int> IntList(const json& body, const char* key, int lo, int hi, size_t maxCount) {
  auto it = body.find(key);
  const std::string what = "must be a list of at most " + std::to_string(maxCount) + " integers " +
                           Range(int64_t{lo}, int64_t{hi});
  if (it == body.end() || !it->is_array() || it->size() > maxCount) Refuse(key, what);
  std::vector<int> out;
  out.reserve(it->size());
  for (const json& v : *it) {
    int64_t n = 0;
    // One bad element refuses the whole list; an empty list passes.
    if (!IntIn(v, lo, hi, n)) Refuse(key, what);
    out.push_back(static_cast<int>(n));
  }
  return out;
}

int PathId(const std::string& digits) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Ten digits at most reach 9999999999, which int64 holds, so the loop cannot overflow;
  // 2147483648 gets through it and is refused by the last check.
  if (digits.empty() || digits.size() > 10) throw BadRequest{404, "no such id"};
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') throw BadRequest{404, "no such id"};
    v = v * 10 + (c - '0');
  }
  if (v > kMax) throw BadRequest{404, "no such id"};
  return static_cast<int>(v);
}

}  // namespace json_args
