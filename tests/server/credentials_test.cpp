/*
 * Checks the SHA-256 helper against fixed digests and the credentials reader against small files
 * written to the temporary directory. The files hold digests, while look-ups use the token's plain
 * text.
 */
#include "server/credentials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zanq::server {
namespace {

TEST(CredentialsTest, Sha256OfKnownTexts) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class CredentialsFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    // The process id keeps test processes that run at once from sharing a file. A second Write in
    // one test replaces the first text.
    path_ = (std::filesystem::temp_directory_path() /
             ("zanq_credentials_" + std::to_string(::getpid())))
                .string();
    std::ofstream(path_) << text;
    return path_;
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(CredentialsFileTest, TokensFindTheirHospital) {
  // The comment and the empty line are skipped, and a tab separates as well as a blank, which
  // leaves two entries.
  Result<Credentials> c = Credentials::Load(
      Write("# hospitals\n\nH1 " + Sha256Hex("token-one") + "\n*\t" + Sha256Hex("office") + "\n"));
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_EQ(c->size(), 2u);
  EXPECT_EQ(c->HospitalOf("token-one"), "H1");
  EXPECT_EQ(c->HospitalOf("office"), "*");
  EXPECT_EQ(c->HospitalOf("token-two"), std::nullopt);
  EXPECT_EQ(c->HospitalOf(""), std::nullopt);
  // The digest itself is not a token.
  EXPECT_EQ(c->HospitalOf(Sha256Hex("token-one")), std::nullopt);
}

TEST_F(CredentialsFileTest, BadLineIsNamed) {
  for (const std::string& bad :
       {std::string("H1 1234\n"), std::string("H1\n"), "H1 " + std::string(63, 'a') + "g\n"}) {
    SCOPED_TRACE(bad);
    Result<Credentials> c = Credentials::Load(Write("# ok\n" + bad));
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.status().message().find(", line 2: "), std::string::npos) << c.status().message();
  }
  EXPECT_FALSE(Credentials::Load("/nonexistent/credentials").ok());
}

}  // namespace
}  // namespace zanq::server
