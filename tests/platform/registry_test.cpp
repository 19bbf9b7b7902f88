/*
 * Tests the registry in two layers: the in-memory key tree with its text form, and the store that
 * keeps such a tree in a file. The tree tests set values through backslash-separated paths, then
 * check lookup, deletion, serializing and parsing. One file test opens two FileRegistry objects on
 * the same folder and expects either to see the other's changes, so the file is the state they
 * share.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace zanq {
namespace {

TEST(RegistryTreeTest, KeysCompareWithoutCaseAndKeepTheirFirstSpelling) {
  RegistryTree tree;
  ASSERT_EQ(tree.SetValue("TypeLib\\{A}\\1.0\\0\\WIN32", "", "/lib/a.so"), Registry::kOk);
  std::string data;
  EXPECT_EQ(tree.GetValue("typelib\\{a}\\1.0\\0\\Win32", "", &data), Registry::kOk);
  EXPECT_EQ(data, "/lib/a.so");
  // A later write under another spelling is the same key and value.
  ASSERT_EQ(tree.SetValue("TYPELIB\\{a}\\1.0\\0\\win32", "", "/lib/b.so"), Registry::kOk);
  // One write creates every key on its path: TypeLib, {A}, 1.0, 0 and WIN32 make five rows. The
  // deepest key comes last, and the second write adds no row.
  ASSERT_EQ(tree.Rows().size(), 5u);
  EXPECT_EQ(tree.Rows().back().path, "TypeLib\\{A}\\1.0\\0\\WIN32");
  EXPECT_EQ(tree.Rows().back().values.size(), 1u);
  // Value names too.
  ASSERT_EQ(tree.SetValue("K", "ThreadingModel", "Apartment"), Registry::kOk);
  EXPECT_EQ(tree.GetValue("k", "threadingmodel", &data), Registry::kOk);
  EXPECT_EQ(data, "Apartment");
}

TEST(RegistryTreeTest, DeletionIsLeafFirstAndReportsWhatIsMissing) {
  RegistryTree tree;
  ASSERT_EQ(tree.SetValue("CLSID\\{X}\\InProcServer32", "", "/lib/a.so"), Registry::kOk);
  struct Case {
    const char* key;
    long status;
  } cases[] = {
      {"CLSID\\{X}", Registry::kAccessDenied},        // still has a subkey
      {"CLSID\\{X}\\InProcServer32", Registry::kOk},  // the leaf
      {"CLSID\\{X}\\InProcServer32", Registry::kNotFound},
      {"clsid\\{x}", Registry::kOk},  // now a leaf, any case
      {"CLSID\\{Y}", Registry::kNotFound},
      {"CLSID\\\\{X}", Registry::kInvalidName},  // empty name inside
      {"", Registry::kInvalidName},
  };
  // The cases share one tree and run in order: {X} is refused while its subkey exists and goes
  // once the subkey is gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(tree.DeleteKey(c.key), c.status);
  }
  // Deleting the last subkey does not remove the parent that it leaves empty.
  EXPECT_TRUE(tree.HasKey("CLSID"));
  std::string data;
  EXPECT_EQ(tree.GetValue("CLSID\\{X}", "", &data), Registry::kNotFound);
}

TEST(RegistryTreeTest, TextFormRoundTrips) {
  RegistryTree tree;
  ASSERT_EQ(tree.SetValue("A\\B", "", "plain"), Registry::kOk);
  ASSERT_EQ(tree.SetValue("A\\B", "quote \"q\"", "back\\slash \"and\" quotes"), Registry::kOk);
  ASSERT_EQ(tree.SetValue("A\\B", "lines", "one\ntwo\r\tthree"), Registry::kOk);
  ASSERT_EQ(tree.SetValue("A\\B", "empty", ""), Registry::kOk);
  ASSERT_EQ(tree.SetValue("A\\B", "中文", "医保 \xF0\x9F\x98\x80"), Registry::kOk);
  // Creates A\C on the way to D without giving it a value; the single space checks that blanks
  // inside quotes are kept.
  ASSERT_EQ(tree.SetValue("A\\C\\D", "", " "), Registry::kOk);
  const std::string text = tree.Serialize();
  RegistryTree back;
  std::string error;
  ASSERT_TRUE(back.Parse(text, &error)) << error;
  // Equal text after a second pass covers keys, values and order together; the lookups below catch
  // an escape that is wrong the same way in both directions.
  EXPECT_EQ(back.Serialize(), text);
  std::string data;
  EXPECT_EQ(back.GetValue("A\\B", "quote \"q\"", &data), Registry::kOk);
  EXPECT_EQ(data, "back\\slash \"and\" quotes");
  EXPECT_EQ(back.GetValue("A\\B", "lines", &data), Registry::kOk);
  EXPECT_EQ(data, "one\ntwo\r\tthree");
  EXPECT_EQ(back.GetValue("a\\b", "中文", &data), Registry::kOk);
  EXPECT_EQ(data, "医保 \xF0\x9F\x98\x80");
  // A key without values (A\C) survives too.
  EXPECT_TRUE(back.HasKey("A\\C"));
}

TEST(RegistryTreeTest, ParseRefusesWhatIsNotARegistryText) {
  struct Case {
    const char* label;
    const char* text;
  } cases[] = {
      {"value before any key", "@=\"x\"\n"}, {"unterminated key", "[A\n"},
      {"unquoted data", "[A]\n@=x\n"},       {"unknown escape", "[A]\n@=\"\\q\"\n"},
      {"trailing text", "[A]\n@=\"x\" y\n"}, {"empty key name", "[A\\\\B]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegistryTree tree;
    ASSERT_EQ(tree.SetValue("Kept", "", "1"), Registry::kOk);
    std::string error;
    EXPECT_FALSE(tree.Parse(c.text, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(tree.HasKey("Kept"));  // a failed parse changes nothing
  }
}

// Gives each test a folder name with a random number, so that parallel runs stay apart. The folder
// is not created here, because one test needs it missing; remove_all accepts a folder that was
// never made.
class FileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("zanq-registry-test-" + std::to_string(std::random_device{}()));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(FileRegistryTest, EveryChangeIsInTheFileAndSeenByAnotherReader) {
  FileRegistry writer(folder_ / "nested");  // created on the first write
  std::string data;
  EXPECT_EQ(writer.GetValue("A", "", &data), Registry::kNotFound);
  ASSERT_EQ(writer.SetValue("A\\B", "", "one"), Registry::kOk);
  ASSERT_EQ(writer.SetValue("A\\B", "n", "two"), Registry::kOk);
  FileRegistry reader(folder_ / "nested");
  EXPECT_EQ(reader.GetValue("a\\b", "N", &data), Registry::kOk);
  EXPECT_EQ(data, "two");
  EXPECT_EQ(reader.DeleteKey("A"), Registry::kAccessDenied);
  EXPECT_EQ(reader.DeleteKey("A\\B"), Registry::kOk);
  // The deletion went through the other object, so writer must look at the file again instead of
  // answering from what it wrote earlier.
  EXPECT_EQ(writer.GetValue("A\\B", "", &data), Registry::kNotFound);
  // No temporary file is left beside the registry.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "nested")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "classes_root.reg" || name == "classes_root.lock") << name;
  }
}

TEST_F(FileRegistryTest, ACorruptFileIsReportedAndLeftAlone) {
  std::filesystem::create_directories(folder_);
  const std::string garbage = "[A]\nnot a value\n";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the registry reads it.
  std::ofstream(folder_ / "classes_root.reg") << garbage;
  FileRegistry registry(folder_);
  std::string data;
  EXPECT_EQ(registry.GetValue("A", "", &data), Registry::kCorrupt);
  // The write is refused because saving a new tree would replace text that could not be parsed.
  EXPECT_EQ(registry.SetValue("A", "", "x"), Registry::kCorrupt);
  std::stringstream kept;
  kept << std::ifstream(folder_ / "classes_root.reg").rdbuf();
  EXPECT_EQ(kept.str(), garbage);
}

TEST_F(FileRegistryTest, TheFolderComesFromTheEnvironment) {
  const char* saved = std::getenv("ZANQ_REGISTRY");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved_value = saved ? saved : "";
  setenv("ZANQ_REGISTRY", folder_.c_str(), 1);
  EXPECT_EQ(FileRegistry::DefaultFolder(), folder_);
  unsetenv("ZANQ_REGISTRY");
  EXPECT_NE(FileRegistry::DefaultFolder(), folder_);
  EXPECT_EQ(FileRegistry::DefaultFolder().filename(), "registry");
  if (saved) setenv("ZANQ_REGISTRY", saved_value.c_str(), 1);
}

}  // namespace
}  // namespace zanq
