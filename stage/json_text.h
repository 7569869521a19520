// JSON as text for files and replies. What we dump holds names from models and scene files we
// did not make; a byte that is not UTF-8 there becomes U+FFFD rather than an exception.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

inline std::string JsonText(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
