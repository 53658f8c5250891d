// vor_codegen: the build's code generator (cmake/VorService.cmake runs it), the file-only form of
// `vor codegen`. It needs nothing but the library, so it can be built for the build machine
// when the rest of the tree is cross-compiled.
//
//   vor_codegen DESCRIPTION -o DIR [--namespace NS] [--invoker] [--source-name NAME]
//
// Exit codes: 0 written; 1 the description cannot be read or has an error (named on stderr, nothing
// written); 2 wrong command line.
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/codegen/run.h"

int main(int argc, char** argv) {
  vorcodegen::RunOptions o;
  const std::string usage = "usage: vor_codegen DESCRIPTION -o DIR [--namespace NS] [--invoker] [--source-name NAME]";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "vor_codegen: " << a << " needs a value\n" << usage << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-o") {
      o.Directory = value();
    } else if (a == "--namespace") {
      o.Generate.Namespace = value();
    } else if (a == "--invoker") {
      o.Generate.Invoker = true;
    } else if (a == "--source-name") {
      o.Generate.Source = value();
    } else if (!a.empty() && a[0] != '-' && o.File.empty()) {
      o.File = a;
    } else {
      std::cerr << "vor_codegen: unexpected argument \"" << a << "\"\n" << usage << "\n";
      return 2;
    }
  }
  if (o.File.empty()) {
    std::cerr << usage << "\n";
    return 2;
  }
  return vorcodegen::RunFromFile(o, std::cout, std::cerr, "vor_codegen");
}
