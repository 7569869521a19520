// Text that came from outside (a model, a scene file) made valid UTF-8 before anything keeps it.
#pragma once

#include <string>
#include <string_view>

// text with every byte that does not begin a well-formed sequence (a stray continuation byte, a
// cut-short sequence, an overlong form, a surrogate, a code point past U+10FFFF) replaced by
// U+FFFD; well-formed text comes back unchanged.
std::string CleanUtf8(std::string_view text);
