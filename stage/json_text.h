// JSON as text for files and replies. What we dump holds names from models and scene files we
// did not make; a byte that is not UTF-8 there becomes U+FFFD rather than an exception.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// For nlohmann::json and ordered_json alike, each keeping its own order of keys.
template <class Json>
std::string JsonText(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
