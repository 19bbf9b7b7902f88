/*
 * Checks that the record structs start out empty and that their band arrays grow on demand. The
 * Dirty wrapper builds a record over memory filled with a non-zero pattern, so a number that
 * nobody initialises cannot pass as zero by luck. A numeric field added to a record is covered
 * only once it is listed in the matching test.
 */
#include "schema/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace zanq {
namespace {

// Builds a record by default-initialisation in memory full of garbage, so a
// field left without an initial value shows up as a non-zero number.
template <typename T>
class Dirty {
 public:
  Dirty() {
    // The fill has to come before the construction; an int left untouched then reads as 0xA5A5A5A5
    // rather than 0.
    std::memset(buffer_, 0xA5, sizeof(buffer_));
    // Writing T() here could zero the plain fields first and hide a missing initialiser.
    record_ = new (buffer_) T;  // default-initialised, not value-initialised
  }
  // Placement new needs an explicit destructor call to release what the record's strings hold; the
  // buffer itself is a member, so nothing is deleted.
  ~Dirty() { record_->~T(); }
  const T& operator*() const { return *record_; }

 private:
  // Raw bytes have an alignment of 1 by themselves, hence the alignas for T.
  alignas(T) unsigned char buffer_[sizeof(T)];
  T* record_;
};

TEST(RecordsTest, HospitalSettlementStartsEmpty) {
  Dirty<s_hospital_fyjs> d;
  const s_hospital_fyjs& r = *d;
  // Pointers let one loop check every listed amount in place; a failure prints the value but not
  // the field's name.
  for (const Decimal* v :
       {&r.fyze,    &r.ztje,    &r.bxje,    &r.zfje,      &r.xzjj,    &r.yqjj,  &r.xzshje,
        &r.yqshje,  &r.zfdje,   &r.tczh,    &r.sum18,     &r.sum19,   &r.sum20, &r.sum21,
        &r.sum22,   &r.sum23,   &r.sum24,   &r.sum25,     &r.sum26,   &r.sum27, &r.sum12,
        &r.sum04,   &r.sum05,   &r.sum06,   &r.sum07,     &r.sum08,   &r.sum10, &r.sum13,
        &r.sum14,   &r.sum33,   &r.kbcje,   &r.kbcje_old, &r.bzjg,    &r.jtzh,  &r.cekbcje,
        &r.shje_ff, &r.bxje_ff, &r.sfje_bc, &r.yfje,      &r.fydxdeje}) {
    EXPECT_TRUE(v->IsZero()) << v->ToString();
  }
  EXPECT_EQ(r.bxid, 0);
  EXPECT_EQ(r.zhnd, 0);
  EXPECT_EQ(r.jslb, 0);
  EXPECT_EQ(r.zhlx, 0);
  EXPECT_EQ(r.bczhlb, 0);
  EXPECT_FALSE(r.fdbj);
  EXPECT_TRUE(r.bz.empty() && r.ickh.empty() && r.grbh.empty() && r.jglb.empty() &&
              r.djlsh.empty() && r.as_out.empty());
}

TEST(RecordsTest, SmallRecordsStartEmpty) {
  Dirty<s_fybx_fyjs> f;
  EXPECT_FALSE((*f).ok);
  EXPECT_EQ((*f).zhlx, 0);
  EXPECT_EQ((*f).bxid, 0);
  EXPECT_EQ((*f).zhnd, 0);
  EXPECT_EQ((*f).jblb, 0);
  EXPECT_TRUE((*f).fyze.IsZero() && (*f).bxbl.IsZero() && (*f).yqshje.IsZero());
  EXPECT_TRUE((*f).bz.empty() && (*f).jglb.empty());

  Dirty<s_xgys_data> x;
  EXPECT_EQ((*x).zhnd, 0);
  EXPECT_EQ((*x).bxid, 0);

  Dirty<s_fybx_zccsz> z;
  EXPECT_TRUE((*z).zfbl.IsZero() && (*z).xetype.IsZero() && (*z).xe.IsZero() && (*z).xebl.IsZero());

  Dirty<str_icinformation> ic;
  EXPECT_EQ((*ic).sex, 0);
  EXPECT_EQ((*ic).totalyears, 0);
  EXPECT_EQ((*ic).index, 0);
  EXPECT_EQ((*ic).type1, 0);
  EXPECT_EQ((*ic).year, 0);
  EXPECT_FALSE((*ic).birth.has_value());
  EXPECT_TRUE((*ic).towncode.empty() && (*ic).sum15.empty());
}

// Band arrays are numbered from 1 and grow; a band that is skipped keeps
// its empty name and zero amount.
TEST(RecordsTest, BandArraysGrowFromOne) {
  s_fybx_fdje_bc bands;
  BandElement(bands.fdjemc, 3) = "1000 - 5000";
  BandElement(bands.bcje, 3) = Decimal(60);
  // Writing band 1 after band 3 must not shrink the array: band n sits at index n - 1, so the size
  // stays 3 and index 1 is the skipped band 2.
  BandElement(bands.fdjemc, 1) = "0 - 1000";
  ASSERT_EQ(bands.fdjemc.size(), 3u);
  ASSERT_EQ(bands.bcje.size(), 3u);
  EXPECT_EQ(bands.fdjemc[0], "0 - 1000");
  EXPECT_EQ(bands.fdjemc[1], "");
  EXPECT_TRUE(bands.bcje[1].IsZero());
  EXPECT_EQ(bands.bcje[2], Decimal(60));
}

}  // namespace
}  // namespace zanq
