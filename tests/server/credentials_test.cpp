/*
 * Checks how a credentials file is parsed and how a token or a certificate digest leads to its
 * hospital. The fixture's tests write a small file, load it and query the result, and the digests
 * in those files come from Sha256Hex, which is checked first on its own.
 */
#include "server/credentials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zanq::server {
namespace {

// Fixed digests are needed here because the other tests use Sha256Hex to build their files and
// would not notice if it were consistently wrong.
TEST(CredentialsTest, Sha256OfKnownTexts) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class CredentialsFileTest : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart. Within one process each call overwrites
  // the previous file.
  std::string Write(const std::string& text) {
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
  // The comment and the blank line do not count as entries, and a tab separates as well as a
  // space.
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

TEST_F(CredentialsFileTest, CertificatesFindTheirHospitalByFingerprint) {
  const std::string hex = Sha256Hex("a certificate");
  std::string colons;
  // Puts a colon between byte pairs, as openssl prints them. The second entry has plain digits, so
  // both forms are covered.
  for (size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
  Result<Credentials> c =
      Credentials::Load(Write("H1 cert:" + colons + "\nH2 cert:" + Sha256Hex("another") + "\n"));
  ASSERT_TRUE(c.ok()) << c.status().message();
  // Turns 64 hex digits into the 32 raw bytes that HospitalOfCertificate is given; "ba" becomes
  // the byte 0xBA.
  auto raw = [](const std::string& text) {
    std::string digest;
    const std::string h = Sha256Hex(text);
    for (size_t i = 0; i < h.size(); i += 2) {
      digest.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return digest;
  };
  EXPECT_EQ(c->HospitalOfCertificate(raw("a certificate")), "H1");
  EXPECT_EQ(c->HospitalOfCertificate(raw("another")), "H2");
  EXPECT_EQ(c->HospitalOfCertificate(raw("unknown")), std::nullopt);
  // A fingerprint is no token.
  EXPECT_EQ(c->HospitalOf("a certificate"), std::nullopt);
}

TEST_F(CredentialsFileTest, BadLineIsNamed) {
  for (const std::string& bad :
       {std::string("H1 1234\n"), std::string("H1\n"), "H1 " + std::string(63, 'a') + "g\n",
        "H1 cert:" + std::string(63, 'a'), "H1 cert:a:" + std::string(62, 'a')}) {
    SCOPED_TRACE(bad);
    Result<Credentials> c = Credentials::Load(Write("# ok\n" + bad));
    ASSERT_FALSE(c.ok());
    EXPECT_NE(c.status().message().find(", line 2: "), std::string::npos) << c.status().message();
  }
  EXPECT_FALSE(Credentials::Load("/nonexistent/credentials").ok());
}

}  // namespace
}  // namespace zanq::server
