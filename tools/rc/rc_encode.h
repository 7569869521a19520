// Writes the blobs that host/resources.h documents and decodes. Strings and counts must fit
// their u16 fields and menus kMaxMenuDepth levels; the parser refuses scripts that would not.
#pragma once

#include <cstdint>
#include <vector>

#include "host/resources.h"

std::vector<uint8_t> EncodeStringBundle(const StringBundle& bundle);
std::vector<uint8_t> EncodeDialog(const DialogTemplate& dialog);
std::vector<uint8_t> EncodeMenu(const MenuTemplate& menu);
std::vector<uint8_t> EncodeVersionInfo(const VersionInfo& version);
