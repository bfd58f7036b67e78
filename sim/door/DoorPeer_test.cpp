// The paired gate and announcer of the simulator: requests with their header at a door unit served
// over UDP, answers collected, announcements heard by the listener.
#include "DoorPeer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "DoorSim.h"
#include "PlatformTesting.h"
#include "SimFrame.h"

using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

struct DoorPeerTest : ::testing::Test {
    doord::DoorSim sim;
    doord::DoorPeer peer;
    void SetUp() override {
        ASSERT_TRUE(sim.StartUdp(0));
        ASSERT_TRUE(peer.Start("127.0.0.1", sim.UdpPort(), "127.0.0.2"));
    }
    std::string LastRequest() const {
        const std::vector<doord::DoorRequest> r = sim.Requests();
        return r.empty() ? "" : readerd::ToHex(r.back().raw);
    }
};

}  // namespace

TEST_F(DoorPeerTest, RequestsGoOutWithTheHeaderAndAnswersComeBack) {
    EXPECT_EQ(peer.Command("peer hdr 1 6"), "OK hdr 1 6");
    struct Case {
        const char* pszCommand;
        const char* pszFrame;
    };
    const Case cases[] = {
        {"peer poll", "01"},
        {"peer read 4", "21 70 90 94 A9 B5 C0"},
        {"peer open entry", "21 60 90 90 81 83 A8 B3 C0"},
        {"peer open exit", "21 60 90 91 81 83 A8 B2 C0"},
        {"peer write 21 71 A9 B0 C0", "21 71 A9 B0 C0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszCommand);
        const size_t n = peer.Answers().size();
        EXPECT_EQ(peer.Command(c.pszCommand), std::string("OK sent 1 ") + c.pszFrame);
        ASSERT_TRUE(WaitUntil([&] { return peer.Answers().size() == n + 1; }, kEventWaitMs));
        EXPECT_EQ(LastRequest(), c.pszFrame);
        const doord::DoorRequest req = sim.Requests().back();
        EXPECT_TRUE(req.hasHeader);
        EXPECT_EQ(req.physicalType, 1u);
        EXPECT_EQ(req.serviceMode, 6u);
        EXPECT_EQ(peer.Answers().back().from, "127.0.0.1:" + std::to_string(sim.UdpPort()));
    }

    EXPECT_EQ(peer.Command("peer flood 4").substr(0, 9), "OK sent 4");
    ASSERT_TRUE(WaitUntil([&] { return peer.Answers().size() == 9; }, kEventWaitMs));
    EXPECT_EQ(peer.RequestsSent(), 9u);
    EXPECT_EQ(peer.Command("peer answers 2").substr(0, 9), "OK 2 of 9");
}

TEST_F(DoorPeerTest, BadCommandsAreRefused) {
    for (const char* pszCommand :
         {"peer", "peer hdr 1", "peer hdr x 0", "peer read 300", "peer open both", "peer write 2",
          "peer write", "peer flood 0", "peer flood 1001", "peer auto maybe", "peer jump", "announce",
          "announce on colour=red", "announce on size=0", "announcements x"})
        EXPECT_EQ(peer.Command(pszCommand).substr(0, 3), "ERR") << pszCommand;
    EXPECT_EQ(peer.RequestsSent(), 0u);
    EXPECT_TRUE(doord::DoorPeer::Handles("peer poll"));
    EXPECT_TRUE(doord::DoorPeer::Handles("announce off"));
    EXPECT_FALSE(doord::DoorPeer::Handles("count entry 2"));
}

TEST_F(DoorPeerTest, AutoPollsEvery300MsOfThePlatformClock) {
    platform::testing::DrivenClock clock;
    EXPECT_EQ(peer.Command("peer auto on"), "OK auto on");
    ASSERT_TRUE(WaitUntil([&] { return sim.Counters().polls == 1; }, kEventWaitMs));  // the first at once
    // The clock stands still until the poll due has gone out, so each one is sent at its time however
    // late the peer's loop looks: 200 ms bring none, the next 100 ms the next one.
    for (uint64_t n = 2; n <= 4; ++n) {
        clock.Advance(200);
        EXPECT_EQ(sim.Counters().polls, n - 1);
        clock.Advance(100);
        ASSERT_TRUE(WaitUntil([&] { return sim.Counters().polls == n; }, kEventWaitMs)) << n;
    }
    EXPECT_EQ(peer.Command("peer auto off"), "OK auto off");
    clock.Advance(600);
    EXPECT_EQ(sim.Counters().polls, 4u);
}

TEST(DoorPeerAnnounce, AnnouncementsReachTheListener) {
    // A discovery port of its own: another listener on the same broadcast address and port (a test run
    // beside this one) would take the datagrams.
    ASSERT_EQ(setenv("AFC_DISCOVERY_PORT", std::to_string(platform::testing::OwnPort()).c_str(), 1), 0);
    struct Unset {
        ~Unset() { unsetenv("AFC_DISCOVERY_PORT"); }
    } unset;
    doord::DoorPeer listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1"));
    ASSERT_TRUE(listener.Start("", 0, "127.0.0.1"));
    doord::DoorPeer announcer;
    ASSERT_TRUE(announcer.Start("", 0, "127.0.0.2"));
    EXPECT_EQ(announcer.Command("peer poll").substr(0, 3), "ERR");  // no door server to send to
    EXPECT_EQ(announcer.Command("announce on code=04019999 group=G01"), "OK announce on");
    ASSERT_TRUE(WaitUntil([&] { return !listener.Announcements().empty(); }, kEventWaitMs));
    doord::HeardAnnouncement h = listener.Announcements().front();
    EXPECT_EQ(h.ip, "127.0.0.2");
    EXPECT_EQ(h.code, "04019999");
    EXPECT_EQ(h.group, "G01");
    EXPECT_EQ(h.from, "127.0.0.2");
    EXPECT_EQ(h.size, 128u);

    EXPECT_EQ(announcer.Command("announce on ip=127.0.0.9 size=60"), "OK announce on");
    ASSERT_TRUE(WaitUntil([&] { return listener.Announcements().back().size == 60; }, kEventWaitMs));
    EXPECT_EQ(announcer.Command("announce off"), "OK announce off");
    EXPECT_EQ(listener.Command("announcements 1").substr(0, 2), "OK");
    EXPECT_EQ(doord::DoorPeer::BroadcastOf("10.1.2.3"), "10.1.2.255");
    EXPECT_EQ(doord::DoorPeer::BroadcastOf("abc"), "");
}
