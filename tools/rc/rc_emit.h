// Writes compiled resources as one C++ source that defines a HostResourceTable.
#pragma once

#include <string>
#include <vector>

#include "tools/rc/rc_parser.h"

// A C identifier, so that it can name the table's symbol.
bool IsValidSymbol(const std::string& symbol);

// The source defines `extern "C" const HostResourceTable <symbol>`, exported from the module,
// over the resources in the order given. scriptName only goes into the header comment.
std::string EmitTableSource(const std::vector<RcResource>& resources, const std::string& symbol,
                            const std::string& scriptName);

// A make-style dependency line: "output: dep dep ...", spaces escaped.
std::string EmitDepfile(const std::string& output, const std::vector<std::string>& deps);
