/*
 * Checks that the component writes its registry rows, removes them again and reports a failure on
 * the way. The tests run on a RegistryTree, which they read back directly. To provoke failures, a
 * FaultyRegistry is put in front of the tree and refuses one chosen change while passing on the
 * others, so the tree shows how far the run got.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "shell/component.h"

namespace zanq::shell {
namespace {

// A registry whose n-th write or deletion fails with `status`.
class FaultyRegistry : public Registry {
 public:
  // The tree is held by reference and must outlive this object.
  FaultyRegistry(RegistryTree& tree, int fail_at, long status)
      : tree_(tree), fail_at_(fail_at), status_(status) {}
  long SetValue(std::string_view key, std::string_view name, std::string_view data) override {
    // Writes and deletions share one counter, and the first call is number 1. With fail_at 5,
    // calls 1 to 4 reach the tree, the fifth returns the status without touching it, and a sixth
    // would go through again.
    if (++calls_ == fail_at_) return status_;
    return tree_.SetValue(key, name, data);
  }
  long DeleteKey(std::string_view key) override {
    if (++calls_ == fail_at_) return status_;
    return tree_.DeleteKey(key);
  }
  // Reads are not counted, so fail_at depends only on the changes made.
  long GetValue(std::string_view key, std::string_view name, std::string* data) override {
    return tree_.GetValue(key, name, data);
  }
  int calls() const { return calls_; }

 private:
  RegistryTree& tree_;
  int fail_at_;
  long status_;
  int calls_ = 0;
};

const std::string kClass = "CLSID\\{4E74E9E2-17F6-4C02-A475-A5C837B4D6CC}";
const std::string kAppId = "AppID\\{6ECFE6D6-3A48-4298-8172-B44F08C78A96}";

TEST(RegistrationTest, WritesTheRowsOfTheModuleFile) {
  RegistryTree tree;
  ASSERT_EQ(RegisterComponent(tree, "/opt/zanq/lib/libzanq_dll.so"), S_OK);
  std::string data;
  ASSERT_EQ(tree.GetValue(kClass + "\\InProcServer32", "", &data), Registry::kOk);
  EXPECT_EQ(data, "/opt/zanq/lib/libzanq_dll.so");
  ASSERT_EQ(
      tree.GetValue("TypeLib\\{A316E53B-E848-4588-B8BA-A7978395AB75}\\1.0\\HELPDIR", "", &data),
      Registry::kOk);
  EXPECT_EQ(data, "/opt/zanq/lib");  // no trailing separator
  ASSERT_EQ(tree.GetValue(kClass, "", &data), Registry::kOk);
  EXPECT_EQ(data, "PB80.n_zanv_dll.1.0");  // the versioned ProgID, not a description
  // Registering again (the file moved) rewrites the path and adds nothing.
  const size_t keys = tree.Rows().size();
  ASSERT_EQ(RegisterComponent(tree, "/srv/libzanq_dll.so"), S_OK);
  EXPECT_EQ(tree.Rows().size(), keys);
  ASSERT_EQ(tree.GetValue(kClass + "\\InProcServer32", "", &data), Registry::kOk);
  EXPECT_EQ(data, "/srv/libzanq_dll.so");
}

TEST(RegistrationTest, TheFirstFailedWriteStopsAndIsANegativeResult) {
  struct Case {
    int fail_at;
    long status;
  } cases[] = {{1, Registry::kAccessDenied}, {5, Registry::kWriteFault}, {25, 1009}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    RegistryTree tree;
    FaultyRegistry registry(tree, c.fail_at, c.status);
    const HRESULT hr = RegisterComponent(registry, "/lib/libzanq_dll.so");
    EXPECT_LT(hr, 0);
    EXPECT_EQ(hr, ZANQ_HRESULT_FROM_WIN32(c.status));
    // The failing call is counted too: with fail_at 5, one more write would make this 6.
    EXPECT_EQ(registry.calls(), c.fail_at);  // nothing written after it
  }
  // The Win32 code 5 fills the low bits, and the failure bit and the Win32 facility 7 are added
  // above it. This is how a positive code becomes a negative result.
  EXPECT_EQ(static_cast<uint32_t>(ZANQ_HRESULT_FROM_WIN32(5)), 0x80070005u);
}

TEST(RegistrationTest, UnregisteringTwiceOrNeverRegisteredIsHarmless) {
  RegistryTree tree;
  // Keys that are not there count as removed, so an empty tree gives success too.
  EXPECT_EQ(UnregisterComponent(tree), S_OK);
  ASSERT_EQ(RegisterComponent(tree, "/lib/libzanq_dll.so"), S_OK);
  // An installer's key below the AppID goes too.
  ASSERT_EQ(tree.SetValue(kAppId + "\\LibraryDirectory", "", "/lib"), Registry::kOk);
  EXPECT_EQ(UnregisterComponent(tree), S_OK);
  EXPECT_EQ(UnregisterComponent(tree), S_OK);
  for (const auto& row : tree.Rows()) {
    // Only the empty top-level keys remain.
    EXPECT_EQ(row.path.find('\\'), std::string::npos) << row.path;
    EXPECT_TRUE(row.values.empty()) << row.path;
  }
}

TEST(RegistrationTest, AFailedDeletionStopsAndLeavesTheRest) {
  RegistryTree tree;
  ASSERT_EQ(RegisterComponent(tree, "/lib/libzanq_dll.so"), S_OK);
  // Deletions: four interface keys, two installer keys, then the AppID (7th).
  FaultyRegistry registry(tree, 7, Registry::kAccessDenied);
  EXPECT_EQ(UnregisterComponent(registry), ZANQ_HRESULT_FROM_WIN32(Registry::kAccessDenied));
  // The interface keys went in the earlier calls and are not put back when the seventh fails.
  EXPECT_FALSE(tree.HasKey("Interface\\{4AEE8A11-3BEC-48A9-9151-B6CA1EEF5BCC}"));
  EXPECT_TRUE(tree.HasKey(kAppId));
  EXPECT_TRUE(tree.HasKey(kClass + "\\InProcServer32"));
  // A failure among the interface keys does not stop the rest, and is
  // still reported.
  RegistryTree again;
  ASSERT_EQ(RegisterComponent(again, "/lib/libzanq_dll.so"), S_OK);
  FaultyRegistry first(again, 1, Registry::kAccessDenied);
  EXPECT_EQ(UnregisterComponent(first), ZANQ_HRESULT_FROM_WIN32(Registry::kAccessDenied));
  // The class key is deleted after the interface keys, so its absence shows that the run went on
  // past the failed first call.
  EXPECT_FALSE(again.HasKey(kClass));
}

}  // namespace
}  // namespace zanq::shell
