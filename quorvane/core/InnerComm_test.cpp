#include "InnerComm.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "Exchange.h"
#include "MsgApp.h"
#include "PlatformTesting.h"

using platform::testing::TempRoot;

namespace {

struct InnerCommFixture : ::testing::Test {
    TempRoot root;
    void SetUp() override { MsgInitLock(); }
    CInnerComm Bound(const char* marker, int appId) {
        CInnerComm c;
        int key = c.GetKey(marker);
        EXPECT_GT(key, 0);
        EXPECT_EQ(c.Init(key, appId), 0);
        return c;
    }
};

}  // namespace

TEST_F(InnerCommFixture, MarkerFileAndFolderAreCreatedUnderTheDataRoot) {
    std::filesystem::remove_all(root.Afc("Run/Res"));
    CInnerComm c;
    int key = c.GetKey(INNER_COMM_MARKER_BIZ);
    EXPECT_GT(key, 0);
    EXPECT_TRUE(std::filesystem::exists(root.Afc("Run/Res/TmpFiles/QuorvaneBiz")));
    EXPECT_EQ(c.GetKey(INNER_COMM_MARKER_BIZ), key);  // same file, same key
    EXPECT_NE(c.GetKey(INNER_COMM_MARKER_SHARE), key);
    EXPECT_EQ(c.GetKey(nullptr), -1);
}

// Every marker's queue is its own. Two names of one file are what a key drawn from the file (its
// device and inode numbers, cut short) sees when two files' inode numbers share their low bits: such
// markers still take two keys. A second data root's markers are its own too.
TEST_F(InnerCommFixture, EachMarkerTakesAPositiveKeyOfItsOwnThatStays) {
    root.WriteFile(INNER_COMM_MARKER_DIR "TestOne", "");
    std::filesystem::create_hard_link(root.Afc("Run/Res/TmpFiles/TestOne"),
                                      root.Afc("Run/Res/TmpFiles/TestTwo"));
    struct Marker {
        const char* name;
        const char* path;
    };
    const Marker markers[] = {
        {"business", INNER_COMM_MARKER_BIZ},
        {"share", INNER_COMM_MARKER_SHARE},
        {"door", INNER_COMM_MARKER_GLBPCM},
        {"one", INNER_COMM_MARKER_DIR "TestOne"},
        {"second name of one", INNER_COMM_MARKER_DIR "TestTwo"},
    };
    CInnerComm c;
    std::map<std::string, int> keys;
    auto take = [&](const std::string& name, const char* path) {
        const int key = c.GetKey(path);
        EXPECT_GT(key, 0) << name;
        EXPECT_EQ(c.GetKey(path), key) << name << ": a marker keeps its key";
        keys[name] = key;
    };
    for (const Marker& m : markers) take(m.name, m.path);
    {
        TempRoot other;
        take("business of another root", INNER_COMM_MARKER_BIZ);
    }

    std::set<int> distinct;
    for (const auto& k : keys) distinct.insert(k.second);
    EXPECT_EQ(distinct.size(), keys.size()) << "two markers share a key";
    EXPECT_EQ(c.GetKey(INNER_COMM_MARKER_BIZ), keys["business"]);
    EXPECT_EQ(c.GetKey(INNER_COMM_MARKER_DIR "../TmpFiles/QuorvaneBiz"), keys["business"])
        << "one marker, spelled apart";
}

// The file's keys a test cannot lay out on disk: 0 (a device and an inode number whose low bits are all
// 0), one another marker holds already, the last positive one. The process keeps every path's key, so
// the paths are this test's own.
TEST(InnerCommMarkerKey, FileKeyThatIsZeroOrTakenGivesAPositiveKeyOfTheMarkersOwn) {
    const std::string dir = "/inner-comm-marker-key-test/";
    const int a = InnerCommMarkerKey(dir + "a", 0);
    const int b = InnerCommMarkerKey(dir + "b", 0);
    const int c = InnerCommMarkerKey(dir + "c", a);
    const int d = InnerCommMarkerKey(dir + "d", INT_MAX);
    const int e = InnerCommMarkerKey(dir + "e", INT_MAX);
    const int f = InnerCommMarkerKey(dir + "f", -1);
    const std::set<int> keys = {a, b, c, d, e, f};
    EXPECT_EQ(keys.size(), 6u) << "two markers share a key";
    EXPECT_GT(*keys.begin(), 0);
    EXPECT_EQ(d, INT_MAX);
    EXPECT_EQ(InnerCommMarkerKey(dir + "a", 12345), a) << "a marker keeps the key it took first";
    EXPECT_EQ(InnerCommMarkerKey(dir + "e", INT_MAX), e);
}

TEST_F(InnerCommFixture, PayloadUpTo4095BytesRoundTrips) {
    CInnerComm sender = Bound(INNER_COMM_MARKER_BIZ, 16);
    std::string payload(4095, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 1);
    ASSERT_EQ(sender.SendMsg(22, MSG_ENTRYTPU_POLLCARD, 1, 2, 3, 4, 5, 6, 4095,
                             reinterpret_cast<const unsigned char*>(payload.data())),
              0);
    EXPECT_EQ(sender.SendMsg(22, 1, 0, 0, 0, 0, 0, 0, 4096, reinterpret_cast<const unsigned char*>(payload.data())),
              -1);
    EXPECT_EQ(sender.SendMsg(22, 1, 0, 0, 0, 0, 0, 0, 10, nullptr), -1);  // a length without data

    CInnerComm reader = Bound(INNER_COMM_MARKER_BIZ, 22);
    ST_INNER_COMM_MSG msg;
    ASSERT_EQ(reader.ReadMsgWait(22, &msg), static_cast<int>(sizeof(ST_INNER_COMM_MSG)));
    EXPECT_EQ(msg.iSrcModuleId, 16);
    EXPECT_EQ(msg.iDestModuleId, 22);
    EXPECT_EQ(msg.iCmdCode, MSG_ENTRYTPU_POLLCARD);
    EXPECT_EQ(msg.iParam0 + msg.iParam1 + msg.iParam2 + msg.iParam3 + msg.iParam4 + msg.iParam5, 21);
    EXPECT_EQ(msg.uiSeqId, 0u);
    ASSERT_EQ(msg.iAppendArgLen, 4095u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(msg.szParamData), 4095), payload);
    EXPECT_EQ(msg.szParamData[4095], 0);
    EXPECT_EQ(reader.ReadMsgWaitFor(22, &msg, 0), 0);  // the refused sends left nothing behind
}

TEST_F(InnerCommFixture, EndpointsOfOneMarkerShareOneQueueAndReadersSelectByType) {
    CInnerComm a = Bound(INNER_COMM_MARKER_BIZ, 0);
    CInnerComm b = Bound(INNER_COMM_MARKER_BIZ, 24);
    CInnerComm share = Bound(INNER_COMM_MARKER_SHARE, 0);
    EXPECT_EQ(a.GetMsgId(), b.GetMsgId());
    EXPECT_NE(a.GetMsgId(), share.GetMsgId());

    ASSERT_EQ(a.SendMsg(23, 0x2002, 0, 0, 0, 0, 0, 0, 0, nullptr), 0);  // type 23 on the business queue
    ASSERT_EQ(b.SendMsg(22, 4097, 201, 0, 0, 0, 0, 0, 0, nullptr), 0);

    ST_INNER_COMM_MSG msg;
    CInnerComm reader = b;  // a copy shares the queue
    ASSERT_GT(reader.ReadMsgWaitFor(22, &msg, platform::testing::kEventWaitMs), 0);
    EXPECT_EQ(msg.iCmdCode, 4097);
    EXPECT_EQ(msg.iSrcModuleId, 24);
    EXPECT_EQ(reader.ReadMsgWaitFor(22, &msg, 0), 0);  // the type-23 message is not taken
    EXPECT_EQ(share.ReadMsgWaitFor(23, &msg, 0), 0);   // and it is not on the share queue either
    ASSERT_GT(reader.ReadMsgWaitFor(23, &msg, 0), 0);
    EXPECT_EQ(msg.iCmdCode, 0x2002);
}

TEST_F(InnerCommFixture, BlockingReadWakesOnASendFromAnotherThread) {
    CInnerComm reader = Bound(INNER_COMM_MARKER_SHARE, 23);
    std::thread t([] {
        CInnerComm s;
        s.Init(s.GetKey(INNER_COMM_MARKER_SHARE), 0);
        s.SendMsg(23, 0x2005, 1, 0, 0, 0, 0, 0, 0, nullptr);
    });
    ST_INNER_COMM_MSG msg;
    EXPECT_GT(reader.ReadMsgWait(23, &msg), 0);
    EXPECT_EQ(msg.iCmdCode, 0x2005);
    t.join();
}

TEST_F(InnerCommFixture, UnboundEndpointRefusesAndNeverTouchesTheExchangeQueues) {
    CInnerComm unbound;
    EXPECT_FALSE(unbound.IsBound());
    EXPECT_EQ(unbound.SendMsg(22, 3, 0, 0, 0, 0, 0, 0, 0, nullptr), -1);
    ST_INNER_COMM_MSG msg;
    EXPECT_EQ(unbound.ReadMsgWaitFor(22, &msg, 0), -1);

    // The exchange's own keys (request queue 9081, answer queues 9082 + module) live apart from
    // marker keys, even when a marker key has the same number.
    ASSERT_TRUE(VurShmInit(1, [](VurShmMsgStruct* p) { VurShmFree(&p); return 1; }, g_arrSleModuleId, 8));
    EXPECT_EQ(MsgOpen(9081), -1);
    CInnerComm same;
    ASSERT_EQ(same.Init(9081, 0), 0);
    EXPECT_NE(same.GetMsgId(), MsgOpen(9081, MSG_KEY_SPACE_EXCHANGE));
    VurShmClose();
}
