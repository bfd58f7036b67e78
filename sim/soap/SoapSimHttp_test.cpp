/*
 * Tests for the HTTP request decoder. Each test drives a CSoapSimHttpDecoder, either through
 * Decode or by calling Feed and Next directly, and checks the requests that come out, the last
 * status and the problem text. Decode feeds the bytes in pieces of a fixed size and drains every
 * finished request after each piece, so the same stream must frame the same way whether it arrives
 * byte by byte or all at once. Once a decoder has gone BAD it must stay BAD, even when a
 * well-formed request follows.
 */
#include "SoapSimHttp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Feeds the bytes in pieces of the given size and takes the requests that come out.
std::vector<ST_SOAP_SIM_HTTP_REQUEST> Decode(CSoapSimHttpDecoder& dec, const std::string& bytes, size_t piece,
                                              int* pLast) {
    std::vector<ST_SOAP_SIM_HTTP_REQUEST> out;
    // Starts as NEED_MORE, so empty input reports NEED_MORE without any call to Next.
    int r = CSoapSimHttpDecoder::NEED_MORE;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece can be shorter: 20 bytes in pieces of 7 go in as 7, 7 and 6.
        dec.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        // Every request already complete is taken after each piece, so one piece can yield several
        // requests and one request can span many pieces.
        ST_SOAP_SIM_HTTP_REQUEST req;
        while ((r = dec.Next(&req)) == CSoapSimHttpDecoder::DONE) out.push_back(req);
        // Feeding stops at the first BAD, so *pLast is BAD and the rest of the bytes are never
        // fed.
        if (r == CSoapSimHttpDecoder::BAD) break;
    }
    *pLast = r;
    return out;
}

}  // namespace

TEST(SoapSimHttp, SplitsLengthAndChunkedRequestsFedInAnyPieces) {
    // The header names differ in case from the lookups below, and the SOAPAction value has outer
    // blanks, which are trimmed to "\"x\"".
    const std::string a =
        "POST /p HTTP/1.1\r\nHost: h\r\ncontent-length: 5\r\nSOAPAction:  \"x\" \r\n\r\nhello";
    // "Chunked" is capitalised, and the first size has an extension. A is hex for the 10-byte
    // chunk, and a trailer follows the last chunk. If Content-Length 99 were obeyed, the third
    // request would be swallowed as body.
    const std::string b =
        "POST /q HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nContent-Length: 99\r\n\r\n"
        "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\n";
    const std::string c = "GET /r HTTP/1.0\r\n\r\n";
    // Pieces of 1 split every boundary, pieces of 7 split at odd places, and 4096 hands over
    // everything in one call.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
        CSoapSimHttpDecoder dec;
        int last;
        const auto v = Decode(dec, a + b + c, piece, &last);
        ASSERT_EQ(v.size(), 3u) << piece;
        EXPECT_EQ(last, CSoapSimHttpDecoder::NEED_MORE);
        // Nothing may be left over after the third request.
        EXPECT_EQ(dec.Buffered(), 0u);
        EXPECT_EQ(v[0].strMethod, "POST");
        EXPECT_EQ(v[0].strPath, "/p");
        EXPECT_EQ(v[0].strBody, "hello");
        EXPECT_EQ(v[0].Header("SOAPACTION"), "\"x\"");
        EXPECT_EQ(v[0].strRaw, a);
        EXPECT_EQ(v[1].strBody, "abc0123456789");  // chunked wins over the length
        EXPECT_EQ(v[1].strRaw, b);
        EXPECT_EQ(v[2].strMethod, "GET");
        EXPECT_TRUE(v[2].strBody.empty());
    }
}

TEST(SoapSimHttp, KeepAliveFollowsVersionAndConnectionHeader) {
    struct Case {
        const char* head;
        bool keep;
    };
    const Case cases[] = {
        {"POST / HTTP/1.1\r\n\r\n", true},
        {"POST / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"POST / HTTP/1.1\r\nConnection: TE, Close\r\n\r\n", false},
        {"POST / HTTP/1.0\r\n\r\n", false},
        {"POST / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
    };
    for (const Case& k : cases) {
        CSoapSimHttpDecoder dec;
        int last;
        const auto v = Decode(dec, k.head, 4096, &last);
        ASSERT_EQ(v.size(), 1u) << k.head;
        EXPECT_EQ(v[0].KeepAlive(), k.keep) << k.head;
    }
}

TEST(SoapSimHttp, BytesThatCannotBeFramedMakeTheDecoderBadForGood) {
    // 70 KiB is over the 64 KiB head limit given to the decoder below, and this case has no blank
    // line.
    const std::string big(70 * 1024, 'x');
    const std::string cases[] = {
        "GARBAGE\r\n\r\n",
        "POST /\r\n\r\n",
        "POST / HTTP/2.0\r\n\r\n",
        "POST / HTTP/1.1 extra\r\n\r\n",
        "POST / HTTP/1.1\r\nno colon here\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n",
        "POST / HTTP/1.1\r\nX: " + big,
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(2000, '1'),
    };
    for (const std::string& k : cases) {
        // The body limit of 1 MiB is below the 99999999999 length case. The 2000-digit chunk size
        // is far past it too.
        CSoapSimHttpDecoder dec(64 * 1024, 1024 * 1024);
        int last;
        const auto v = Decode(dec, k, 4096, &last);
        EXPECT_TRUE(v.empty()) << k.substr(0, 60);
        EXPECT_EQ(last, CSoapSimHttpDecoder::BAD) << k.substr(0, 60);
        EXPECT_FALSE(dec.Problem().empty());
        // Once bad, nothing good comes out any more.
        dec.Feed("GET / HTTP/1.1\r\n\r\n", 18);
        ST_SOAP_SIM_HTTP_REQUEST req;
        EXPECT_EQ(dec.Next(&req), CSoapSimHttpDecoder::BAD);
    }
}

TEST(SoapSimHttp, WaitsForTheWholeBodyAndBoundsIt) {
    // A body limit of 10: a 10-byte body passes, and an 11-byte one is refused.
    CSoapSimHttpDecoder dec(1024, 10);
    ST_SOAP_SIM_HTTP_REQUEST req;
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    dec.Feed(head.data(), head.size());
    dec.Feed("123456789", 9);
    // Only 9 of the 10 body bytes are there.
    EXPECT_EQ(dec.Next(&req), CSoapSimHttpDecoder::NEED_MORE);
    dec.Feed("0", 1);
    ASSERT_EQ(dec.Next(&req), CSoapSimHttpDecoder::DONE);
    EXPECT_EQ(req.strBody, "1234567890");

    // The length alone exceeds the limit, so the decoder goes BAD from the head, before any body
    // byte arrives.
    const std::string tooLong = "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n";
    dec.Feed(tooLong.data(), tooLong.size());
    EXPECT_EQ(dec.Next(&req), CSoapSimHttpDecoder::BAD);
    EXPECT_EQ(dec.Problem(), "request body too long");
}
