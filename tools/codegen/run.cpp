/*
 * Turns a service description into the generated header and source and reports the outcome as an
 * exit code. RunFromFile reads the file's raw bytes, stores them as the description text, picks a
 * default source name and parses them into a library. It then hands that library to
 * RunFromLibrary, which generates, writes and prints where the files went. Each failure becomes
 * one line on err and the answer 1.
 */
#include "tools/codegen/run.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "vor/core/exceptions.h"
#include "vor/remoting/rodl_library.h"

namespace vorcodegen {

int RunFromLibrary(const vor::TRODLLibrary& library, const RunOptions& options, std::ostream& out, std::ostream& err,
                   const std::string& program) {
  try {
    const Output o = Generate(library, options.Generate);
    // The "wrote" line comes after this call, so it is printed only when writing returned without
    // throwing.
    WriteOutput(o, options.Directory);
    const std::filesystem::path dir(options.Directory);
    out << "wrote " << (dir / (o.BaseName + ".h")).string() << " and " << (dir / (o.BaseName + ".cpp")).string()
        << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << program << ": " << e.what() << "\n";
    return 1;
  }
}

int RunFromFile(RunOptions options, std::ostream& out, std::ostream& err, const std::string& program) {
  // Binary mode keeps the bytes as they are, so the text stored below is the file's exact content.
  std::ifstream f(options.File, std::ios::binary);
  if (!f) {
    err << program << ": cannot read the description file \"" << options.File << "\"\n";
    return 1;
  }
  std::ostringstream text;
  text << f.rdbuf();
  options.Generate.Description = text.str();
  if (options.Generate.Source.empty()) {
    // Only the last path part is kept: "specs/v2/Shop.rodl" becomes "Shop.rodl".
    options.Generate.Source = std::filesystem::path(options.File).filename().string();
  }
  std::unique_ptr<vor::TRODLLibrary> library;
  try {
    library = vor::ReadRODLLibrary(options.Generate.Description);
  } catch (const std::exception& e) {
    err << program << ": \"" << options.File << "\" is not a usable service description: " << e.what() << "\n";
    return 1;
  }
  return RunFromLibrary(*library, options, out, err, program);
}

}  // namespace vorcodegen
