/*
 * Counts a few requests and a refusal, then looks for the expected lines in the rendered
 * Prometheus text.
 */
#include "server/metrics.h"

#include <gtest/gtest.h>

namespace zanq::server {
namespace {

TEST(MetricsTest, PrometheusText) {
  // The first number comes back below as zanq_workers.
  Metrics m(4, 32);
  m.CountRequest("FybxJs_Zan", "1", 0.02);
  m.CountRequest("FybxJs_Zan", "1", 0.3);
  m.CountRequest("FybxJs_Zan", "-1", 3);
  m.CountRequest("bad\"name\n", "1", 0.001);
  m.CountRefusal("forbidden");
  const std::string text = m.Render();
  // The four times are 0.001, 0.02, 0.3 and 3 seconds. Buckets add up: 0.005 takes one, 0.025 two,
  // 0.5 three and 10 all four, whatever the command or code. A refusal reason that has not
  // occurred is still written, with 0.
  for (const char* line : {
           "# TYPE zanq_requests_total counter\n",
           "zanq_requests_total{command=\"FybxJs_Zan\",code=\"1\"} 2\n",
           "zanq_requests_total{command=\"FybxJs_Zan\",code=\"-1\"} 1\n",
           // A name that is not a plain command cannot write into the text.
           "zanq_requests_total{command=\"(other)\",code=\"1\"} 1\n",
           // Buckets count every request at or below their bound.
           "zanq_request_seconds_bucket{le=\"0.005\"} 1\n",
           "zanq_request_seconds_bucket{le=\"0.025\"} 2\n",
           "zanq_request_seconds_bucket{le=\"0.5\"} 3\n",
           "zanq_request_seconds_bucket{le=\"10\"} 4\n",
           "zanq_request_seconds_bucket{le=\"+Inf\"} 4\n",
           "zanq_request_seconds_count 4\n",
           "zanq_refused_total{reason=\"forbidden\"} 1\n",
           "zanq_refused_total{reason=\"overloaded\"} 0\n",
           "zanq_workers 4\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
}

}  // namespace
}  // namespace zanq::server
