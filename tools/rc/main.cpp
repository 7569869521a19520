// sarkel-rc: compiles a resource script into a C++ source holding the module's resource table.
//
//   sarkel-rc [-I DIR]... [-D NAME[=VALUE]]... --symbol NAME -o OUT.cpp [--depfile OUT.d] SCRIPT
//
// A script it cannot read is reported as "FILE:LINE: reason" on stderr, with exit status 1 and
// no output file: outputs are written beside their targets and renamed over them only when
// complete, and a stale output from an earlier run is removed so no build can pick it up.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/rc/rc_emit.h"
#include "tools/rc/rc_parser.h"

namespace {

int Usage(const std::string& problem) {
  std::cerr << "sarkel-rc: " << problem << "\n"
            << "usage: sarkel-rc [-I DIR]... [-D NAME[=VALUE]]... --symbol NAME -o OUT.cpp"
               " [--depfile OUT.d] SCRIPT\n";
  return 2;
}

bool WriteAtomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RcOptions options;
  std::string symbol, output, depfile, script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-I" || a == "-D" || a == "--symbol" || a == "-o" || a == "--depfile") {
      if (!value(&v)) return Usage(a + " needs a value");
    } else if ((a.rfind("-I", 0) == 0 || a.rfind("-D", 0) == 0) && a.size() > 2) {
      v = a.substr(2);
      a = a.substr(0, 2);
    }
    if (a == "-I") {
      options.includeDirs.push_back(v);
    } else if (a == "-D") {
      size_t eq = v.find('=');
      options.defines.emplace_back(v.substr(0, eq),
                                   eq == std::string::npos ? "" : v.substr(eq + 1));
    } else if (a == "--symbol") {
      symbol = v;
    } else if (a == "-o") {
      output = v;
    } else if (a == "--depfile") {
      depfile = v;
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (script.empty()) {
      script = a;
    } else {
      return Usage("more than one script");
    }
  }
  if (script.empty() || output.empty()) return Usage("a script and -o are required");
  if (!IsValidSymbol(symbol)) return Usage("--symbol needs a C identifier");

  RcOutput compiled;
  RcError error;
  if (!CompileResourceScript(script, options, &compiled, &error)) {
    std::cerr << error.ToString() << "\n";
    std::remove(output.c_str());
    if (!depfile.empty()) std::remove(depfile.c_str());
    return 1;
  }
  if (!WriteAtomically(output, EmitTableSource(compiled.resources, symbol, script))) {
    std::cerr << output << ": cannot write the output\n";
    return 1;
  }
  if (!depfile.empty() && !WriteAtomically(depfile, EmitDepfile(output, compiled.dependencies))) {
    std::cerr << depfile << ": cannot write the dependency file\n";
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
