// The main road's setting for the end-to-end test and its benchmark: the process binary (ProcessFixture)
// with every neighbour a process of its own on ports of the test's own, started in SetUp and stopped at
// the end:
//   readerd (the reader service; its card answers stamped into readerd-stamps.txt),
//   doord on a pty (the door unit, "Door" of Config/ComXml.xml; every frame stamped into door-stamps.txt),
//   peers as modules 153, 2, 49 and 120 (answering every request with 0; their frames in peer-N.txt;
//   PeerInTest puts modules 2 and 49 into the test itself),
//   sntp_sim (offset 0, the time source of the gate's parameters),
//   python3-pyftpdlib (RealFtpServer, the user and password of the gate's parameters 14 and 15),
//   a FIFO for each scanner (keyboard mode; which scanner holds which is first come, first served, and
//   QRCodeEntry.log names the entry scanner's).
// The sample root runs the whole day (OperatringDay.ini 000000 to 240000) in TZ=UTC. Tests only.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BatchReader.h"
#include "FtpTesting.h"
#include "Peer.h"
#include "ProcessFixture.h"
#include "PubSleDb.h"
#include "QrScannerSim.h"
#include "SchemaTesting.h"
#include "SimFrame.h"
#include "SimProgram.h"

struct MainRoadFixture : ProcessFixture {
    enum Side { kEntry = 0, kExit = 1 };
    static constexpr int kUiModeSetting = 0x91210;  // mode notice to the display
    static constexpr int kUiTicketTxn = 0x91211;    // ticket transaction notice to the display
    static constexpr int kPeerModules[4] = {153, 2, 49, 120};

    std::unique_ptr<ftp::testing::RealFtpServer> ftpServer;
    std::unique_ptr<CSimProgram> sntp, readerd, doord;
    std::unique_ptr<CSimProgram> peers[4];
    std::unique_ptr<CQrScannerSim> scanners[2];  // Run/qr-a, Run/qr-b
    std::string strPty;
    int iSntpOffsetSeconds = 0;  // the time server's clock against the real one (set before SetUp)

    void SetUp() override {
        namespace fs = std::filesystem;
        ProcessFixture::SetUp();
        if (HasFatalFailure()) return;
        fs::copy(platform::testing::SourceDir() + "/config/sample/SoftUpdate", root.Afc("SoftUpdate"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        root.WriteFile("/data/Afc/Config/OperatringDay.ini",
                       "StartTime=000000\nEndTime=240000\nSwitchTime=030000\n");
        scanners[0].reset(new CQrScannerSim(root.Afc("Run/qr-a")));
        scanners[1].reset(new CQrScannerSim(root.Afc("Run/qr-b")));

        fs::create_directories(FtpRoot() + "/transaction");
        ftpServer.reset(new ftp::testing::RealFtpServer(FtpRoot(), root.Path() + "/ftpserver.log"));
        ASSERT_TRUE(ftpServer->Up()) << ReadWholeFile(root.Path() + "/ftpserver.log");

        const int iSntpPort = platform::testing::OwnPort();
        sntp.reset(new CSimProgram(root.Path() + "/sntp.txt"));
        ASSERT_TRUE(sntp->Start({SNTP_BINARY, "--port", std::to_string(iSntpPort), "--offset",
                                 std::to_string(iSntpOffsetSeconds)}));
        root.WriteFile("/data/Afc/Run/SysRuntime.cfg",
                       ReadWholeFile(root.Afc("Run/SysRuntime.cfg")) +
                           "FtpUser=" + ftp::testing::RealFtpServer::USER +
                           "\nFtpPwd=" + ftp::testing::RealFtpServer::PASSWORD +
                           "\nTimeSourceIp=127.0.0.1\nTimeSourcePort=" + std::to_string(iSntpPort) + "\n");

        const int iReaderControl = platform::testing::OwnPort();
        readerd.reset(new CSimProgram(root.Path() + "/readerd.txt"));
        readerPort.Release();  // readerd listens there
        ASSERT_TRUE(readerd->Start({READERD_BINARY, "--port", std::to_string(readerPort.Port()), "--control-port",
                                    std::to_string(iReaderControl), "--stamps", ReaderStampFile()}));
        readerd->SetControlPort(iReaderControl);
        ASSERT_TRUE(readerd->WaitOutput("listening", platform::testing::kEventWaitMs)) << readerd->Output();

        const int iDoorControl = platform::testing::OwnPort();
        doord.reset(new CSimProgram(root.Path() + "/doord.txt"));
        ASSERT_TRUE(doord->Start({DOORD_BINARY, "--pty", "--control-port", std::to_string(iDoorControl),
                                  "--stamps", DoorStampFile()}));
        doord->SetControlPort(iDoorControl);
        std::string line;
        ASSERT_TRUE(doord->WaitOutput("pty ", platform::testing::kEventWaitMs, &line)) << doord->Output();
        strPty = line.substr(line.find("pty ") + 4);
        PointDoorAt(strPty);
        if (HasFatalFailure()) return;

        for (int i = 0; i < 4; ++i) {
            peers[i].reset(
                new CSimProgram(root.Path() + "/peer-" + std::to_string(kPeerModules[i]) + ".txt"));
            ASSERT_TRUE(peers[i]->Start({PEER_BINARY, "--module", std::to_string(kPeerModules[i]), "--port",
                                         std::to_string(port), "--answer", "*=0"}));
        }
    }

    void TearDown() override {
        ProcessFixture::TearDown();
        for (auto& p : peers)
            if (p) p->Stop();
        if (doord) doord->Stop();
        if (readerd) readerd->Stop();
        if (sntp) sntp->Stop();
        if (ftpServer) ftpServer->Stop();
        scanners[0].reset();
        scanners[1].reset();
    }

    // Starts the gate (again) with the test's reader, FTP and scanner settings, and the extra environment.
    void StartGate(const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        std::vector<std::pair<std::string, std::string>> env = {
            {"TZ", "UTC"},
            {"AFC_FTP_PORT", std::to_string(ftpServer->Port())},
            {"AFC_USB_BACKEND", "fifo:kbd:/data/Afc/Run/qr-a,fifo:kbd:/data/Afc/Run/qr-b"}};
        env.insert(env.end(), extra.begin(), extra.end());
        Start(env);
    }

    static std::string ReadWholeFile(const std::string& path) {
        return platform::testing::ReadWholeFile(path);
    }
    std::string FtpRoot() const { return root.Path() + "/ftproot"; }
    std::string ReaderStampFile() const { return root.Path() + "/readerd-stamps.txt"; }
    std::string DoorStampFile() const { return root.Path() + "/door-stamps.txt"; }

    std::string Reader(const std::string& cmd) { return readerd->Control(cmd); }
    std::string Door(const std::string& cmd) { return doord->Control(cmd); }
    CSimProgram& Peer(int iModule) {
        for (int i = 0; i < 4; ++i)
            if (kPeerModules[i] == iModule) return *peers[i];
        return *peers[0];
    }

    // A peer module (2 or 49) in the test itself instead of its peer program, answering every request
    // with 0, registered when it is returned.
    std::unique_ptr<CPeer> PeerInTest(int iModule) {
        Peer(iModule).Stop();
        auto p = std::make_unique<CPeer>(iModule, "127.0.0.1", port);
        p->SetAnswer(PEER_ANY_CMD, 0);
        EXPECT_TRUE(p->Start());
        EXPECT_TRUE(p->WaitRegistered(platform::testing::kEventWaitMs));
        return p;
    }
    // A request to the gate from a peer in the test; its answer's parameters (the code first), or {-100}
    // without an answer.
    static std::array<int, 6> Ask(CPeer& peer, int iCmd, int iParam0) {
        CPeerRequest req;
        req.iDest = 1;
        req.iCmd = iCmd;
        req.aiParam[0] = iParam0;
        CPeerFrame ans;
        if (!peer.Request(req, &ans, platform::testing::kEventWaitMs)) return {{-100, 0, 0, 0, 0, 0}};
        return ans.aiParam;
    }

    // Transaction polls readerd has answered on a side.
    long Polls(Side side) {
        const std::string s = Reader("polls");
        const std::string key = side == kEntry ? "entry=" : "exit=";
        const size_t at = s.find(key);
        return at == std::string::npos ? -1 : atol(s.c_str() + at + key.size());
    }

    // Card answers readerd has served (each one a debit).
    long CardsServed() {
        const std::string s = Reader("stats");
        const size_t at = s.find(" cards=");
        return at == std::string::npos ? -1 : atol(s.c_str() + at + 7);
    }
    // Frames doord has read: the gate polls the door all the time, answered or not (a clock of the gate's
    // own that no reader drives).
    long DoorFramesIn() {
        const std::string s = Door("counters");
        const size_t at = s.find(" in=");
        return at == std::string::npos ? -1 : atol(s.c_str() + at + 4);
    }

    // The gate's own clock (it polls the door every 100 ms) has gone on by about the time.
    void WaitGateTime(int iMs) {
        const long lDoor = DoorFramesIn();
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return DoorFramesIn() >= lDoor + iMs / 100; },
                                                 platform::testing::kEventWaitMs))
            << Door("counters");
    }
    // A command the platform recorded (Run/platform.log) instead of running it.
    bool CommandRecorded(const std::string& strCommand) {
        return ReadWholeFile(root.Afc("Run/platform.log")).find(strCommand) != std::string::npos;
    }

    // Both readers poll (again): each side answered a few more polls from now on.
    bool WaitBothSidesPoll(int realMs = platform::testing::kEventWaitMs) {
        const long e = Polls(kEntry), x = Polls(kExit);
        return platform::testing::WaitUntil([&] { return Polls(kEntry) > e + 2 && Polls(kExit) > x + 2; },
                                            realMs);
    }

    // The door opening for one passage of a side, as the register protocol writes it.
    static std::string OpeningHex(Side side) {
        return side == kEntry ? "216090908183A8B3C0" : "216090918183A8B2C0";
    }
    // Door frames doord has read that are a side's opening.
    int OpeningFrames(Side side) {
        const std::string stamps = ReadWholeFile(DoorStampFile());
        const std::string needle = " frame " + OpeningHex(side) + "\n";
        int n = 0;
        for (size_t at = stamps.find(needle); at != std::string::npos; at = stamps.find(needle, at + 1)) ++n;
        return n;
    }

    // The payload texts of the frames with the command that a peer printed (RECV lines, data in hex).
    std::vector<std::string> UiTexts(int iCmd, int iModule = 120) {
        std::vector<std::string> out;
        char szCmd[24];
        snprintf(szCmd, sizeof szCmd, " cmd=0x%x ", static_cast<unsigned>(iCmd));
        std::istringstream in(Peer(iModule).Output());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("RECV ", 0) != 0 || line.find(" net=0 ") == std::string::npos ||
                line.find(szCmd) == std::string::npos)
                continue;
            const size_t at = line.find(" data=");
            std::vector<uint8_t> bytes;
            if (at == std::string::npos || !readerd::ParseHex(line.substr(at + 6), &bytes)) continue;
            std::string text(bytes.begin(), bytes.end());
            const size_t nul = text.find('\0');
            out.push_back(nul == std::string::npos ? text : text.substr(0, nul));
        }
        return out;
    }
    // The number after "Name=" or "Name:" in a notice text; -1 when the name is missing.
    static int Field(const std::string& text, const std::string& name) {
        for (const char* sep : {"=", ":"}) {
            const size_t at = text.find(name + sep);
            if (at != std::string::npos) return atoi(text.c_str() + at + name.size() + 1);
        }
        return -1;
    }

    // Usage-data temp files in tran_data, sorted by name.
    std::vector<std::string> TempFiles() {
        namespace fs = std::filesystem;
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root.Afc("Data/tran_data"), ec)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name.rfind("TRX.", 0) == 0 && name.size() > 3 &&
                name.compare(name.size() - 3, 3, ".ud") == 0)
                out.push_back(e.path().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Batch files of a folder ("send" or "sended"), sorted by name.
    std::vector<std::string> Batches(const std::string& folder) {
        namespace fs = std::filesystem;
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root.Afc("Data/tran_data/" + folder), ec))
            if (e.is_regular_file()) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The passenger-flow rows: TEST_FLAG, BUSI_PUB_SN, UD_LENGTH, UD_SUB_TYPE, UD_CATEGORY, CARD_SN,
    // BUSI_TYPE_CN, BUSI_TYPE, in the order inserted.
    std::vector<std::vector<std::string>> FlowRows() {
        PubSleDb db;
        if (db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false) != 0) return {};
        auto rows = db::testing::QueryRows(
            db,
            "select TEST_FLAG, BUSI_PUB_SN, UD_LENGTH, UD_SUB_TYPE, UD_CATEGORY, CARD_SN, "
            "BUSI_TYPE_CN, BUSI_TYPE from DATA_YPT_TRAN order by rowid;");
        db.CloseDb();
        return rows;
    }

    // The worker's packing cycles logged so far: one at once at each start, then one every 15 minutes. A
    // record written before the start's cycle may go into its batch at once, one written after it waits
    // in its temp file.
    size_t PackingCycles() { return CountInLog("Pack tmp UD File, file count ["); }

    size_t CountInLog(const std::string& text) {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    static std::string TodayUtc() {
        const time_t now = time(nullptr);
        struct tm tmv {};
        gmtime_r(&now, &tmv);
        char sz[9];
        strftime(sz, sizeof sz, "%Y%m%d", &tmv);
        return sz;
    }

    // A code and Enter at the entry scanner, into the FIFO its log says it claimed last.
    bool Scan(const std::string& code) {
        return WriteToScanner(kEntry, CQrScannerSim::KeyboardReports(code, true));
    }
    // Records (keyboard reports or point-of-sale packets) into the FIFO a side's scanner claimed last, as
    // its log (QRCodeEntry.log, QRCodeExit.log) names it.
    bool WriteToScanner(Side side, const std::vector<std::string>& records) {
        const std::string strLog = root.Afc(side == kEntry ? "Log/QRCodeEntry.log" : "Log/QRCodeExit.log");
        std::string claimed;
        platform::testing::WaitUntil(
            [&] {
                const std::string log = ReadWholeFile(strLog);
                const size_t at = log.rfind("FIFO scanner [");
                if (at == std::string::npos) return false;
                claimed = log.substr(at + 14, log.find(']', at) - at - 14);
                return true;
            },
            platform::testing::kEventWaitMs);
        for (auto& s : scanners)
            if (s->Path() == claimed) return s->WaitForReader(platform::testing::kEventWaitMs) && s->WriteRecords(records);
        ADD_FAILURE() << "the scanner claimed no FIFO of the test's: [" << claimed << "]";
        return false;
    }

    // After a pass on one side: that side polls again while the other one stays stopped.
    void ExpectSideStoppedWhileOtherPolls(Side stopped) {
        const Side other = stopped == kEntry ? kExit : kEntry;
        const long lStopped = Polls(stopped);
        const long lOther = Polls(other);
        EXPECT_TRUE(platform::testing::WaitUntil([&] { return Polls(other) > lOther + 4; }, platform::testing::kEventWaitMs))
            << Reader("polls");
        EXPECT_LE(Polls(stopped), lStopped + 1) << "at most a poll already under way";
    }

    // A card record of a side with its own logical id (16 digits); the record readerd answers with.
    static std::vector<uint8_t> CardRecord(Side side, int iCard) {
        std::vector<uint8_t> rec =
            side == kEntry ? readerd::PresetEntryRecord() : readerd::PresetExitRecord();
        char sz[17];
        snprintf(sz, sizeof sz, "51%014d", 77000 + iCard);
        std::copy(sz, sz + 16, rec.begin() + (side == kEntry ? 29 : 36));
        return rec;
    }

    // A record as one word of readerd's "card" command: hexadecimal digits without blanks.
    static std::string CardCommandHex(const std::vector<uint8_t>& rec) {
        std::string hex = readerd::ToHex(rec);
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        return hex;
    }

    struct CardRun {
        int iCard = 0;
        Side side = kEntry;
        std::string record;
        bool bOpened = false;
    };
    // The door thread's lines for the end of each opening command of a side: sent and answered, or not
    // sent (the door unit at fault) or not answered.
    size_t DoorCommandsEnded(Side side) {
        return CountInLog(side == kEntry ? "OpenDoor  进站＋1" : "OpenDoor  出站＋1") +
               CountInLog(side == kEntry ? "OpenDoor ENTRY 开门" : "OpenDoor EXIT 开门");
    }

    // Presents a card with its own logical id; when the door opens within the time, the passenger walks
    // through and the other side polls again (waited for unless bOtherPolls is false: a gate the card
    // pauses stops both sides). A card whose door has not opened by then is taken off the reader; if
    // the reader had served it already, the gate's transaction for it goes on, and its opening is
    // looked for once the transaction has refused the card or the door thread has ended its command.
    CardRun PresentCard(int iCard, Side side, int realMs, bool bOtherPolls = true) {
        CardRun run;
        run.iCard = iCard;
        run.side = side;
        const std::vector<uint8_t> rec = CardRecord(side, iCard);
        run.record.assign(rec.begin(), rec.end());
        const int before = OpeningFrames(side);
        const long lServed = CardsServed();
        const size_t nDoorCommands = DoorCommandsEnded(side),
                     nRefused = CountInLog("TransResProc iTranResCode=");
        EXPECT_EQ(Reader(std::string("card ") + (side == kEntry ? "entry " : "exit ") + CardCommandHex(rec))
                      .rfind("OK", 0),
                  0u);
        run.bOpened = platform::testing::WaitUntil([&] { return OpeningFrames(side) > before; }, realMs);
        if (!run.bOpened) {
            // readerd serves no card after its answer to the removal.
            Reader("remove");
            if (CardsServed() > lServed) {
                EXPECT_TRUE(platform::testing::WaitUntil(
                    [&] {
                        return DoorCommandsEnded(side) > nDoorCommands ||
                               CountInLog("TransResProc iTranResCode=") > nRefused;
                    },
                    platform::testing::kEventWaitMs))
                    << "card " << iCard << " served, its transaction never ended";
                run.bOpened = OpeningFrames(side) > before;
            }
        }
        if (run.bOpened) {
            const Side other = side == kEntry ? kExit : kEntry;
            const long lOther = Polls(other);
            Door(std::string("pass ") + (side == kEntry ? "entry" : "exit") + " dwell=200");
            if (bOtherPolls) platform::testing::WaitUntil([&] { return Polls(other) > lOther + 1; }, realMs);
        }
        return run;
    }

    // Every record found across tran_data, send/ and sended/ (batches verified, sent ones on the
    // server byte for byte).
    std::vector<std::string> AllRecords() {
        namespace fs = std::filesystem;
        std::vector<std::string> out;
        for (const std::string& f : TempFiles()) out.push_back(e2e::TempFileRecord(ReadWholeFile(f)));
        for (const char* folder : {"send", "sended"}) {
            for (const std::string& f : Batches(folder)) {
                const std::string bytes = ReadWholeFile(f);
                e2e::Batch b;
                std::string why;
                EXPECT_TRUE(e2e::ReadBatch(bytes, &b, &why)) << f << ": " << why;
                out.insert(out.end(), b.records.begin(), b.records.end());
                if (std::string(folder) == "sended") {
                    EXPECT_EQ(ReadWholeFile(FtpRoot() + "/transaction/" + fs::path(f).filename().string()),
                              bytes)
                        << f;
                }
            }
        }
        return out;
    }
    void ExpectEachOpenedCardOnce(const std::vector<CardRun>& cards) {
        const std::vector<std::string> all = AllRecords();
        int iOpened = 0;
        for (const CardRun& c : cards) {
            const long n = std::count(all.begin(), all.end(), c.record);
            EXPECT_LE(n, 1) << "card " << c.iCard << " doubled";
            if (c.bOpened) {
                EXPECT_EQ(n, 1) << "card " << c.iCard << " opened the door but its record is lost";
            }
            iOpened += c.bOpened;
        }
        EXPECT_EQ(OpeningFrames(kEntry) + OpeningFrames(kExit), iOpened) << "one opening a passenger";
        EXPECT_GT(iOpened, static_cast<int>(cards.size()) / 2);
    }
};
