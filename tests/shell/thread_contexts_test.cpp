#include "shell/thread_contexts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/automation_object.h"
#include "zanq/zanq_com.h"

namespace zanq::shell {
namespace {

HRESULT CreateObject(In_zanv_dll** out) {
  IClassFactory* factory = ClassFactory();
  return factory->lpVtbl->CreateInstance(factory, nullptr, &IID_In_zanv_dll,
                                         reinterpret_cast<void**>(out));
}

// Each thread creates an object, reports, and holds it until told to let go.
struct Holders {
  std::mutex mu;
  std::condition_variable cv;
  int created = 0;
  bool release = false;
  std::vector<HRESULT> results;
};

TEST(ThreadContextsTest, TheThreadTableHoldsTwoHundredFiftySixThreads) {
  ASSERT_EQ(ObjectCount(), 0);
  Holders h;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreadTableSize; ++i) {
    threads.emplace_back([&h] {
      In_zanv_dll* obj = nullptr;
      HRESULT hr = CreateObject(&obj);
      std::unique_lock<std::mutex> lock(h.mu);
      h.results.push_back(hr);
      ++h.created;
      h.cv.notify_all();
      h.cv.wait(lock, [&h] { return h.release; });
      lock.unlock();
      if (obj != nullptr) obj->lpVtbl->Release(obj);
    });
  }
  {
    std::unique_lock<std::mutex> lock(h.mu);
    h.cv.wait(lock, [&h] { return h.created == kThreadTableSize; });
  }
  for (HRESULT hr : h.results) EXPECT_EQ(hr, S_OK);

  // The next thread finds every entry taken by a thread that holds objects.
  HRESULT extra = S_OK;
  std::thread([&extra] {
    In_zanv_dll* obj = reinterpret_cast<In_zanv_dll*>(1);
    extra = CreateObject(&obj);
    EXPECT_EQ(obj, nullptr);
  }).join();
  EXPECT_EQ(extra, ZANQ_E_CONTEXT_FULL);
  EXPECT_EQ(ObjectCount(), kThreadTableSize);  // the refused object is gone

  {
    std::lock_guard<std::mutex> lock(h.mu);
    h.release = true;
  }
  h.cv.notify_all();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ObjectCount(), 0);

  // Ended threads give their entries back.
  std::thread([] {
    In_zanv_dll* obj = nullptr;
    ASSERT_EQ(CreateObject(&obj), S_OK);
    obj->lpVtbl->Release(obj);
  }).join();
}

TEST(ThreadContextsTest, AnObjectKeepsItsContextAfterItsThreadEnded) {
  In_zanv_dll* obj = nullptr;
  std::thread([&obj] { ASSERT_EQ(CreateObject(&obj), S_OK); }).join();
  ASSERT_NE(obj, nullptr);
  AutomationObject* object = AutomationObject::From(obj);
  // The context is still there (the object's reference), only the calls
  // from this thread are refused.
  EXPECT_EQ(object->service()->context().app_name(), "qelm_dll");
  VARIANT_BOOL status = VARIANT_TRUE;
  EXPECT_EQ(obj->lpVtbl->f_get_dbstatus(obj, &status), RPC_E_WRONG_THREAD);
  EXPECT_EQ(status, VARIANT_TRUE);  // untouched
  EXPECT_EQ(obj->lpVtbl->Release(obj), 0u);
  EXPECT_EQ(ObjectCount(), 0);
}

}  // namespace
}  // namespace zanq::shell
