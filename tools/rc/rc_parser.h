// Compiles a resource script into resource entries whose bytes follow host/resources.h.
//
// The script language is the usual one: STRINGTABLE, DIALOG and DIALOGEX (CONTROL and the
// short control statements), MENU with POPUP and MENUITEM, CURSOR, VERSIONINFO, RCDATA and
// user-defined types read from a file or given inline; LANGUAGE; #include, #define, #undef,
// #if/#ifdef/#ifndef/#elif/#else/#endif, #pragma (ignored); // and /* */ comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/rc/rc_lexer.h"

struct RcResource {
  uint16_t typeId = 0;
  std::string typeName;  // upper case; empty for a numeric type
  uint16_t nameId = 0;
  std::string nameText;  // upper case; empty for a numeric name
  uint16_t language = 0;
  std::vector<uint8_t> data;
};

struct RcOutput {
  std::vector<RcResource> resources;      // ordered by type, name and language
  std::vector<std::string> dependencies;  // every file the script read, itself included
};

// Returns false and fills *error with the first fault; *out may then be partly filled.
bool CompileResourceScript(const std::string& path, const RcOptions& options, RcOutput* out,
                           RcError* error);
// The same for a script held in memory; path names it in messages and anchors its #includes.
bool CompileResourceText(const std::string& text, const std::string& path, const RcOptions& options,
                         RcOutput* out, RcError* error);
