/*
 * Tests the reply parser through Split, which feeds a whole stream and collects each completed
 * reply, plus table tests of CPubSleFtp's port reading and line-end cutting. The cases cover
 * single-line and multi-line replies, inner lines that close and do not close a reply, unfinished
 * input, and a reply cut by capacity that still ends at the right byte.
 */
#include "FtpReplyParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PubSleFtp.h"

namespace {

// Splits a byte stream into the replies the parser sees; the tail that ends no reply is returned
// as the last element with a leading '~'.
std::vector<std::string> Split(const std::string& stream, size_t capacity = 1024) {
    std::vector<std::string> out;
    CFtpReplyParser parser(capacity);
    for (char c : stream) {
        // Each finished reply resets the parser, so the next byte starts a fresh first line.
        if (parser.Feed(c)) {
            out.push_back(parser.Text());
            parser.Reset();
        }
    }
    if (parser.Started()) out.push_back("~" + parser.Text());
    return out;
}

struct SplitCase {
    const char* name;
    std::string stream;
    std::vector<std::string> replies;
};

}  // namespace

TEST(FtpReplyParser, SplitsStreamsIntoWholeReplies) {
    const SplitCase cases[] = {
        {"single", "220 ready\r\n", {"220 ready\r\n"}},
        {"bare LF", "220 ready\n331 pw\n", {"220 ready\n", "331 pw\n"}},
        {"multi-line greeting then next reply",
         "220-Welcome\r\n220-to the station\r\n220 ready\r\n331 pw\r\n",
         {"220-Welcome\r\n220-to the station\r\n220 ready\r\n", "331 pw\r\n"}},
        {"inner lines without code", "230-Notice\r\n text\r\n\r\n230 ok\r\n", {"230-Notice\r\n text\r\n\r\n230 ok\r\n"}},
        {"inner line with another code does not close", "150-a\r\n226 done\r\n150 go\r\n",
         {"150-a\r\n226 done\r\n150 go\r\n"}},
        {"inner line with same code and dash does not close", "211-a\r\n211-b\r\n211 end\r\n",
         {"211-a\r\n211-b\r\n211 end\r\n"}},
        {"code alone closes", "220-a\r\n220\r\n", {"220-a\r\n220\r\n"}},
        {"line without code is one reply", "hello\r\n", {"hello\r\n"}},
        {"short line", "22\r\n", {"22\r\n"}},
        {"unfinished line", "220 rea", {"~220 rea"}},
        {"unfinished multi-line", "220-a\r\n220-b\r\n", {"~220-a\r\n220-b\r\n"}},
    };
    // The whole list of replies is compared, so an extra or missing reply fails the case.
    for (const auto& c : cases) {
        EXPECT_EQ(Split(c.stream), c.replies) << c.name;
    }
}

TEST(FtpReplyParser, LongReplyIsCutButStaysInStep) {
    // Each long line is 4 + 200 + 2 = 206 bytes, far past the capacity of 16, so cutting starts
    // inside the first line.
    std::string longLine = "230-" + std::string(200, 'x') + "\r\n";
    std::string stream = longLine + longLine + "230 ok\r\n200 type\r\n";
    CFtpReplyParser parser(16);
    size_t i = 0;
    while (i < stream.size() && !parser.Feed(stream[i])) ++i;
    ASSERT_TRUE(parser.Complete());
    EXPECT_TRUE(parser.Truncated());
    EXPECT_TRUE(parser.MultiLine());
    // Capacity 16 keeps 15 bytes: "230-" followed by eleven 'x'.
    EXPECT_EQ(parser.Text(), stream.substr(0, 15));
    // Two long lines and the closing "230 ok" are counted even though most of their bytes were
    // dropped.
    EXPECT_EQ(parser.Lines(), 3u);
    // i is the index of the byte that completed the reply, so the rest of the stream starts at i +
    // 1 and must hold exactly the next reply.
    EXPECT_EQ(Split(stream.substr(i + 1)), std::vector<std::string>{"200 type\r\n"});
}

// The port is read from the last two numbers before the last ')', as high * 256 + low. For
// example, "19,137" gives 19 * 256 + 137 = 5001. A part above 255, a non-digit, a port of zero or
// a missing ')' or comma gives -1.
TEST(FtpReplyParser, DataPortFromPassiveReply) {
    const struct {
        const char* reply;
        int port;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,19,137).\r\n", 19 * 256 + 137},
        {"227 Entering Passive Mode (10,9,8,7,0,21)", 21},
        {"227 =192,168,1,1,255,255)", 65535},
        {"227 ( 1, 2, 3, 4, 4, 1)", 1025},
        {"227 (1,2,3,4,19,137) x,y", 19 * 256 + 137},
        {"227 Entering Passive Mode 127,0,0,1,19,137", -1},  // no ')'
        {"227 (19137)", -1},                                // no comma
        {"227 (137,)", -1},
        {"227 (1,2,3,4,256,1)", -1},
        {"227 (1,2,3,4,19,1x)", -1},
        {"227 (1,2,3,4,0,0)", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(CPubSleFtp::GetPort(c.reply), c.port) << c.reply;
    EXPECT_EQ(CPubSleFtp::GetPort(nullptr), -1);
}

TEST(FtpReplyParser, DeleteADCutsAtLineEnd) {
    // Each text is cut at its first CR or LF, so only the first line remains; text with neither is
    // left whole.
    char a[] = "213 4096\r\n";
    char b[] = "213 12\n213 99\r\n";
    char c[] = "no end";
    CPubSleFtp::DeleteAD(a);
    CPubSleFtp::DeleteAD(b);
    CPubSleFtp::DeleteAD(c);
    EXPECT_STREQ(a, "213 4096");
    EXPECT_STREQ(b, "213 12");
    EXPECT_STREQ(c, "no end");
}
