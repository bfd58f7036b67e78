// The door-server announcement codec and the address helpers of the discovery.
#include "PcmAnnounce.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "PcmApp.h"
#include "PcmShareTesting.h"

namespace {

// Copies at most nSize - 1 characters and no terminator; callers start from a zeroed struct, so
// the last byte of each field stays zero and an over-long text is cut.
void Put(char* pszField, size_t nSize, const std::string& str) {
    memcpy(pszField, str.data(), std::min(str.size(), nSize - 1));
}

// Builds an announcement from strings, each cut to its field, e.g. a 22-character code to 20 and a
// 13-character group to 10.
ST_PCM_ANNOUNCE Announce(const std::string& strIp, const std::string& strCode, const std::string& strGroup) {
    ST_PCM_ANNOUNCE st;
    memset(&st, 0, sizeof st);
    Put(st.szIp, sizeof st.szIp, strIp);
    Put(st.szDeviceCode, sizeof st.szDeviceCode, strCode);
    Put(st.szGroup, sizeof st.szGroup, strGroup);
    return st;
}

// Gives the address in network byte order, the form PcmAnnounceFromSender compares against; the
// inet_pton result is not checked, so only valid texts are passed in.
uint32_t Addr(const char* psz) {
    in_addr st;
    inet_pton(AF_INET, psz, &st);
    return st.s_addr;
}

}  // namespace

TEST(PcmAnnounce, LayoutAndRoundTrip) {
    unsigned char ab[PCM_ANNOUNCE_SIZE];
    // Pre-filling with 0xEE shows that the encoder itself writes every padding zero rather than
    // relying on earlier buffer contents.
    memset(ab, 0xEE, sizeof ab);
    EncodePcmAnnounce(Announce("10.1.2.3", "04010203", "G01"), ab);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ab)), "10.1.2.3");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ab + 64)), "04010203");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ab + 84)), "G01");
    // Checks the first byte after each text (8, 72, 87) and the last byte of each field (63, 83,
    // 93).
    for (int i : {8, 63, 72, 83, 87, 93}) EXPECT_EQ(ab[i], 0) << i;
    for (int i = 94; i < 128; ++i) ASSERT_EQ(ab[i], 0) << i;

    ST_PCM_ANNOUNCE st;
    ASSERT_TRUE(DecodePcmAnnounce(ab, sizeof ab, &st));
    EXPECT_STREQ(st.szIp, "10.1.2.3");
    EXPECT_STREQ(st.szDeviceCode, "04010203");
    EXPECT_STREQ(st.szGroup, "G01");

    // Full fields have no terminator on the wire; texts too long for their field are cut.
    EncodePcmAnnounce(Announce("1.2.3.4", "ABCDEFGHIJKLMNOPQRSTUV", "0123456789XYZ"), ab);
    // Announce has already cut both texts to exactly their field sizes, so on the wire these
    // fields carry no zero byte and must still read back whole.
    ASSERT_TRUE(DecodePcmAnnounce(ab, sizeof ab, &st));
    EXPECT_STREQ(st.szDeviceCode, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(st.szGroup, "0123456789");
    // With the whole address field made of 'x' there is no zero byte in it, so the decoder has to
    // stop at the field end and put the terminator in the 65th byte of szIp.
    memset(ab, 'x', 64);
    ASSERT_TRUE(DecodePcmAnnounce(ab, sizeof ab, &st));
    EXPECT_EQ(strlen(st.szIp), 64u);

    // Only a datagram of exactly 128 bytes is an announcement.
    for (int iLen : {0, 60, 127, 129, 256}) {
        // A 256-byte buffer keeps every tested length, 256 included, inside valid memory.
        unsigned char abBig[256] = {0};
        // A known address in the output shows that a rejected length writes nothing.
        ST_PCM_ANNOUNCE stUntouched = Announce("9.9.9.9", "", "");
        EXPECT_FALSE(DecodePcmAnnounce(abBig, iLen, &stUntouched)) << iLen;
        EXPECT_STREQ(stUntouched.szIp, "9.9.9.9");
    }
    // A null data pointer is rejected even at the right length.
    EXPECT_FALSE(DecodePcmAnnounce(nullptr, PCM_ANNOUNCE_SIZE, &st));
}

TEST(PcmAnnounce, TheSenderMustNameItself) {
    struct Case {
        const char* pszText;
        const char* pszSource;
        bool bTaken;
    };
    // Only an exact dotted text equal to the source is taken; the failing cases are a different
    // source, an empty text, trailing junk, a leading zero and a host name.
    const Case cases[] = {
        {"127.0.0.2", "127.0.0.2", true},   {"127.0.0.2", "127.0.0.3", false},
        {"", "127.0.0.2", false},           {"127.0.0.2x", "127.0.0.2", false},
        {"127.0.0.02", "127.0.0.2", false}, {"localhost", "127.0.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PcmAnnounceFromSender(Announce(c.pszText, "", ""), Addr(c.pszSource)), c.bTaken)
            << c.pszText;
}

TEST(PcmAnnounce, GroupsAgreeOnNineCharacters) {
    struct Case {
        const char* pszOwn;
        const char* pszHeard;
        bool bMatch;
    };
    // The fourth pair differs only at the tenth character, beyond the nine compared, and matches;
    // the fifth differs at the ninth and does not. Two empty groups match.
    const Case cases[] = {
        {"G01", "G01", true},
        {"G01", "G02", false},
        {"G01", "G011", false},
        {"ABCDEFGHI1", "ABCDEFGHI2", true},
        {"ABCDEFGH1", "ABCDEFGH2", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PcmAnnounceGroupMatches(c.pszOwn, c.pszHeard), c.bMatch) << c.pszOwn << " " << c.pszHeard;
    // A null group never matches, even against a valid one.
    EXPECT_FALSE(PcmAnnounceGroupMatches(nullptr, "G01"));
}

TEST(PcmAnnounce, BroadcastAddress) {
    struct Case {
        const char* pszLocal;
        int iRet;
        const char* pszBroadcast;
    };
    const Case cases[] = {
        {"10.1.2.3", 0, "10.1.2.255"},    {"192.168.100.200", 0, "192.168.100.255"},
        {"127.0.0.1", 0, "127.0.0.255"},  {"abc", -2, "255.255.255.255"},
        {"", -2, "255.255.255.255"},      {"1234567890123.4", -2, "255.255.255.255"},  // would not fit
        {nullptr, -1, "255.255.255.255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLocal ? c.pszLocal : "null");
        char sz[16];
        // Filling with 'z' shows that every case, failures included, leaves a terminated text.
        memset(sz, 'z', sizeof sz);
        // Goes through the CPcmApp wrapper, which passes INET_ADDRSTRLEN as the output size.
        EXPECT_EQ(CPcmApp::GetBrodcasetIp(c.pszLocal, sz), c.iRet);
        EXPECT_STREQ(sz, c.pszBroadcast);
    }
}

TEST(PcmAnnounce, LocalAddressFromTheEnvironmentFirst) {
    {
        // A non-empty AFC_LOCAL_IP is returned as it stands, with no interface scan.
        CScopedEnv env("AFC_LOCAL_IP", "10.20.30.40");
        char sz[16] = {0};
        EXPECT_EQ(CPcmApp::GetLocalIpAddress(sz), 0);
        EXPECT_STREQ(sz, "10.20.30.40");
    }
    {
        // An empty value falls through to the interface scan, whose printed "ifnum" line is
        // captured to prove that the scan ran.
        CScopedEnv env("AFC_LOCAL_IP", "");
        ::testing::internal::CaptureStdout();
        char sz[16] = {0};
        const int iRet = CPcmApp::GetLocalIpAddress(sz);
        const std::string strOut = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(strOut.find("ifnum = {"), std::string::npos) << strOut;
        // The outcome depends on the machine: either an address of eth0 or wlan0 comes back, or -1
        // when neither is found.
        if (iRet == 0) {
            in_addr st;
            EXPECT_EQ(inet_pton(AF_INET, sz, &st), 1) << sz;  // eth0 or wlan0 of this machine
        } else {
            EXPECT_EQ(iRet, -1);
        }
    }
}
