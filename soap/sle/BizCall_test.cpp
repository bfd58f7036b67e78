// The program bizcall, run as a child process against the SOAP service simulator ("tvip", "sle")
// in-process on a free loopback port: what it sends, what it prints, its exit status, and the
// usage errors.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "stdsoap2.h"

// posix_spawn below passes this as the child's environment, so bizcall sees the same environment
// as the test.
extern char** environ;

using soapsimtest::Body;

namespace {

struct ST_RUN {
    // Also stays -1 when the spawn itself fails; the two texts are then empty.
    int iStatus = -1;  // the exit status; -1 when it did not exit
    std::string strOut;
    std::string strErr;
};

// Runs bizcall with these arguments, its standard output and error into files of a scratch root.
ST_RUN BizCall(const std::vector<std::string>& vArgs) {
    // The capture files live under this scratch root, so both are read back before the function
    // returns.
    platform::testing::TempRoot root;
    const std::string out = root.Path() + "/out";
    const std::string err = root.Path() + "/err";
    // argv[0] is the binary's path. The pointers point into vArgs, which outlives the spawn
    // because it is borrowed from the caller.
    std::vector<char*> argv = {const_cast<char*>(BIZCALL_BINARY)};
    for (const std::string& a : vArgs) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn requires the argument vector to end in a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child, descriptors 1 and 2 are reopened onto the two files, truncated first, so each
    // run starts from empty captures.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ST_RUN run;
    const int iSpawn = posix_spawn(&pid, BIZCALL_BINARY, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // A failed spawn returns the default record: status -1, no output.
    if (iSpawn != 0) return run;
    int status = 0;
    // Only a normal exit sets the status; a child killed by a signal leaves -1, which fails every
    // expected status.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.iStatus = WEXITSTATUS(status);
    run.strOut = platform::testing::ReadWholeFile(out);
    run.strErr = platform::testing::ReadWholeFile(err);
    return run;
}

std::string UrlOf(const CSoapSimServer& sim) {
    return "http://127.0.0.1:" + std::to_string(sim.Port()) + sim.Service()->pszPath;
}

// Every usage error prints the full usage text, and this prefix of it is enough to recognise it.
const char* const USAGE_LINE = "usage: bizcall --class NAME --url URL";

}  // namespace

TEST(BizCallTest, ATvipCallPrintsTheResultAndEveryAnswerMember) {
    CSoapSimServer sim("tvip");
    // Port 0 lets the simulator take a free port, which UrlOf then reads back.
    ASSERT_EQ(sim.Start(0), 0);
    const std::string url = UrlOf(sim);
    ASSERT_EQ(sim.SetScript("equipmentAuth",
                            "respCode=0001,respCodeMemo=busy,ftpIpAddr=10.0.0.9,retryCnt=3,"
                            "expandAttribute=<key>k</key><value>v</value>"),
              0);
    // "attr=b:y:z" is split at its first colon only, so the key is b and the value is "y:z", as
    // the request body below shows.
    const ST_RUN run =
        BizCall({"--class", "CTVIPBizProc", "--url", url, "--timeouts", "2,2,2", "equipmentAuth",
                 "szDeviceId=0312A01", "szCityCode=020", "attr=a:x", "attr=b:y:z"});
    EXPECT_EQ(run.iStatus, 0) << run.strErr;
    // The URL line and the bOpenSSL line come from the object as it is made. Then come the result
    // and the members in AnswerFields order: the three common members, then equipmentAuth's own.
    // Members the script leaves out print as (null).
    EXPECT_EQ(run.strOut, url +
                              "\nbOpenSSL::::0\nresult 0\nszRespCode=0001\nszRespCodeMemo=busy\n"
                              "iExpandAttrCount=1\nszFtpIpAddr=10.0.0.9\nszFtpUserName=(null)\n"
                              "szFtpUserPwd=(null)\nszNtpIpAddr=(null)\niRetryCnt=3\n"
                              "pstTVIPExpandAttr[0].szKey=k\npstTVIPExpandAttr[0].szValue=v\n");
    EXPECT_EQ(run.strErr, "");
    ASSERT_EQ(sim.RequestCount(), 1u);
    // szDeviceId and szCityCode appear in the body in the record's member order, not in the order
    // they were given; the attributes keep the order they were given.
    EXPECT_EQ(Body(sim.Requests()[0].strBody),
              "<TvmBiz:equipmentAuth xsi:type=\"TvmBiz:equipmentAuthRq\"><channelType>02</channelType>"
              "<cityCode>020</cityCode><deviceId>0312A01</deviceId>"
              "<expandAttribute><key>a</key><value>x</value></expandAttribute>"
              "<expandAttribute><key>b</key><value>y:z</value></expandAttribute></TvmBiz:equipmentAuth>");

    // Ints by name, files in order.
    const ST_RUN pay =
        BizCall({"--class", "CTVIPBizProc", "--url", url, "payOrder", "szOrderNo=O1", "iAmount=-600"});
    EXPECT_EQ(pay.iStatus, 0) << pay.strErr;
    EXPECT_NE(Body(sim.Requests().back().strBody).find("<orderNo>O1</orderNo><amount>-600</amount>"),
              std::string::npos)
        << sim.Requests().back().strBody;
    // Each file=name:type becomes one fileList entry, in the order the arguments were given.
    const ST_RUN files =
        BizCall({"--class", "CTVIPBizProc", "--url", url, "fileNotify", "file=a.txt:01", "file=b.txt:02"});
    EXPECT_EQ(files.iStatus, 0) << files.strErr;
    EXPECT_NE(Body(sim.Requests().back().strBody)
                  .find("<fileList><fileName>a.txt</fileName><fileType>01</fileType></fileList>"
                        "<fileList><fileName>b.txt</fileName><fileType>02</fileType></fileList>"),
              std::string::npos)
        << sim.Requests().back().strBody;

    // With TLS asked and no certificate file: the report, then the call over http all the same.
    const ST_RUN tls = BizCall({"--class", "CTVIPBizProc", "--url", url, "--ssl", "equipmentHeartbeat"});
    EXPECT_EQ(tls.iStatus, 0) << tls.strErr;
    // Only the part before szRespCode= is compared: the bOpenSSL line shows TLS was asked for, and
    // the call still returns 0.
    EXPECT_EQ(tls.strOut.substr(0, tls.strOut.find("szRespCode=")), url + "\nbOpenSSL::::1\nresult 0\n");
    EXPECT_NE(tls.strErr.find("SSL"), std::string::npos) << tls.strErr;
    EXPECT_EQ(sim.Requests().back().strOperation, "equipmentHeartbeat");
    sim.Stop();
}

TEST(BizCallTest, TheMetroClassVerifiesOverTheSleServiceAndSendsNothingForWhatItDoesNotCarry) {
    CSoapSimServer sim("sle");
    ASSERT_EQ(sim.Start(0), 0);
    const std::string url = UrlOf(sim);
    ASSERT_EQ(
        sim.SetScript("S1_010",
                      "respCode=0000,respCodeMemo=ok,userMsisdn=138,pickupStationCode=0312,"
                      "getOffStationCode=0405,singleTicketPrice=300,singleTicketNum=1,singleTicketType=01,"
                      "openDoorFlag=00,operationMode=2"),
        0);
    // The script is keyed by the szOperationCode given, and the simulator records that same name
    // as the request's operation.
    const ST_RUN run =
        BizCall({"--class", "CTVIPBizProcDoDarov", "--url", url, "AGMIOVerification",
                 "szOperationCode=S1_010", "szOrderNo=ORD1", "szOrderToken=TOK1", "entryExitFlag=00"});
    EXPECT_EQ(run.iStatus, 0) << run.strErr;
    // szOrderNo prints (null) because the script sets no orderNo.
    EXPECT_EQ(run.strOut,
              url +
                  "\nbOpenSSL::::0\nresult 0\nszRespCode=0000\nszRespCodeMemo=ok\niExpandAttrCount=0\n"
                  "szOrderNo=(null)\nuserMsisdn=138\npickupStationCode=0312\ngetOffStationCode=0405\n"
                  "singleTicketPrice=300\nsingleTicketNum=1\nsingleTicketType=01\nopenDoorFlag=00\n"
                  "operationMode=2\n");
    ASSERT_EQ(sim.RequestCount(), 1u);
    EXPECT_EQ(sim.Requests()[0].strOperation, "S1_010");

    // payOrder on the metro class still prints result 0, but neither the request count nor the
    // accepted connections grow, so nothing went over the wire.
    const ST_RUN pay =
        BizCall({"--class", "CTVIPBizProcDoDarov", "--url", url, "payOrder", "szOrderNo=O1", "iAmount=600"});
    EXPECT_EQ(pay.iStatus, 0) << pay.strErr;
    EXPECT_NE(pay.strOut.find("\nresult 0\nszRespCode=(null)\n"), std::string::npos) << pay.strOut;
    EXPECT_EQ(sim.RequestCount(), 1u);
    EXPECT_EQ(sim.Accepted(), 1u);
    sim.Stop();
}

TEST(BizCallTest, AFailedCallExitsWithOneAndTheReport) {
    // A connection to this port is refused, which gives the failed call without waiting out the
    // one-second time-outs.
    const platform::testing::ClosedPort closed;  // nothing listens there until the test ends
    const CSoapSimServer tvip("tvip");           // its service's path, never started
    const std::string url = "http://127.0.0.1:" + std::to_string(closed.Port()) + tvip.Service()->pszPath;
    const ST_RUN run = BizCall({"--class", "CTVIPBizProc", "--url", url, "--timeouts", "1,1,1", "payOrder"});
    // Any nonzero result maps to exit status 1. The answer members still print, all null or 0.
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(run.strOut, url +
                              "\nbOpenSSL::::0\nresult 1\nszRespCode=(null)\nszRespCodeMemo=(null)\n"
                              "iExpandAttrCount=0\nszPaymentResult=(null)\nszPaymentDesc=(null)\n"
                              "szOrderToken=(null)\n");
    EXPECT_NE(run.strErr.find("Connection refused"), std::string::npos) << run.strErr;

    // generateTicketorder gives the runtime's error code, still exit status 1.
    const ST_RUN gen = BizCall({"--class", "CTVIPBizProc", "--url", url, "generateTicketorder"});
    EXPECT_EQ(gen.iStatus, 1);
    EXPECT_NE(gen.strOut.find("\nresult " + std::to_string(SOAP_TCP_ERROR) + "\n"), std::string::npos)
        << gen.strOut;
}

TEST(BizCallTest, AUsageErrorExitsWithTwoBeforeAnythingIsMade) {
    // Port 1 is never contacted: every case fails before the object is made, which is why standard
    // output must stay empty.
    const std::string url = "http://127.0.0.1:1/";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* why;  // in the report, before the usage line
    };
    // "szOrderToken" is a member of payOrder's answer, not its request, so setting it is an
    // unknown member. 99999999999 is above INT_MAX, so ParseInt rejects it. "1,2" has no second
    // comma, so ParseTimeouts fails. An empty why matches any report, so those cases check only
    // the usage line.
    const Case cases[] = {
        {"unknown operation", {"--class", "CTVIPBizProc", "--url", url, "getLineCodeList"}, "no operation"},
        {"unknown member", {"--class", "CTVIPBizProc", "--url", url, "payOrder", "szNothing=1"}, "szNothing"},
        {"a member of another record",
         {"--class", "CTVIPBizProc", "--url", url, "payOrder", "szOrderToken=1"},
         "szOrderToken"},
        {"unknown class", {"--class", "CNothing", "--url", url, "payOrder"}, "no class \"CNothing\""},
        {"not a number",
         {"--class", "CTVIPBizProc", "--url", url, "payOrder", "iAmount=12x"},
         "not a number"},
        {"a number out of range",
         {"--class", "CTVIPBizProc", "--url", url, "payOrder", "iAmount=99999999999"},
         "not a number"},
        {"files for another operation",
         {"--class", "CTVIPBizProc", "--url", url, "payOrder", "file=a:01"},
         "takes no files"},
        {"an attribute without a colon",
         {"--class", "CTVIPBizProc", "--url", url, "payOrder", "attr=a"},
         "':'"},
        {"not member=value",
         {"--class", "CTVIPBizProc", "--url", url, "payOrder", "szOrderNo"},
         "member=value"},
        {"the metro verification on the TVIP class",
         {"--class", "CTVIPBizProc", "--url", url, "AGMIOVerification"},
         "CTVIPBizProcDoDarov"},
        {"no URL", {"--class", "CTVIPBizProc", "payOrder"}, ""},
        {"no class", {"--url", url, "payOrder"}, ""},
        {"no operation", {"--class", "CTVIPBizProc", "--url", url}, ""},
        {"bad time-outs",
         {"--class", "CTVIPBizProc", "--url", url, "--timeouts", "1,2", "payOrder"},
         "--timeouts"},
        {"unknown option", {"--verbose", "--class", "CTVIPBizProc", "--url", url, "payOrder"}, ""},
    };
    for (const Case& c : cases) {
        const ST_RUN run = BizCall(c.args);
        EXPECT_EQ(run.iStatus, 2) << c.name;
        EXPECT_EQ(run.strOut, "") << c.name;
        EXPECT_NE(run.strErr.find(USAGE_LINE), std::string::npos) << c.name << ": " << run.strErr;
        // find of an empty string returns 0, so this check passes for every case whose why is
        // empty.
        EXPECT_NE(run.strErr.find(c.why), std::string::npos) << c.name << ": " << run.strErr;
    }
}
