// Assembles one FTP reply from the bytes of the control connection.
//
//   CFtpReplyParser reply(1024);
//   while (!reply.Feed(byte)) { ... read the next byte ... }
//   reply.Text();   // "220-Welcome\r\n220 ready\r\n" (at most 1023 characters kept)
//
// A reply is one line, or several lines when the first one has a '-' after its code:
//
//   "ddd text CR LF"                                    single line
//   "ddd-text CR LF" { "any line CR LF" } "ddd text CR LF"   multi-line, closed by the same code
//                                                        followed by a space (or the line end)
//
// A line ends at LF. The parser keeps every byte of the reply up to its capacity and drops the
// rest, yet still follows the lines to the end of the reply, so the next reply starts in step.
// It is a pure decoder: no socket, no time.
#pragma once

#include <cstddef>
#include <string>

class CFtpReplyParser {
public:
    // iCapacity: the caller's reply buffer size, terminator included (at least 4).
    explicit CFtpReplyParser(size_t iCapacity = 1024);

    void Reset();
    // Takes one byte; true once the reply is complete (further bytes are then refused: false).
    bool Feed(char c);

    bool Complete() const { return m_bComplete; }
    // True when at least one byte of the current reply has been taken.
    bool Started() const { return m_iTotal > 0; }
    // True when the reply was longer than the capacity and was cut.
    bool Truncated() const { return m_bTruncated; }
    // True when the first line announced a multi-line reply.
    bool MultiLine() const { return m_bMultiLine; }
    // The reply text kept so far (zero-terminated, at most capacity - 1 characters).
    const std::string& Text() const { return m_strText; }
    // Number of complete lines taken.
    size_t Lines() const { return m_iLines; }

private:
    void EndOfLine();

    size_t m_iCapacity;
    std::string m_strText;
    bool m_bComplete = false;
    bool m_bTruncated = false;
    bool m_bMultiLine = false;
    char m_szCode[4] = {0, 0, 0, 0};  // code of the first line of a multi-line reply
    char m_szHead[5] = {0, 0, 0, 0, 0};  // first four bytes of the current line
    size_t m_iLineLen = 0;
    size_t m_iLines = 0;
    size_t m_iTotal = 0;
};
