/*
 * Checks that a transfer record stops cleanly when two threads call Stop at once: the task handle
 * is released a single time, a waiting thread wakes, and the result becomes code 1023 with its
 * cancel text. A record made without a handle can be stopped but frees nothing.
 */
#include "evidence/core/EvdSyncResult.h"
#include "evidence/core/EvdTransfer.h"
#include "platform/netbridgekit/NetBridgeKit.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vel::evd;

TEST(TransferRecord, StopFreesTheHandleOnceAndWakesWaiters)
{
    size_t before = NetBridgeKit_LiveTaskHandles();
    NBK_TASK_HANDLE h = NetBridgeKit_CreateTaskHandle();
    EVD_TRANSFER_RECORD record(h);
    std::thread waiter([&] { EXPECT_TRUE(record.Wait(5000)); });
    std::thread a([&] { record.Stop(); });
    std::thread b([&] { record.Stop(); });
    a.join();
    b.join();
    waiter.join();
    EXPECT_TRUE(record.StopRequested());
    EXPECT_TRUE(record.Freed());
    EXPECT_EQ(record.Handle(), 0u);
    EXPECT_EQ(record.Result(), 1023);
    EXPECT_EQ(SyncResultText(record.Result()), std::u16string(u"用户取消操作!"));
    EXPECT_FALSE(NetBridgeKit_IsTaskHandleLive(h));
    // The live handle count returning to its starting value shows the handle was released once,
    // not twice and not zero times.
    EXPECT_EQ(NetBridgeKit_LiveTaskHandles(), before);

    EVD_TRANSFER_RECORD none;
    none.Stop();
    EXPECT_FALSE(none.Freed()) << "no handle, nothing to free";
}
