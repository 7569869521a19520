// The server's route arguments: numbers are compared in the type the parser gave them, so
// nothing wraps or truncates into range, and what does not fit is a 400 naming the key.
#include "stage/serve/json_args.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

using nlohmann::json;

namespace {

// The text goes through the JSON parser, so the parser picks the number type that IntIn sees:
// unsigned for 5, signed for -1, a float for 1.0. The value field is read only when ok is true.
struct IntCase {
  const char* text;
  int64_t lo, hi;
  bool ok;
  int64_t value;
};

TEST(JsonArgs, IntegersAreCheckedBeforeTheyAreConverted) {
  const IntCase cases[] = {
      {"5", 1, INT32_MAX, true, 5},
      {"0", 0, 0, true, 0},
      {"-1", -1, 5, true, -1},
      {"2147483647", 1, INT32_MAX, true, INT32_MAX},
      {"2147483648", 1, INT32_MAX, false, 0},
      // 2^32 + 1 would be node 1 once cut to 32 bits.
      {"4294967297", 1, INT32_MAX, false, 0},
      // 2^64 - 1 is -1 as an int64, and -1 is in this range.
      {"18446744073709551615", -1, 1 << 20, false, 0},
      {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
      {"9223372036854775807", INT64_MIN, INT64_MAX, true, INT64_MAX},
      {"-9223372036854775808", INT32_MIN, INT32_MAX, false, 0},
      {"18446744073709551616", 0, INT32_MAX, false, 0},  // past 2^64: a float
      {"1.0", 0, 5, false, 0},
      {"1.5", 0, 5, false, 0},
      {"\"3\"", 0, 5, false, 0},
      {"true", 0, 5, false, 0},
      {"null", 0, 5, false, 0},
      {"3", -5, -1, false, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    // No accepted case yields 12345, so a refusal that writes to out shows up in the second check.
    int64_t out = 12345;
    EXPECT_EQ(json_args::IntIn(json::parse(c.text), c.lo, c.hi, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.value : 12345) << "a refusal must leave out alone";
  }
}

// Infinity and NaN are built in C++ because JSON text cannot spell them. NaN compares false with
// both bounds, so a test for "below lo or above hi" alone would let it in. 1e39 is finite as a
// double but past FLT_MAX, about 3.4e38, and would turn infinite as a float.
TEST(JsonArgs, NumbersMustBeFiniteAndInRange) {
  struct Case {
    json value;
    double lo, hi;
    bool ok;
  } cases[] = {
      {json(0.5), 0, 1, true},
      {json(7), 0, 10, true},
      {json(18446744073709551615u), -FLT_MAX, FLT_MAX, true},
      {json(1e39), -FLT_MAX, FLT_MAX, false},
      {json(-1e39), -FLT_MAX, FLT_MAX, false},
      {json(std::numeric_limits<double>::infinity()), -1e300, 1e300, false},
      {json(std::nan("")), -1e300, 1e300, false},
      {json(-0.0001), 0, 1, false},
      {json("1"), 0, 10, false},
  };
  for (const Case& c : cases) {
    // dump() writes NaN and infinity as null, so both of those cases are traced as "null".
    SCOPED_TRACE(c.value.dump());
    double out = 0;
    EXPECT_EQ(json_args::NumberIn(c.value, c.lo, c.hi, out), c.ok);
  }
}

// Turns the outcome of a call into a status: 200 if f returns, the status carried by a BadRequest
// if it throws one. Any other exception passes through and fails the test.
int Status(const std::function<void()>& f) {
  try {
    f();
  } catch (const BadRequest& e) {
    EXPECT_FALSE(e.message.empty());
    return e.status;
  }
  return 200;
}

TEST(JsonArgs, RefusalsAre400NamingTheKey) {
  const json body = json::parse(
      R"({"node": 4294967297, "x": 1e300, "add": "yes", "path": "a\u0000b", "nodes": [1, 4294967297],
          "ok": 3, "list": [1, 2]})");
  try {
    json_args::Int(body, "node", 1, INT32_MAX);
    FAIL() << "node 2^32 + 1 was taken";
  } catch (const BadRequest& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_NE(e.message.find("\"node\""), std::string::npos) << e.message;
  }
  EXPECT_EQ(Status([&] { json_args::Number(body, "x", -1e6, 1e6); }), 400);
  EXPECT_EQ(Status([&] { json_args::Flag(body, "add"); }), 400);
  EXPECT_EQ(Status([&] { json_args::Text(body, "path", true); }), 400);
  EXPECT_EQ(Status([&] { json_args::Text(body, "missing", true); }), 400);
  // Two items fit the limit of 10, so it is the second item's value that is refused; the next line
  // has good values and breaks the limit of 1.
  EXPECT_EQ(Status([&] { json_args::IntList(body, "nodes", 1, INT32_MAX, 10); }), 400);
  EXPECT_EQ(Status([&] { json_args::IntList(body, "list", 1, INT32_MAX, 1); }), 400);
  EXPECT_EQ(Status([&] { json_args::Int(body, "missing", 0, 1); }), 400);
  EXPECT_EQ(json_args::Int(body, "ok", 0, 5), 3);
  EXPECT_EQ(json_args::IntOr(body, "missing", 0, 5, 4), 4);
  EXPECT_EQ(json_args::IntList(body, "list", 1, 2, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(Status([] { json_args::Body("[1]"); }), 400);
  // 1e400 is well-formed but overflows a double, which the parser reports with a different
  // exception type than a syntax error; it must still end as a 400.
  EXPECT_EQ(Status([] { json_args::Body("{\"a\": 1e400}"); }), 400);
  EXPECT_TRUE(json_args::Body("").is_object());
}

// An id too large for an int gives 404, not 400. Cut to 32 bits, 4294967297 would have named 1.
TEST(JsonArgs, PathIdsOutOfRangeNameNothing) {
  EXPECT_EQ(json_args::PathId("7"), 7);
  EXPECT_EQ(json_args::PathId("2147483647"), INT32_MAX);
  for (const char* digits :
       {"", "2147483648", "4294967297", "99999999999", "18446744073709551615"}) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(Status([&] { json_args::PathId(digits); }), 404);
  }
}

}  // namespace
