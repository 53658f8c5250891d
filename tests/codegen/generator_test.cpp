// The generator itself: refused descriptions name the element and write nothing, the output is
// deterministic and matches what the build generated, and names are mangled as documented.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/codegen/codegen.h"
#include "tools/codegen/run.h"
#include "vor/core/exceptions.h"
#include "vor/remoting/rodl_library.h"

namespace {

using vorcodegen::MangleIdentifier;

// Wraps a body in a <Library> root that already has a Name and a UID, so each case below spells
// out only the part it tests. The "missing library name" and "not XML" cases pass their text
// without it, because they test the root itself.
std::string Library(const std::string& body) {
  return "<Library Name=\"L\" UID=\"{3F1A2B4C-5D6E-4F70-8192-A3B4C5D6E7F8}\">" + body + "</Library>";
}
// A structure Point with one Integer element X. The "declared twice" cases share it: one adds an
// Enum "point" that differs only in case, and the other redeclares X in a descendant P3.
const char* const kPoint =
    "<Struct Name=\"Point\"><Elements><Element Name=\"X\" DataType=\"Integer\"/></Elements></Struct>";

// Reads in binary mode so that the comparisons with generated text are byte for byte, line endings
// included. A file that cannot be opened yields an empty string, which the deterministic-output
// test asserts against.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the generator on a description file; answers the exit code, stderr in `err`.
int GenerateFrom(const vortest::TempDir& dir, const std::string& description, std::string& err) {
  // The output directory "out" is never created here, so after a refused description its absence
  // shows that the generator wrote nothing. "vor codegen" is the program name that every
  // diagnostic must start with.
  dir.Write("in.rodl", description);
  vorcodegen::RunOptions o;
  o.File = dir.File("in.rodl");
  o.Directory = dir.File("out");
  std::ostringstream out, errors;
  const int rc = vorcodegen::RunFromFile(o, out, errors, "vor codegen");
  err = errors.str();
  return rc;
}

TEST(CodegenErrors, ABadDescriptionIsNamedAndNothingIsWritten) {
  // The cases show that names clash regardless of case ("Point"/"point", "A"/"a", "Op"/"OP"). They
  // also show that an exception name is not accepted as a DataType and that a cycle is reported
  // with its whole path, starting at the element that closes it.
  const struct {
    const char* what;
    std::string description;
    const char* message;
  } cases[] = {
      {"unknown element type",
       Library("<Structs><Struct Name=\"S\"><Elements><Element Name=\"A\" DataType=\"Foo\"/></Elements></Struct>"
               "</Structs>"),
       "<Element Name=\"A\"> of <Struct Name=\"S\"> has an unknown DataType \"Foo\""},
      {"unknown parameter type",
       Library("<Services><Service Name=\"S\" UID=\"{4A2B3C5D-6E7F-4081-92A3-B4C5D6E7F809}\"><Interfaces>"
               "<Interface Name=\"Default\"><Operations><Operation Name=\"Op\"><Parameters>"
               "<Parameter Name=\"P\" DataType=\"Nope\" Flag=\"In\"/></Parameters></Operation></Operations>"
               "</Interface></Interfaces></Service></Services>"),
       "<Parameter Name=\"P\"> of <Operation Name=\"Op\"> of <Service Name=\"S\"> has an unknown DataType \"Nope\""},
      {"unknown array element", Library("<Arrays><Array Name=\"A\"><ElementType DataType=\"Ghost\"/></Array></Arrays>"),
       "<Array Name=\"A\">'s ElementType has an unknown DataType \"Ghost\""},
      {"an exception is no data type",
       Library("<Structs><Struct Name=\"S\"><Elements><Element Name=\"E\" DataType=\"EOops\"/></Elements></Struct>"
               "</Structs><Exceptions><Exception Name=\"EOops\"/></Exceptions>"),
       "<Element Name=\"E\"> of <Struct Name=\"S\"> has an unknown DataType \"EOops\""},
      {"type declared twice",
       Library(std::string("<Structs>") + kPoint +
               "</Structs><Enums><Enum Name=\"point\">"
               "<EnumValues><EnumValue Name=\"A\"/></EnumValues></Enum></Enums>"),
       "<Enum Name=\"point\"> is declared twice (also as <Struct Name=\"Point\">)"},
      {"field declared twice",
       Library("<Structs><Struct Name=\"S\"><Elements><Element Name=\"A\" DataType=\"Integer\"/>"
               "<Element Name=\"a\" DataType=\"Double\"/></Elements></Struct></Structs>"),
       "<Element Name=\"a\"> of <Struct Name=\"S\"> or its ancestors is declared twice"},
      {"field declared again in a descendant",
       Library(std::string("<Structs>") + kPoint +
               "<Struct Name=\"P3\" Ancestor=\"Point\"><Elements><Element Name=\"X\" DataType=\"Integer\"/>"
               "</Elements></Struct></Structs>"),
       "<Element Name=\"X\"> of <Struct Name=\"P3\"> or its ancestors is declared twice"},
      {"operation declared twice",
       Library("<Services><Service Name=\"S\" UID=\"{4A2B3C5D-6E7F-4081-92A3-B4C5D6E7F809}\"><Interfaces>"
               "<Interface Name=\"Default\"><Operations><Operation Name=\"Op\"/><Operation Name=\"OP\"/>"
               "</Operations></Interface></Interfaces></Service></Services>"),
       "<Operation Name=\"OP\"> of <Service Name=\"S\"> or its ancestors is declared twice"},
      {"enumeration value declared twice",
       Library("<Enums><Enum Name=\"E\"><EnumValues><EnumValue Name=\"A\"/><EnumValue Name=\"A\"/></EnumValues>"
               "</Enum></Enums>"),
       "<EnumValue Name=\"A\"> of <Enum Name=\"E\"> is declared twice"},
      {"missing DataType",
       Library("<Structs><Struct Name=\"S\"><Elements><Element Name=\"A\"/></Elements></Struct></Structs>"),
       "<Element Name=\"A\"> has no DataType"},
      {"missing service UID",
       Library("<Services><Service Name=\"S\"><Interfaces><Interface Name=\"Default\"/></Interfaces></Service>"
               "</Services>"),
       "<Service Name=\"S\"> has no UID"},
      {"missing library name", "<Library/>", "<Library> has no Name"},
      {"structure ancestry cycle",
       Library("<Structs><Struct Name=\"A\" Ancestor=\"B\"/><Struct Name=\"B\" Ancestor=\"C\"/>"
               "<Struct Name=\"C\" Ancestor=\"A\"/></Structs>"),
       "<Struct Name=\"A\"> is its own ancestor (A -> B -> C -> A)"},
      {"service ancestry cycle",
       Library("<Services><Service Name=\"S\" UID=\"{4A2B3C5D-6E7F-4081-92A3-B4C5D6E7F809}\" Ancestor=\"S\"/>"
               "</Services>"),
       "<Service Name=\"S\"> is its own ancestor (S -> S)"},
      {"exception ancestry cycle",
       Library("<Exceptions><Exception Name=\"E1\" Ancestor=\"E2\"/><Exception Name=\"E2\" Ancestor=\"E1\"/>"
               "</Exceptions>"),
       "<Exception Name=\"E1\"> is its own ancestor (E1 -> E2 -> E1)"},
      {"unknown ancestor", Library("<Structs><Struct Name=\"A\" Ancestor=\"Nobody\"/></Structs>"),
       "<Struct Name=\"A\"> has an unknown Ancestor \"Nobody\""},
      {"array of itself",
       Library("<Arrays><Array Name=\"A\"><ElementType DataType=\"B\"/></Array>"
               "<Array Name=\"B\"><ElementType DataType=\"A\"/></Array></Arrays>"),
       "<Array Name=\"A\"> contains itself through its element type"},
      {"two results",
       Library("<Services><Service Name=\"S\" UID=\"{4A2B3C5D-6E7F-4081-92A3-B4C5D6E7F809}\"><Interfaces>"
               "<Interface Name=\"Default\"><Operations><Operation Name=\"Op\"><Parameters>"
               "<Parameter Name=\"Result\" DataType=\"Integer\" Flag=\"Result\"/>"
               "<Parameter Name=\"Other\" DataType=\"Integer\" Flag=\"Result\"/></Parameters></Operation>"
               "</Operations></Interface></Interfaces></Service></Services>"),
       "<Operation Name=\"Op\"> of <Service Name=\"S\"> has more than one Result parameter"},
      {"enumeration without values", Library("<Enums><Enum Name=\"E\"/></Enums>"),
       "<Enum Name=\"E\"> has no EnumValue"},
      {"not XML", "<Library", "is not a usable service description"},
  };
  // Each case gets a fresh TempDir, so an "out" directory left by one case cannot hide a write by
  // another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vortest::TempDir dir;
    std::string err;
    EXPECT_EQ(GenerateFrom(dir, c.description, err), 1);
    // A substring match, so the diagnostic may carry context around the message.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(err.rfind("vor codegen: ", 0), 0u) << err;
    // Exactly one newline: a refused description produces a single-line diagnostic.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(dir.Exists("out")) << "something was written";
  }
}

TEST(Codegen, OutputIsDeterministicAndIsWhatTheBuildGenerated) {
  const std::string text = ReadFile(VOR_SOURCE_DIR "/tests/codegen/CodegenTest.rodl");
  ASSERT_FALSE(text.empty());
  vorcodegen::Options o;
  o.Invoker = true;
  o.Source = "CodegenTest.rodl";
  o.Description = text;
  // Parsing and generating twice from fresh libraries makes any dependence on state beyond the
  // input show up as a Header or Source mismatch.
  const auto first = vorcodegen::Generate(*vor::ReadRODLLibrary(text), o);
  const auto second = vorcodegen::Generate(*vor::ReadRODLLibrary(text), o);
  EXPECT_EQ(first.BaseName, "CodegenTest");
  EXPECT_EQ(first.Header, second.Header);
  EXPECT_EQ(first.Source, second.Source);
  // The banner names the base name and o.Source as given, so it holds no directory.
  EXPECT_EQ(first.Header.rfind("// CodegenTest: generated by `vor codegen` from CodegenTest.rodl.\n", 0), 0u);
  EXPECT_EQ(first.Source.rfind("// CodegenTest: generated by `vor codegen` from CodegenTest.rodl.\n", 0), 0u);
  // The copy the build generated. It matches only if the build ran codegen with the same options
  // as here: Invoker on and the default namespace.
  const std::string built = VOR_BINARY_DIR "/tests/codegen/vor_generated/vor_codegen_tests/CodegenTest";
  EXPECT_EQ(ReadFile(built + ".h"), first.Header);
  EXPECT_EQ(ReadFile(built + ".cpp"), first.Source);

  // Another namespace and no invoker: only the namespace and the server side change.
  o.Namespace = "other::ns";
  // With Invoker off no "_Invoker" text may remain anywhere in the header, while the client-side
  // proxy class is still emitted.
  o.Invoker = false;
  const auto plain = vorcodegen::Generate(*vor::ReadRODLLibrary(text), o);
  EXPECT_NE(plain.Header.find("namespace other::ns {"), std::string::npos);
  EXPECT_EQ(plain.Header.find("_Invoker"), std::string::npos);
  EXPECT_NE(plain.Header.find("class TGeometry_Proxy"), std::string::npos);
  // The bad namespaces cover a leading digit, a space, an empty part before or after "::", and a
  // C++ keyword as the whole name or as one part. Each must make Generate throw EConvertError.
  for (const char* bad : {"2x", "a b", "a::", "::a", "class", "a::new"}) {
    o.Namespace = bad;
    EXPECT_THROW(vorcodegen::Generate(*vor::ReadRODLLibrary(text), o), vor::EConvertError) << bad;
  }
}

// WriteOutput creates the directory and writes BaseName + ".h" and BaseName + ".cpp". The second
// call changes only Source, and the .cpp must then hold the new text.
TEST(Codegen, WritingLeavesEqualFilesAlone) {
  vortest::TempDir dir;
  vorcodegen::Output o{"Lib", "header\n", "source\n"};
  vorcodegen::WriteOutput(o, dir.File("gen"));
  EXPECT_EQ(dir.Read("gen/Lib.h"), "header\n");
  EXPECT_EQ(dir.Read("gen/Lib.cpp"), "source\n");
  o.Source = "changed\n";
  vorcodegen::WriteOutput(o, dir.File("gen"));
  EXPECT_EQ(dir.Read("gen/Lib.cpp"), "changed\n");
}

TEST(Codegen, NamesAreMangledAsDocumented) {
  EXPECT_EQ(MangleIdentifier("Plain_Name1"), "Plain_Name1");
  // Keywords, including alternative tokens such as and_eq, get a trailing underscore.
  EXPECT_EQ(MangleIdentifier("class"), "class_");
  EXPECT_EQ(MangleIdentifier("delete"), "delete_");
  EXPECT_EQ(MangleIdentifier("and_eq"), "and_eq_");
  // Each character that cannot appear in an identifier becomes an underscore.
  EXPECT_EQ(MangleIdentifier("line-width"), "line_width");
  // A leading digit gets an "N" prefix, and the empty name becomes just "N".
  EXPECT_EQ(MangleIdentifier("2nd gear"), "N2nd_gear");
  EXPECT_EQ(MangleIdentifier(""), "N");
  // The replacement is per byte: the two UTF-8 bytes of the accented letter give two underscores.
  EXPECT_EQ(MangleIdentifier("caf\xC3\xA9"), "caf__");
  // Names that collide with members of generated classes are suffixed like keywords.
  EXPECT_EQ(MangleIdentifier("Assign"), "Assign_");  // a member of every generated structure
  EXPECT_EQ(MangleIdentifier("QueryInterface"), "QueryInterface_");
}

}  // namespace
