// The configuration file of zanq serve: every key read, every bad value
// refused with the key it concerns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "server/component_server.h"

namespace zanq::server {
namespace {

// The file name carries the process id, so test programs running at the same time do not overwrite
// each other's configuration. Within one process the tests share the name and rely on TearDown to
// start without a leftover file.
class ServeConfigTest : public ::testing::Test {
 protected:
  // Opening the stream truncates the file, so a second call replaces the earlier text instead of
  // adding to it. The stream is a temporary: it is flushed and closed at the end of its statement,
  // before the path is handed to the loader.
  std::string Write(const std::string& text) {
    std::ofstream(path_) << text;
    return path_;
  }
  void TearDown() override { std::filesystem::remove(path_); }
  const std::string path_ =
      (std::filesystem::temp_directory_path() / ("zanq_serve_conf_" + std::to_string(::getpid())))
          .string();
};

TEST_F(ServeConfigTest, EveryKeyIsRead) {
  ServeOptions o;
  ASSERT_TRUE(LoadServeConfig(Write("[serve]\ndir=/var/lib/zanq\nlisten=0.0.0.0:9000\nthreads=12\n"
                                    "queue=7\nmax_request_bytes=65536\nio_timeout=9\n"
                                    "request_timeout=45\nkeep_alive=3\ncredentials=/etc/c\n"
                                    "tls_certificate=/etc/s.crt\ntls_key=/etc/s.key\n"
                                    "tls_client_ca=/etc/ca.pem\npeer_timeout=8\n"),
                              o)
                  .ok());
  EXPECT_EQ(o.dir, "/var/lib/zanq");
  EXPECT_EQ(o.host, "0.0.0.0");
  EXPECT_EQ(o.port, 9000);
  EXPECT_EQ(o.threads, 12);
  EXPECT_EQ(o.queue, 7);
  EXPECT_EQ(o.max_request_bytes, 65536u);
  EXPECT_EQ(o.io_timeout_seconds, 9);
  EXPECT_EQ(o.request_time_limit, std::chrono::seconds(45));
  EXPECT_EQ(o.keep_alive_seconds, 3);
  EXPECT_EQ(o.credentials_file, "/etc/c");
  EXPECT_EQ(o.tls_certificate, "/etc/s.crt");
  EXPECT_EQ(o.tls_key, "/etc/s.key");
  EXPECT_EQ(o.tls_client_ca, "/etc/ca.pem");
  EXPECT_EQ(o.peer_timeout_seconds, 8);

  // Keys not in the file keep their defaults.
  ServeOptions defaults;
  ASSERT_TRUE(LoadServeConfig(Write("[serve]\n"), defaults).ok());
  EXPECT_EQ(defaults.request_time_limit, std::chrono::seconds(60));
  EXPECT_EQ(defaults.keep_alive_seconds, 0);
}

TEST_F(ServeConfigTest, BadValuesNameTheirKey) {
  const struct {
    const char* line;
    const char* key;
  } cases[] = {
      {"request_timeout=0", "serve.request_timeout"},        // a limit of nothing
      {"request_timeout=1h", "serve.request_timeout"},       // not a whole number
      {"keep_alive=-1", "serve.keep_alive"},                 // below 0
      {"keep_alive=61", "serve.keep_alive"},                 // above a minute
      {"threads=0", "serve.threads"},                        // no worker
      {"max_request_bytes=100", "serve.max_request_bytes"},  // below 1 KiB
      {"listen=8420", "serve.listen"},                       // no host
  };
  // Each case writes a file with one key under [serve], so the refusal can only come from that
  // key. The trace names the line, because the assertions themselves look the same for each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ServeOptions o;
    Status loaded = LoadServeConfig(Write(std::string("[serve]\n") + c.line + "\n"), o);
    ASSERT_FALSE(loaded.ok());
    // The message must hold the section as well as the key, such as serve.threads, not just
    // threads.
    EXPECT_NE(loaded.message().find(c.key), std::string::npos) << loaded.message();
  }
}

}  // namespace
}  // namespace zanq::server
