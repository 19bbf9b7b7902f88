// The layers of src/ reach only the layers above them, in the order the
// project's layout fixes: a file that includes a header of a lower layer
// (or of a folder no layer names) fails here, naming the file and the line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace zanq {
namespace {

// Top to bottom; a layer may include its own headers and those of the
// layers before it.
const std::vector<std::string>& LayerOrder() {
  static const std::vector<std::string> order = {"platform", "common",     "schema", "core",
                                                 "engine",   "settlement", "shell",  "server",
                                                 "insight",  "demo"};
  return order;
}

// The folder of the installed public header (include/zanq/).
const char* const kPublicHeaders = "zanq";

int Rank(const std::string& layer) {
  const std::vector<std::string>& order = LayerOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == layer) return static_cast<int>(i);
  }
  return -1;
}

// The first folder of an include "a/b.h"; empty for a header without one.
std::string IncludedLayer(const std::string& line) {
  const size_t at = line.find("#include \"");
  if (at == std::string::npos || line.find_first_not_of(" \t") != at) return {};
  const size_t begin = at + 10;
  const size_t slash = line.find('/', begin);
  const size_t end = line.find('"', begin);
  if (slash == std::string::npos || end == std::string::npos || slash > end) return {};
  return line.substr(begin, slash - begin);
}

TEST(LayeringTest, EveryLayerIncludesOnlyTheLayersAboveIt) {
  const char* root = std::getenv("ZANQ_SOURCE_DIR");
  if (root == nullptr) GTEST_SKIP() << "ZANQ_SOURCE_DIR not set";
  const std::filesystem::path src = std::filesystem::path(root) / "src";
  ASSERT_TRUE(std::filesystem::is_directory(src)) << src;

  std::vector<std::string> faults;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string layer = std::filesystem::relative(entry.path(), src).begin()->string();
    const int own = Rank(layer);
    if (own < 0) {
      faults.push_back(entry.path().string() + ": folder " + layer + " is no layer");
      continue;
    }
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const std::string included = IncludedLayer(line);
      if (included.empty()) continue;
      // include/zanq/ is the shell's public C header: it includes nothing
      // of the project (checked below), so every layer may use its types.
      if (included == kPublicHeaders) continue;
      const int rank = Rank(included);
      if (rank < 0 || rank > own) {
        faults.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + layer +
                         " includes " + included + " (" + line + ")");
      }
    }
  }
  EXPECT_GT(files, 0);
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

TEST(LayeringTest, ThePublicHeaderIncludesOnlySystemHeaders) {
  const char* root = std::getenv("ZANQ_SOURCE_DIR");
  if (root == nullptr) GTEST_SKIP() << "ZANQ_SOURCE_DIR not set";
  const std::filesystem::path dir = std::filesystem::path(root) / "include" / kPublicHeaders;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (line.find("#include \"") != std::string::npos) {
        ADD_FAILURE() << entry.path().string() << ":" << number << ": " << line;
      }
    }
  }
}

TEST(LayeringTest, AnIncludeOfALowerLayerIsSeen) {
  // The reading the check above relies on.
  EXPECT_EQ(IncludedLayer("#include \"settlement/n_account.h\""), "settlement");
  EXPECT_EQ(IncludedLayer("#include <sqlite3.h>"), "");
  EXPECT_EQ(IncludedLayer("// #include \"settlement/n_account.h\""), "");
  EXPECT_GT(Rank("settlement"), Rank("engine"));
  EXPECT_LT(Rank("platform"), Rank("common"));
}

}  // namespace
}  // namespace zanq
