// zanq register, unregister and registry lookup as an installer and an
// operator use them, on a registry folder of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_runner.h"

namespace zanq::testing {
namespace {

namespace fs = std::filesystem;

TEST(CliRegister, RegisterLookUpAndUnregisterTheComponentBesideZanq) {
  TempFolder registry;
  const std::map<std::string, std::string> env = {{"ZANQ_REGISTRY", registry.path().string()}};
  const std::string library =
      fs::weakly_canonical(fs::path(ZanqPath()).parent_path() / "libzanq_dll.so").string();
  if (!fs::exists(library)) GTEST_SKIP() << "no " << library;

  CliRun lookup = RunZanq({"registry", "lookup", "PB80.n_zanv_dll"}, env);
  EXPECT_EQ(lookup.exit_code, 1);
  EXPECT_NE(lookup.err.find("PB80.n_zanv_dll is not registered"), std::string::npos) << lookup.err;

  CliRun reg = RunZanq({"register"}, env);
  ASSERT_EQ(reg.exit_code, 0) << reg.err;
  EXPECT_NE(reg.out.find(library), std::string::npos) << reg.out;

  // Both ProgIDs resolve, as a client resolves them; names without regard to case.
  for (const char* progid : {"PB80.n_zanv_dll", "PB80.n_zanv_dll.1.0", "pb80.N_ZANV_DLL"}) {
    SCOPED_TRACE(progid);
    lookup = RunZanq({"registry", "lookup", progid}, env);
    ASSERT_EQ(lookup.exit_code, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "CLSID {4E74E9E2-17F6-4C02-A475-A5C837B4D6CC}\nInProcServer32 " +
                              library + "\nThreadingModel Apartment\n");
  }

  for (int i = 0; i < 2; ++i) {  // twice is harmless
    CliRun unreg = RunZanq({"unregister"}, env);
    EXPECT_EQ(unreg.exit_code, 0) << unreg.err;
  }
  EXPECT_EQ(RunZanq({"registry", "lookup", "PB80.n_zanv_dll"}, env).exit_code, 1);
}

TEST(CliRegister, AComponentThatCannotBeLoadedIsUnreachable) {
  TempFolder registry;
  const std::map<std::string, std::string> env = {{"ZANQ_REGISTRY", registry.path().string()}};
  CliRun run = RunZanq({"register", "--lib", registry / "missing.so"}, env);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("zanq register: cannot load"), std::string::npos) << run.err;
  // A file that is no component.
  WriteWholeFile(registry / "not_a_library.so", "text");
  run = RunZanq({"unregister", "--lib", registry / "not_a_library.so"}, env);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_FALSE(fs::exists(registry.path() / "classes_root.reg"));
}

}  // namespace
}  // namespace zanq::testing
