// The common steps of `vor codegen` and vor_codegen: read a description, generate, write.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/codegen/codegen.h"

namespace vor {
class TRODLLibrary;
}

namespace vorcodegen {

struct RunOptions {
  std::string File;  // the description file
  std::string Directory = ".";
  Options Generate;
};

// Generates from `library` (its document text in options.Generate.Description, when known) and
// writes the files; on an error writes one line "<program>: <what>" to `err` and answers 1, having
// written nothing. Never throws.
int RunFromLibrary(const vor::TRODLLibrary& library, const RunOptions& options, std::ostream& out, std::ostream& err,
                   const std::string& program);
// The same from options.File (named in the head comment by its file name unless Source is set).
int RunFromFile(RunOptions options, std::ostream& out, std::ostream& err, const std::string& program);

}  // namespace vorcodegen
