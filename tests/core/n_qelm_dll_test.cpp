/*
 * Pins down the state of a fresh n_qelm_dll object, the answers it gives before any connection is
 * made, and the sharing of one session per thread. Objects reach their session through the
 * thread's AppContext, so the fixture ends that context after each test to keep state from
 * carrying over.
 */
#include "core/n_qelm_dll.h"

#include <gtest/gtest.h>

#include <thread>

namespace zanq {
namespace {

class NQelmDllTest : public ::testing::Test {
 protected:
  void TearDown() override { AppContext::EndForThisThread(); }
};

TEST_F(NQelmDllTest, NewObjectHasItsInitialValues) {
  n_qelm_dll o;
  EXPECT_EQ(o.ii_year, 0);
  EXPECT_FALSE(o.ib_logon);
  EXPECT_FALSE(o.ib_canwork);
  EXPECT_EQ(o.il_zxnd, 2006);
  for (const std::string* s :
       {&o.is_inifilename, &o.is_dbmsname, &o.is_blypbh, &o.is_blfygb, &o.is_blyplb, &o.is_yybh,
        &o.is_dwmc, &o.is_czy, &o.is_mkmc, &o.is_out, &o.is_icd10}) {
    EXPECT_EQ(*s, "");
  }
  EXPECT_FALSE(o.sqlca().connected());
}

TEST_F(NQelmDllTest, GatedMethodsAnswerMinusEightWithoutTouchingTheDatabase) {
  n_qelm_dll o;
  EXPECT_EQ(o.f_write_log("9", "x"), -8);
  EXPECT_EQ(o.f_writelog(1), -8);
  EXPECT_EQ(o.f_disconnect(), -8);
  // Nothing was attempted on the session.
  EXPECT_FALSE(o.sqlca().connected());
  EXPECT_EQ(o.sqlca().SQLCode, 0);
}

TEST_F(NQelmDllTest, HooksReturnZeroAndClientPropertiesKeepWhatIsWritten) {
  n_qelm_dll o;
  o.is_icd10 = "J18.902";
  o.activate();
  o.deactivate();
  EXPECT_EQ(o.init(), 0);
  EXPECT_EQ(o.dispose(), 0);
  EXPECT_EQ(o.is_icd10, "J18.902");
  EXPECT_EQ(o.il_zxnd, 2006);
}

TEST_F(NQelmDllTest, ObjectsOfOneThreadShareTheSession) {
  n_qelm_dll a;
  n_qelm_dll b;
  EXPECT_EQ(&a.sqlca(), &b.sqlca());
  Transaction* other_thread_session = nullptr;
  std::thread([&] {
    n_qelm_dll c;
    other_thread_session = &c.sqlca();
    // TearDown runs on the test's thread only, so this thread must end its own context.
    AppContext::EndForThisThread();
  }).join();
  // Only the addresses are compared; the other thread's session must not be dereferenced after its
  // context has ended.
  EXPECT_NE(&a.sqlca(), other_thread_session);
  EXPECT_EQ(a.context().app_name(), "qelm_dll");
}

}  // namespace
}  // namespace zanq
