// Cost of the Decimal operations the compensation engine runs most, with
// int64 arithmetic as the reference point.
#include "platform/text/decimal.h"

#include <benchmark/benchmark.h>

namespace {

using zanq::Decimal;

// Dereferences the parse result without a check, so the text must be a valid decimal number.
Decimal D(const char* s) { return *Decimal::Parse(s); }

// The cents version of a multiply and add: 12345 * 75 / 100 gives 9258, with the fraction cut off.
void BM_Int64MulAdd(benchmark::State& state) {
  int64_t a = 12345, b = 75, acc = 0;
  for (auto _ : state) {
    // Makes the compiler assume the operand may have changed; otherwise it could compute the
    // result once, outside the loop. The later benchmarks do the same.
    benchmark::DoNotOptimize(a);
    acc += a * b / 100;
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_Int64MulAdd);

void BM_DecimalAdd(benchmark::State& state) {
  // The operands have two and three decimal places, so the sum, 123.525, has to bring them to one
  // scale.
  Decimal a = D("123.45"), b = D("0.075"), acc;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    acc = a + b;
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_DecimalAdd);

void BM_DecimalMulRound(benchmark::State& state) {
  Decimal a = D("123.45"), b = D("0.75");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    // The product is 92.5875, which rounds to 92.59.
    Decimal r = (a * b).Round(2);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalMulRound);

void BM_DecimalWideMul(benchmark::State& state) {
  // The exact product has twice as many decimal places as the operand, which tests long
  // coefficients.
  Decimal a = D("1.111111111111111111111111111111111"), b = a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal r = a * b;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalWideMul);

void BM_DecimalDivide(benchmark::State& state) {
  // This quotient comes out even, at 411.52.
  Decimal a = D("1234.56"), b = D("3");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    auto r = a.Divide(b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalDivide);

void BM_DecimalDivideWideDivisor(benchmark::State& state) {
  // The divisor has 25 digits, more than a 64-bit integer can hold.
  Decimal a = D("1234567890123456789012345678901234"), b = D("98765432109876543210.98765");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    auto r = a.Divide(b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalDivideWideDivisor);

void BM_DecimalParse(benchmark::State& state) {
  for (auto _ : state) {
    auto r = Decimal::Parse("12345.67");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalParse);

void BM_DecimalToString(benchmark::State& state) {
  Decimal a = D("12345.67");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    std::string s = a.ToString();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DecimalToString);

void BM_DecimalCompareAcrossScales(benchmark::State& state) {
  // Equal values at different scales: the digits 1005 and 10050 can't be compared as they stand,
  // and the answer is false.
  Decimal a = D("100.5"), b = D("100.50");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    bool r = a < b;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalCompareAcrossScales);

}  // namespace

BENCHMARK_MAIN();
