// The reader start-up sequence: both forms of each implementation in one table of cases, over the gate
// reader unit against the reader-service simulator and over a recording unit where the reader must
// answer what the service cannot (security-module ids, status 254, failures); the creation by class
// name; the security-module checks and their table.
#include "TpuBiz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

#include "EnvParamAnalysis.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "ReaderSim.h"
#include "RecordingTpuUnit.h"
#include "SchemaTesting.h"
#include "SleProcessCfg.h"
#include "SpecParamAnalysis.h"
#include "TpuApp.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Table = std::vector<std::vector<std::string>>;

// The value these cases expect for an unknown reader type, a failed reader call or a failed
// creation; it is the same number as TPU_BIZ_FAILED.
const int kFailed = static_cast<int>(0x80000000u);

// The port settings written to ComXml.xml. The two entries differ in every field, so the recorded
// OpenTpu arguments show which entry a reader type selected and how each field was parsed; "Even"
// arrives as the parity character 'E'.
const char* const kComXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<ComEnv>
    <Comtitle title="ComXml"/>
    <TpuUnit1><compath>127.0.0.1</compath><comSpeed>115200</comSpeed><comBits>8</comBits>
        <comEvent>N</comEvent><comStop>1</comStop></TpuUnit1>
    <TpuUnit2><compath>/dev/ttyS2</compath><comSpeed>57600</comSpeed><comBits>7</comBits>
        <comEvent>Even</comEvent><comStop>2</comStop></TpuUnit2>
</ComEnv>
)";

// The recording unit, keeping the arguments of OpenTpu and every init record.
class CSequenceUnit : public CRecordingTpuUnit {
public:
    // The arguments of one OpenTpu call as the unit received them.
    struct Open {
        std::string path;
        int speed, bits, stop;
        char parity;
    };
    // One entry per OpenTpu call, in call order.
    std::vector<Open> opens;
    // Each init record kept by value, so ExpectInitRecord sees the fields as they reached the
    // unit.
    std::vector<INITSTRUCT_VUR> inits;

    // A null path is stored as an empty string, so every call leaves a record; Record adds the
    // name to Calls() and yields the result a case set with SetResult, as "failed open goes on"
    // relies on.
    int OpenTpu(char* p, int speed, int bits, int stop, char parity) override {
        opens.push_back({p != nullptr ? p : "", speed, bits, stop, parity});
        return Record("OpenTpu");
    }
    // The record is taken after the application layer has handled it, so it already carries the
    // layer's antenna value rather than the sequence's.
    int InitTpu(_INITSTRUCT_VUR st, unsigned char*) override {
        inits.push_back(st);
        return Record("InitTpu");
    }
};

// The unit the configuration class "CTpuUnitRecording" stands for: the current case's recording unit.
CSequenceUnit* g_pRecordingUnit = nullptr;
// How often the factory was asked for a recording unit; cases use it to show that no unit was
// created at all.
int g_iRecordingUnitsMade = 0;
// Always hands back the current world's member unit, never a new one, so ~World must not delete
// it.
CTpuUnitVur* MakeRecordingUnit(CLogOper*) {
    ++g_iRecordingUnitsMade;
    return g_pRecordingUnit;
}
// Registered during static initialisation; AcceptanceTable asserts the flag first, so the class
// name resolves before any case names it.
const bool g_bRecordingRegistered = CTpuUnitFactory::Instance().Register("CTpuUnitRecording", &MakeRecordingUnit);

// The reader application layer, keeping which of its operations the sequence called; a result told
// here replaces the layer's own.
class CSequenceApp : public CTpuApp {
public:
    using CTpuApp::CTpuApp;
    // The overridden operations the sequence reached, in order; the loop clears it after setUp.
    std::vector<std::string> calls;
    // A result per operation name that replaces the layer's own result.
    std::map<std::string, int> results;

    // Answers true and records nothing, so polling never shows up in calls.
    bool EnablePollCard() override { return true; }
    bool DisablePollCard() override { return true; }
    // Each of these forwards to the real layer first, so the unit still receives the call. Call
    // then records the name and may swap the result: with results["GetTpuInfo"] = 5, the unit
    // records GetTpuInfo but the sequence sees 5.
    int OpenTpu(char* p, int a, int b, int c, char d) override { return Call("OpenTpu", CTpuApp::OpenTpu(p, a, b, c, d)); }
    int ResetTpu() override { return Call("ResetTpu", CTpuApp::ResetTpu()); }
    int TpuInit(INITSTRUCT_VUR st) override { return Call("TpuInit", CTpuApp::TpuInit(st)); }
    int GetTpuInfo(TPUINFO_VUR* p) override { return Call("GetTpuInfo", CTpuApp::GetTpuInfo(p)); }
    int GetTpuStatus(unsigned char* p) override { return Call("GetTpuStatus", CTpuApp::GetTpuStatus(p)); }
    // The unit the sequence handed to the layer, or null when it created none.
    CTpuUnitVur* UnitGiven() const { return m_pTpuUnit; }

private:
    // A name missing from results keeps the layer's result iRet.
    int Call(const std::string& name, int iRet) {
        calls.push_back(name);
        const auto it = results.find(name);
        return it == results.end() ? iRet : it->second;
    }
};

// Puts a backslash before each regex metacharacter; "$&" stands for the whole match, so "Seq()-["
// becomes "Seq\(\)-\[" and matches literally.
std::string Escaped(const std::string& s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

// One scratch world: data root with the sample database and a port configuration, a log of its own,
// the configuration stores, a recording unit, the application layer and the reader-service simulator
// (started).
struct World {
    // A scratch data root, so ComXml.xml, the database and the logs of one world never reach
    // another.
    platform::testing::TempRoot root;
    platform::testing::DrivenClock clock;
    PubSleDb db;
    CLogOper log;
    std::string logFile;
    SleProcessCfg cfg;
    cSpecParamAnalysis spec;
    cEnvParamAnalysis env;
    CSequenceUnit unit;
    // Declared after log, db, spec and env because it takes their addresses; members are destroyed
    // in reverse order, so the layer goes before them.
    CSequenceApp app {&log, nullptr, &db, nullptr, &spec, &env, nullptr};
    readerd::ReaderSim sim;
    // A port held closed, used to imitate a reader service that is down.
    platform::testing::ClosedPort down;  // the reader port of a service that is down
    // Filled by the loop with the standard output captured around the sequence call.
    std::string out;  // what the sequence printed

    World() {
        static int s_iWorld = 0;
        // The counter gives each world its own log name and file, so Log() only reads this world's
        // lines.
        const std::string name = "tpubiz_" + std::to_string(++s_iWorld);
        logFile = root.Afc("Log/" + name + ".log");
        ::testing::internal::CaptureStdout();
        log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), name.c_str(), logFile.c_str(), 1048576, 1, "DEBUG");
        ::testing::internal::GetCapturedStdout();
        // EXPECT rather than ASSERT, because a constructor cannot return early; the database step
        // that follows is still tried.
        EXPECT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        EXPECT_EQ(db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false), 0);
        // Written into the root under the path the port settings are read from.
        root.WriteFile("/data/Afc/Config/ComXml.xml", kComXml);
        spec.SetSpecParamValue(DEVICE_CODE, "0301A001");
        spec.SetSpecParamValue(STATION_CODE, "0301");
        // The layer puts this value into the init record in place of the sequence's antenna
        // argument 1, which is why ExpectInitRecord checks for 3.
        env.SetEnvParamValue(PARAM_ENV_TPU_ANTENNAMARK, 3);
        // Points the "CTpuUnitRecording" factory entry at this world's unit and resets the count
        // of units made.
        g_pRecordingUnit = &unit;
        g_iRecordingUnitsMade = 0;
        // Start(0) leaves the port choice to the simulator; Port() then tells it.
        EXPECT_TRUE(sim.Start(0));  // the simulator's own port, held from its bind
        // The variable the gate unit reads to find the reader service; the "service down" case
        // points it at the closed port instead.
        setenv("AFC_READER_PORT", std::to_string(sim.Port()).c_str(), 1);
        sim.Command("hold 20");
    }
    ~World() {
        // The unit is taken out of the layer before it is deleted. A gate unit made by the factory
        // belongs to no one else, so the world deletes it; the recording unit is a member and is
        // left alone.
        CTpuUnitVur* made = app.UnitGiven();
        app.SetTpuUnitInstance(nullptr);
        if (made != &unit) delete made;  // a gate unit: its threads end here
        // Stopped after the gate unit's threads have ended, so they do not outlive the service
        // they talk to.
        sim.Stop();
        unsetenv("AFC_READER_PORT");
        // Cleared so that a later factory call outside a world gets no unit rather than one that
        // was destroyed.
        g_pRecordingUnit = nullptr;
        db.CloseDb();
    }

    // The reader unit class the configuration names for both readers ("" leaves them unnamed).
    void NameUnit(const std::string& cls) {
        // An empty name adds no entry, which is how the "no unit class configured" case gets no
        // unit.
        if (cls.empty()) return;
        // Both entries are set, so either reader type finds the class.
        cfg.m_InterfaceMap["CTpuUnit1"] = cls;
        cfg.m_InterfaceMap["CTpuUnit2"] = cls;
    }
    std::unique_ptr<CTpuBiz> Make(const char* cls) {
        // Null when the factory does not know the name; the unique_ptr owns whatever is made.
        return std::unique_ptr<CTpuBiz>(CTpuBizFactory::Instance().CreateObject(cls, &log, &db));
    }
    void Exec(const std::string& sql) {
        char err[256] = {0};
        // A failed ASSERT returns only from Exec; the loop catches it afterwards through
        // HasFatalFailure.
        ASSERT_EQ(db.Execute(sql.c_str(), err), 0) << err;
    }
    Table Rows(const std::string& sql) { return db::testing::QueryRows(db, sql); }
    // Gives MainVer, SubVer and the length of Update_date for one part: {"105", "0", "8"} means a
    // version and an eight-character date were written, and "<null>" as the date means the sample
    // row was never updated. An empty vector means there is no row.
    std::vector<std::string> PartRow(const char* id) {
        const Table t = Rows(std::string("select MainVer, SubVer, length(Update_date) from DEV_PART_VERSION where "
                                         "DevPartID = '") + id + "';");
        return t.empty() ? std::vector<std::string>() : t[0];
    }
    // Read again on every call, so each check sees every line written so far.
    std::string Log() const { return platform::testing::ReadWholeFile(logFile); }
    // A line "cls.function()-[n]text" was logged.
    bool Logged(const std::string& cls, const std::string& text, const std::string& function = "TpuStartupSequence") {
        // Matches "cls.function()-[", then digits and "]", then the text with nothing in between;
        // for example "CTpuBizDcr.TpuStartupSequence()-[42]Open TPU failed". A text that starts
        // with a space therefore needs that space right after the bracket.
        return std::regex_search(Log(), std::regex(Escaped(cls + "." + function + "()-[") + "[0-9]+\\]" + Escaped(text)));
    }
    size_t Requests(uint16_t cmd) {
        size_t n = 0;
        // Counts only the simulator's requests with that command code; the loop clears the list
        // before each sequence call.
        for (const readerd::Request& r : sim.Requests()) n += r.cmd == cmd ? 1 : 0;
        return n;
    }
    void SetInfo(const char* acc, const char* bmac, const char* version) {
        TPUINFO_VUR info;
        // Zeroing the whole record first means an empty id leaves a zero field, which is how a
        // missing module is reported.
        memset(&info, 0, sizeof info);
        // Copies at most the field's size and adds no terminator; a field filled to its size keeps
        // no zero byte.
        memcpy(info.ACCPSAMID, acc, strnlen(acc, sizeof info.ACCPSAMID));
        memcpy(info.BMACPSAMID, bmac, strnlen(bmac, sizeof info.BMACPSAMID));
        // snprintf terminates the version and cuts it to fit the field.
        snprintf(info.SoftWareVer, sizeof info.SoftWareVer, "%s", version);
        unit.SetTpuInfo(info);
    }
};

// The simulator's command code that these cases count as the initialisation request.
const uint16_t kInitCommand = 0x0100;
// Copied into a writable nine-byte buffer for each call, because the sequence takes a char*.
const char* const kBizDate = "20170316";

enum Form { START_UP, RESYNC };

struct Case {
    const char* name;
    const char* biz;       // the implementation
    Form form;
    int type;              // reader type
    const char* unitClass; // what the configuration names for the readers
    // May be null, in which case the world is used as built.
    std::function<void(World&)> setUp;
    int result;
    // Runs after the result has been compared, with the world still alive.
    std::function<void(World&)> seen;
};

// The checks of an init record: place, antenna (the layer's environment parameter 89 replaced the
// sequence's 1), operator and business date.
void ExpectInitRecord(const INITSTRUCT_VUR& init, int place) {
    // The eight digits YYYYMMDD are packed two per byte into four bytes, so the digits "20" become
    // byte 0x20.
    EXPECT_EQ(Bytes(init.OperationDate, init.OperationDate + 4), (Bytes {0x20, 0x17, 0x03, 0x16}));
    // The operator "00000000" packed the same way gives four zero bytes.
    EXPECT_EQ(Bytes(init.OperaterID, init.OperaterID + 4), (Bytes {0, 0, 0, 0}));
    EXPECT_EQ(init.ReaderPlace, place);
    // It is 3, the world's environment parameter, not the 1 the loop passes.
    EXPECT_EQ(init.AntennaConfig, 3);
}

// Adds a reader software row (version 100) and one reader parameter, so both synchronisations reach
// the reader.
void AddVersionRows(World& w) {
    // A software row with dependversion '100' and one parameter of effective type 1. With them the
    // reader is sent GetParamInfoList, GetParamInfo and ParaDownLoad, which the sample database
    // alone never causes.
    w.Exec("insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename, innerversion, innersubversion, dependversion) values ('0016', '/data/app', 'TPU.APP', '', '', '100');"
           "insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename, innerversion, innersubversion, dependversion) values ('0401', '/data/param', 'PRM.0401', 'M1', 'V1', '');"
           "insert into PARAM_EFFECTIVE_TYPE values ('0401', 1);");
}

// What the layer sees when the sequence stops after the reset.
const std::vector<std::string> kOpenReset = {"OpenTpu", "ResetTpu"};

const std::vector<Case>& Cases() {
    // Built once on first use; each case still runs in a new World.
    static const std::vector<Case> cases = {
        {"project form opens the reader and leaves it uninitialised", "CTpuBizDcrProj", START_UP, 161,
         "CTpuUnitGzImpl", nullptr, 0,
         [](World& w) {
             // The simulator may count the gate unit's connection after the call has returned, so
             // the case waits for it before checking.
             ASSERT_TRUE(platform::testing::WaitUntil([&] { return w.sim.Accepted() == 1; }, platform::testing::kEventWaitMs));
             EXPECT_EQ(w.sim.Accepted(), 1u);
             // The project form stops after the reset and sends no initialisation request.
             EXPECT_EQ(w.Requests(kInitCommand), 0u);
             EXPECT_EQ(w.app.calls, kOpenReset);
             EXPECT_FALSE(w.Logged("CTpuBizDcrProj", "Open TPU failed"));
             // The project form prints the unit entry name it looked up for reader type 161, once.
             EXPECT_EQ(w.out, "CTpuUnit1\n");
         }},
        {"project form with the reader service down", "CTpuBizDcrProj", START_UP, 161, "CTpuUnitGzImpl",
         [](World& w) {
             // Down: nothing listens where the gate looks for it, a port the test holds closed.
             w.sim.Stop();
             // With the simulator stopped and the variable pointing at the closed port, the gate
             // unit's open finds nothing to connect to.
             setenv("AFC_READER_PORT", std::to_string(w.down.Port()).c_str(), 1);
         },
         0,
         [](World& w) {
             // The failed open is only logged; the case still expects 0 and both layer calls.
             EXPECT_TRUE(w.Logged("CTpuBizDcrProj", "Open TPU failed"));
             EXPECT_TRUE(w.Logged("CTpuBizDcrProj", "生成读写器错误设备故障数据"));
             EXPECT_EQ(w.app.calls, kOpenReset);
         }},
        {"unknown reader type", "CTpuBizDcr", START_UP, 163, "CTpuUnitRecording", nullptr, kFailed,
         [](World& w) {
             // The unknown type 163 is rejected before the factory is asked, so no unit reaches
             // the layer.
             EXPECT_EQ(g_iRecordingUnitsMade, 0);
             EXPECT_EQ(w.app.UnitGiven(), nullptr);
             EXPECT_TRUE(w.app.calls.empty());
         }},
        {"no port entry: the unit is handed over, never opened", "CTpuBizDcrProj", START_UP, 161,
         "CTpuUnitGzImpl",
         [](World& w) {
             // Only TpuUnit2 exists, but reader type 161 reads TpuUnit1, so the result is -1.
             w.root.WriteFile("/data/Afc/Config/ComXml.xml",
                              "<ComEnv><Comtitle title=\"ComXml\"/><TpuUnit2><compath>x</compath></TpuUnit2></ComEnv>");
         },
         -1,
         [](World& w) {
             // The unit is handed over before the port settings are read, so the layer holds it
             // even though it is never opened.
             EXPECT_NE(w.app.UnitGiven(), nullptr);
             EXPECT_TRUE(w.app.calls.empty());
             EXPECT_EQ(w.sim.Accepted(), 0u);
             // The error line carries the source file tag.
             EXPECT_NE(w.Log().find("TpuBiz.cpp]["), std::string::npos);
             EXPECT_NE(w.Log().find("]串口配置错误。!"), std::string::npos);
         }},
        {"malformed port configuration", "CTpuBizDcr", START_UP, 162, "CTpuUnitRecording",
         [](World& w) { w.root.WriteFile("/data/Afc/Config/ComXml.xml", "<ComEnv><TpuUnit2>\x01"); }, -1,
         [](World& w) {
             // Unreadable XML also gives -1 after the hand-over, and no call reaches the recording
             // unit.
             EXPECT_EQ(w.app.UnitGiven(), &w.unit);
             EXPECT_TRUE(w.unit.Calls().empty());
             EXPECT_NE(w.Log().find("]串口配置错误。!"), std::string::npos);
         }},
        {"gate unit reports its modules only in the list", "CTpuBizDcr", START_UP, 161, "CTpuUnitGzImpl",
         nullptr, 4610,
         [](World& w) {
             // The gate unit is initialised once but reports no module in the fields the sequence
             // checks, so the result is 4610.
             EXPECT_EQ(w.Requests(kInitCommand), 1u);
             EXPECT_TRUE(w.Logged("CTpuBizDcr", " Init  GetTpuInfo Sucess  But SAM Is None ;failed"));
             // No version is registered when the module check fails.
             EXPECT_EQ(w.PartRow("D1"), (std::vector<std::string> {"0", "0", "<null>"})) << "not registered";
         }},
        {"exit reader with a module and its software version", "CTpuBizDcr", START_UP, 162,
         "CTpuUnitRecording", [](World& w) { w.SetInfo("ACC", "", "105"); }, 0,
         [](World& w) {
             ASSERT_EQ(w.unit.opens.size(), 1u);
             // Reader type 162 selects TpuUnit2; its fields arrive parsed, with "Even" as 'E'.
             EXPECT_EQ(w.unit.opens[0].path, "/dev/ttyS2");
             EXPECT_EQ(w.unit.opens[0].speed, 57600);
             EXPECT_EQ(w.unit.opens[0].bits, 7);
             EXPECT_EQ(w.unit.opens[0].stop, 2);
             EXPECT_EQ(w.unit.opens[0].parity, 'E');
             EXPECT_EQ(w.app.calls, (std::vector<std::string> {"OpenTpu", "ResetTpu", "TpuInit", "GetTpuInfo"}));
             // The unit's list is longer than the layer's because the extra GetStatus and
             // GetTpuInfo reach the unit without passing through the five overridden layer
             // operations.
             EXPECT_EQ(w.unit.Calls(), (std::vector<std::string> {"OpenTpu", "ResetTpu", "InitTpu", "GetStatus",
                                                                   "GetTpuInfo", "GetTpuInfo"}))
                 << "the sample database holds no versions: neither synchronisation reaches the reader";
             ASSERT_EQ(w.unit.inits.size(), 1u);
             ExpectInitRecord(w.unit.inits[0], 2);
             // Both synchronisation failures are only logged; the result stays 0.
             EXPECT_TRUE(w.Logged("CTpuBizDcr", "Syn Tpu Software failed"));
             EXPECT_TRUE(w.Logged("CTpuBizDcr", "Syn Tpu Param failed"));
             // The exit reader registers under D2 with version 105, sub-version 0 and an
             // eight-character date; the entry reader's D1 stays untouched.
             EXPECT_EQ(w.PartRow("D2"), (std::vector<std::string> {"105", "0", "8"}));
             EXPECT_EQ(w.PartRow("D1"), (std::vector<std::string> {"0", "0", "<null>"}));
             EXPECT_TRUE(w.Logged("CTpuBizDcr", "<<TPU SoftWare Version  SofterwareVer = 105>>"));
             const std::string log = w.Log();
             const char* frame[] = {"Get TPU Param Version -- begin", "Get TPU Param Version -- end",
                                    "Get TPU Software Version -- begin", "SofterwareVer = 105",
                                    "Get TPU Software Version -- end"};
             // Each search starts at the previous match, so the five lines must appear in this
             // order: the parameter frame first, then the software frame with the version inside
             // it.
             size_t at = 0;
             for (const char* f : frame) {
                 const size_t next = log.find(f, at);
                 ASSERT_NE(next, std::string::npos) << f;
                 at = next;
             }
         }},
        {"entry reader with a card-issuer module only, synchronised", "CTpuBizDcr", START_UP, 161,
         "CTpuUnitRecording",
         [](World& w) {
             // An id only in BMACPSAMID still counts as a module, so the start-up succeeds.
             w.SetInfo("", "BMAC", "105");
             AddVersionRows(w);
         },
         0,
         [](World& w) {
             EXPECT_EQ(w.unit.Calls(),
                       (std::vector<std::string> {"OpenTpu", "ResetTpu", "InitTpu", "GetStatus", "GetTpuInfo",
                                                  "GetTpuInfo", "GetTpuInfo", "GetParamInfoList", "GetParamInfo",
                                                  "ParaDownLoad"}));
             ASSERT_EQ(w.unit.inits.size(), 1u);
             ExpectInitRecord(w.unit.inits[0], 1);
             EXPECT_FALSE(w.Logged("CTpuBizDcr", "Syn Tpu Software failed"));
             EXPECT_EQ(w.PartRow("D1"), (std::vector<std::string> {"105", "0", "8"}));
         }},
        {"failed open goes on", "CTpuBizDcr", START_UP, 161, "CTpuUnitRecording",
         [](World& w) {
             // A failed open is only logged; the sequence goes on to reset and initialise, and the
             // ACC id lets it succeed.
             w.SetInfo("ACC", "", "1");
             w.unit.SetResult("OpenTpu", 9);
         },
         0, [](World& w) { EXPECT_TRUE(w.Logged("CTpuBizDcr", "Open TPU failed")); }},
        {"failed reset", "CTpuBizDcr", START_UP, 161, "CTpuUnitRecording",
         [](World& w) { w.unit.SetResult("ResetTpu", 5); }, kFailed,
         [](World& w) {
             EXPECT_TRUE(w.Logged("CTpuBizDcr", "Reset TPU failed"));
             // A failed reset ends the sequence before TpuInit.
             EXPECT_EQ(w.app.calls, kOpenReset);
         }},
        {"failed initialisation", "CTpuBizDcr", START_UP, 161, "CTpuUnitRecording",
         [](World& w) { w.unit.SetResult("InitTpu", 5); }, kFailed,
         [](World& w) { EXPECT_TRUE(w.Logged("CTpuBizDcr", "Init TPU failed")); }},
        {"failed information", "CTpuBizDcr", START_UP, 161, "CTpuUnitRecording",
         [](World& w) { w.app.results["GetTpuInfo"] = 5; }, kFailed,
         [](World& w) {
             EXPECT_TRUE(w.Logged("CTpuBizDcr", " Init  GetTpuInfo failed"));
             // A failed information read leaves D1 unregistered.
             EXPECT_EQ(w.PartRow("D1"), (std::vector<std::string> {"0", "0", "<null>"}));
         }},
        {"no unit class configured: no unit, never the null unit", "CTpuBizDcr", START_UP, 161, "", nullptr,
         kFailed,
         [](World& w) {
             // Without a class there is no unit at all, so the layer's open and reset both fail,
             // and the reset failure decides the result.
             EXPECT_EQ(w.app.UnitGiven(), nullptr);
             EXPECT_TRUE(w.Logged("CTpuBizDcr", "Reset TPU failed"));
             EXPECT_TRUE(w.Logged("CTpuBizDcr", "Open TPU failed"));
         }},
        {"unknown unit class", "CTpuBizDcrProj", START_UP, 162, "CTpuUnitNope", nullptr, kFailed,
         [](World& w) {
             EXPECT_EQ(w.app.UnitGiven(), nullptr);
             // The factory's log names the unknown class.
             EXPECT_NE(w.Log().find("class [CTpuUnitNope]"), std::string::npos);
             EXPECT_TRUE(w.Logged("CTpuBizDcrProj", "Reset TPU failed"));
         }},
        {"resynchronisation with the gate unit", "CTpuBizDcrProj", RESYNC, 161, "CTpuUnitGzImpl",
         [](World& w) {
             // A project start-up run first leaves a gate unit in the layer. That unit outlives
             // proj, and ~World deletes it.
             CTpuBizDcrProj proj(&w.log, &w.db);
             char date[] = "20170316";
             ASSERT_EQ(proj.TpuStartupSequence(&w.log, READER_TYPE_1, &w.app, &w.cfg, 1, 1, date), 0);
         },
         0,
         [](World& w) {
             // Resynchronisation starts at the reset; the gate unit's status needs no
             // initialisation, so no TpuInit follows.
             EXPECT_EQ(w.app.calls, (std::vector<std::string> {"ResetTpu", "GetTpuStatus", "GetTpuInfo"}));
             EXPECT_EQ(w.Requests(kInitCommand), 0u);
             const std::string log = w.Log();
             const size_t soft = log.find("SynTpuSoftwareByCompareVersion rc=");
             const size_t param = log.find("SynTpuParamByCompareVersion rc=");
             const size_t framed = log.find("Get TPU Param Version -- begin");
             ASSERT_NE(soft, std::string::npos);
             ASSERT_NE(param, std::string::npos);
             ASSERT_NE(framed, std::string::npos);
             // The software synchronisation line comes before the parameter line, and both come
             // before the version frame.
             EXPECT_LT(soft, param);
             EXPECT_LT(param, framed);
             EXPECT_TRUE(w.Logged("CTpuBizDcrProj", "<<TPU SoftWare Version  SoftWareVer = >>"));
             // The row is registered even with an empty version, because the uninitialised reader
             // reports none.
             EXPECT_EQ(w.PartRow("D1"), (std::vector<std::string> {"", "0", "8"}))
                 << "registered: the uninitialised reader reports no version";
         }},
        {"resynchronisation of a reader that asks for initialisation", "CTpuBizDcrProj", RESYNC, 162,
         "CTpuUnitRecording",
         [](World& w) {
             // The unit is handed over directly, with status 254 so that the resynchronisation
             // initialises it.
             w.app.SetTpuUnitInstance(&w.unit);
             w.unit.SetStatus(254);
             w.SetInfo("", "", "105");
             AddVersionRows(w);
         },
         0,
         [](World& w) {
             // The synchronisations run before the status read; InitTpu follows it, and the
             // registration reads the information afterwards.
             EXPECT_EQ(w.unit.Calls(),
                       (std::vector<std::string> {"ResetTpu", "GetTpuInfo", "GetParamInfoList", "GetParamInfo",
                                                  "ParaDownLoad", "GetStatus", "InitTpu", "GetStatus", "GetTpuInfo",
                                                  "GetTpuInfo"}));
             ASSERT_EQ(w.unit.inits.size(), 1u);
             ExpectInitRecord(w.unit.inits[0], 2);
             EXPECT_EQ(w.PartRow("D2"), (std::vector<std::string> {"105", "0", "8"}));
         }},
        {"resynchronisation of a ready reader", "CTpuBizDcrProj", RESYNC, 161, "CTpuUnitRecording",
         [](World& w) { w.app.SetTpuUnitInstance(&w.unit); }, 0,
         [](World& w) {
             EXPECT_EQ(w.app.calls, (std::vector<std::string> {"ResetTpu", "GetTpuStatus", "GetTpuInfo"}));
             // A ready reader is not initialised again.
             EXPECT_TRUE(w.unit.inits.empty());
         }},
        {"resynchronisation with a failing status read", "CTpuBizDcrProj", RESYNC, 161, "CTpuUnitRecording",
         [](World& w) {
             w.app.SetTpuUnitInstance(&w.unit);
             // A failing status read ends the resynchronisation with kFailed and leaves D1
             // unregistered.
             w.unit.SetResult("GetStatus", 7);
         },
         kFailed,
         [](World& w) {
             EXPECT_TRUE(w.Logged("CTpuBizDcrProj", "Init TPU GetTpuStatus Failed"));
             EXPECT_EQ(w.PartRow("D1"), (std::vector<std::string> {"0", "0", "<null>"}));
         }},
        {"resynchronisation with a failing reset", "CTpuBizDcrProj", RESYNC, 161, "CTpuUnitRecording",
         [](World& w) {
             w.app.SetTpuUnitInstance(&w.unit);
             w.unit.SetResult("ResetTpu", 7);
         },
         kFailed,
         [](World& w) {
             EXPECT_TRUE(w.Logged("CTpuBizDcrProj", "Reset TPU failed"));
             // A failed reset ends the resynchronisation before any other layer call.
             EXPECT_EQ(w.app.calls, std::vector<std::string> {"ResetTpu"});
         }},
        {"resynchronisation of the full form does nothing", "CTpuBizDcr", RESYNC, 161, "CTpuUnitRecording",
         [](World& w) { w.app.SetTpuUnitInstance(&w.unit); }, 0,
         [](World& w) {
             // CTpuBizDcr's resynchronisation form writes only the base-class line.
             EXPECT_TRUE(w.Logged("CTpuBizDcr", "[（基类，空函数，正常流程中不会调用到此函数）]"));
             EXPECT_TRUE(w.app.calls.empty());
         }},
        {"base start-up does nothing", "CTpuBiz", START_UP, 161, "CTpuUnitRecording", nullptr, 0,
         [](World& w) {
             EXPECT_TRUE(w.Logged("CTpuBiz", "[（基类，空函数，正常流程中不会调用到此函数）]"));
             // The base start-up never asks the factory for a unit.
             EXPECT_EQ(g_iRecordingUnitsMade, 0);
             EXPECT_TRUE(w.app.calls.empty());
         }},
        {"base resynchronisation does nothing", "CTpuBiz", RESYNC, 161, "CTpuUnitRecording",
         [](World& w) { w.app.SetTpuUnitInstance(&w.unit); }, 0,
         [](World& w) {
             EXPECT_TRUE(w.Logged("CTpuBiz", "[（基类，空函数，正常流程中不会调用到此函数）]"));
             EXPECT_TRUE(w.app.calls.empty());
         }},
    };
    return cases;
}

}  // namespace

TEST(TpuStartupSequence, AcceptanceTable) {
    // The recording unit must be registered before any case names its class.
    ASSERT_TRUE(g_bRecordingRegistered);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case: new database, log file, simulator and units.
        World w;
        w.NameUnit(c.unitClass);
        if (c.setUp) c.setUp(w);
        // A fatal failure in setUp ends the whole test, so the remaining cases are skipped rather
        // than run on a half-built world.
        if (::testing::Test::HasFatalFailure()) return;
        // Clears what setUp caused, such as the project start-up of the gate resynchronisation
        // case, so that seen only judges the call made here.
        w.app.calls.clear();
        w.unit.ClearCalls();
        w.sim.ClearRequests();
        std::unique_ptr<CTpuBiz> biz = w.Make(c.biz);
        ASSERT_NE(biz, nullptr);
        const READER_TYPE type = static_cast<READER_TYPE>(c.type);
        // Place 2 only for the exit reader; the unknown type 163 gets 1.
        const unsigned char place = c.type == READER_TYPE_2 ? 2 : 1;
        // Nine bytes: the eight digits and a terminator.
        char date[9];
        snprintf(date, sizeof date, "%s", kBizDate);
        ::testing::internal::CaptureStdout();
        const int result = c.form == START_UP
                               ? biz->TpuStartupSequence(&w.log, type, &w.app, &w.cfg, place, 1, date)
                               : biz->TpuStartupSequence(type, &w.app, place, 1, date);
        w.out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        c.seen(w);
    }
}

TEST(TpuStartupSequence, ConstructorsWriteTheirBanner) {
    World w;
    CTpuBizDcrProj proj(&w.log, &w.db);
    EXPECT_TRUE(w.Logged("CTpuBizDcr", "* Version(Compile Date) = [", "CTpuBizDcr"));
    EXPECT_TRUE(w.Logged("CTpuBizDcrProj", "* Version(Compile Date) = [", "CTpuBizDcrProj"));
    EXPECT_TRUE(w.Logged("CTpuBizDcrProj", "****", "CTpuBizDcrProj"));
}

TEST(CreateInstanceTpuBiz, ByClassName) {
    const struct {
        const char* configured;  // nullptr: no entry
        int result;
        const std::type_info* made;  // the class made, nullptr for none
        const char* logged;
    } cases[] = {
        {"CTpuBizDcrProj", 0, &typeid(CTpuBizDcrProj), nullptr},
        {"CTpuBizDcr", 0, &typeid(CTpuBizDcr), nullptr},
        {"CTpuBiz", 0, &typeid(CTpuBiz), nullptr},
        {nullptr, kFailed, nullptr, "CTpuBiz.CreateInstanceTpuBiz()-["},
        {"CTpuBizNope", kFailed, nullptr, "class [CTpuBizNope]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured ? c.configured : "(none)");
        World w;
        if (c.configured) w.cfg.m_InterfaceMap["CTpuBiz"] = c.configured;
        // Reset before each call so that a pointer left from an earlier case is never read.
        pstTpuBiz = nullptr;
        EXPECT_EQ(CreateInstanceTpuBiz(&w.log, &w.db, &w.cfg), c.result);
        // Ownership is taken at once, so the object is deleted even when a later ASSERT returns.
        std::unique_ptr<CTpuBiz> made(pstTpuBiz);
        pstTpuBiz = nullptr;
        if (c.made == nullptr) {
            EXPECT_EQ(made.get(), nullptr);
        } else {
            ASSERT_NE(made.get(), nullptr);
            const CTpuBiz& object = *made;
            // typeid of a reference to this polymorphic class yields the class actually made.
            EXPECT_TRUE(typeid(object) == *c.made) << typeid(object).name();
            // The constructor keeps both pointers as given.
            EXPECT_EQ(made->pst_m_Log, &w.log);
            EXPECT_EQ(made->pst_m_Db, &w.db);
        }
        if (c.logged) {
            EXPECT_NE(w.Log().find(c.logged), std::string::npos) << w.Log();
        }
    }
    // With no configuration there is no name to read, so creation fails.
    EXPECT_EQ(CreateInstanceTpuBiz(nullptr, nullptr, nullptr), kFailed) << "nothing to read the name from";
}

// ---- security-module checks and their table -------------------------------------------------------

TEST(TpuBizSamInfo, StoredIdsAreReadWrittenAndCut) {
    World w;
    std::unique_ptr<CTpuBiz> dcr = w.Make("CTpuBizDcr");
    // Four bytes larger than SAM_ID_TEXT_SIZE and filled with 0x5A, so any write past the 21 bytes
    // shows up.
    char id[SAM_ID_TEXT_SIZE + 4];
    memset(id, 0x5A, sizeof id);
    // With the table empty the read gives TPU_BIZ_NO_SAM_ROW and writes nothing.
    EXPECT_EQ(dcr->GetSamIdFromDb(2, 0, id), static_cast<int>(0x80020560u)) << "empty table";
    EXPECT_EQ(static_cast<unsigned char>(id[0]), 0x5A) << "buffer untouched";

    // Quotes, a semicolon and a comment marker are stored and read back unchanged as a single row.
    char quoted[] = "0A'1B;--\"x";
    EXPECT_EQ(dcr->UpdateNewSamIdToDb(2, 0, quoted, 1), 0);
    Table rows = w.Rows("select READER_TYPE, SAM_TYPE, SAMID, length(UPDATE_DATE), length(UPDATE_TIME) from SamInfo;");
    // The update date is eight characters long and the time six.
    EXPECT_EQ(rows, (Table {{"2", "0", quoted, "8", "6"}}));
    EXPECT_EQ(dcr->GetSamIdFromDb(2, 0, id), 0);
    EXPECT_STREQ(id, quoted);

    char fresh[] = "NEW";
    // dbOperType 2 updates the existing row rather than adding one.
    EXPECT_EQ(dcr->UpdateNewSamIdToDb(2, 0, fresh, 2), 0);
    rows = w.Rows("select READER_TYPE, SAM_TYPE, SAMID from SamInfo;");
    EXPECT_EQ(rows, (Table {{"2", "0", "NEW"}})) << "the row was updated, none added";
    EXPECT_EQ(dcr->GetSamIdFromDb(2, 1, id), static_cast<int>(0x80020560u)) << "another module type";

    // A 36-character id is stored; reading it back gives the first 20 characters and a terminator,
    // and every byte from index 21 on keeps 0x5A.
    char longId[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    EXPECT_EQ(dcr->UpdateNewSamIdToDb(3, 0, longId, 1), 0);
    memset(id, 0x5A, sizeof id);
    EXPECT_EQ(dcr->GetSamIdFromDb(3, 0, id), 0);
    EXPECT_EQ(std::string(id), std::string(longId, SAM_ID_TEXT_SIZE - 1));
    for (size_t i = SAM_ID_TEXT_SIZE; i < sizeof id; ++i) EXPECT_EQ(static_cast<unsigned char>(id[i]), 0x5A) << i;

    // A null id text or buffer gives kFailed.
    EXPECT_EQ(dcr->UpdateNewSamIdToDb(2, 0, nullptr, 1), kFailed);
    EXPECT_EQ(dcr->GetSamIdFromDb(2, 0, nullptr), kFailed);

    // Without the table both the read and the write fail, and the write logs the error message.
    w.Exec("drop table SamInfo;");
    EXPECT_EQ(dcr->GetSamIdFromDb(2, 0, id), kFailed);
    EXPECT_EQ(dcr->UpdateNewSamIdToDb(2, 0, fresh, 1), kFailed);
    EXPECT_TRUE(w.Logged("CTpuBizDcr", " BusiDt_Pub Failed, szErrorMsg = [", "UpdateNewSamIdToDb"));

    std::unique_ptr<CTpuBiz> base = w.Make("CTpuBiz");
    // The base answers 0 to both calls without using the table.
    EXPECT_EQ(base->GetSamIdFromDb(2, 0, id), 0);
    EXPECT_EQ(base->UpdateNewSamIdToDb(2, 0, fresh, 1), 0);
}

TEST(TpuBizSamInfo, ChecksCompareTheReadersModulesWithTheStoredOnes) {
    const char* const kSame = " SAM 卡信息相同，无需生成 SAM 卡更换数据";
    const char* const kDifferent = " SAM 卡信息不相同，需要生成 SAM 卡更换数据";
    const struct {
        const char* name;
        const char* biz;
        bool desktop;
        const char* storedAcc;  // nullptr: no row
        const char* storedCst;
        const char* line;
    } cases[] = {
        {"counter reader, same", "CTpuBizDcr", false, "ACC0000001", nullptr, kSame},
        {"counter reader, changed", "CTpuBizDcr", false, "ACC0000009", nullptr, kDifferent},
        {"counter reader, nothing stored", "CTpuBizDcr", false, nullptr, nullptr, kDifferent},
        {"desktop reader, both same", "CTpuBizDcr", true, "ACC0000001", "CST0000001", kSame},
        {"desktop reader, issuer module changed", "CTpuBizDcr", true, "ACC0000001", "CST0000002", kDifferent},
        {"project counter reader reads nothing stored", "CTpuBizDcrProj", false, "ACC0000001", nullptr, kDifferent},
        {"project desktop reader reads nothing stored", "CTpuBizDcrProj", true, "ACC0000001", "CST0000001",
         kDifferent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // The reader reports ACC0000001 as its ACC module and CST0000001 as its second module; the
        // desktop check compares the second one with the row of module type 1.
        w.SetInfo("ACC0000001", "CST0000001", "1");
        w.app.SetTpuUnitInstance(&w.unit);
        std::unique_ptr<CTpuBiz> biz = w.Make(c.biz);
        char acc[16], cst[16];
        if (c.storedAcc) {
            snprintf(acc, sizeof acc, "%s", c.storedAcc);
            // Stored for reader type 2 with module type 0, the row these checks read for the ACC
            // module.
            ASSERT_EQ(biz->UpdateNewSamIdToDb(2, 0, acc, 1), 0);
        }
        if (c.storedCst) {
            snprintf(cst, sizeof cst, "%s", c.storedCst);
            ASSERT_EQ(biz->UpdateNewSamIdToDb(2, 1, cst, 1), 0);
        }
        const std::string function = c.desktop ? "CheckBomDesktopReaderSamInfo" : "CheckBomTaiuReaderSamInfo";
        EXPECT_EQ(c.desktop ? biz->CheckBomDesktopReaderSamInfo(&w.app) : biz->CheckBomTaiuReaderSamInfo(&w.app), 0);
        EXPECT_TRUE(w.Logged(c.biz, c.line, function)) << w.Log();
        EXPECT_TRUE(w.Logged(c.biz, " stTPUINFO.ACCPSAMID = [41434330303030303031]", function));
        // Only the desktop check writes a change record when an id differs; the counter reader
        // check logs the difference and writes none.
        EXPECT_EQ(w.Logged(c.biz, " 生成 SAM 卡更换数据, iRet = [0]", function), c.desktop && c.line == kDifferent);

        // A failed information read ends either check with kFailed.
        w.unit.SetResult("GetTpuInfo", 3);
        EXPECT_EQ(c.desktop ? biz->CheckBomDesktopReaderSamInfo(&w.app) : biz->CheckBomTaiuReaderSamInfo(&w.app),
                  kFailed);
        EXPECT_TRUE(w.Logged(c.biz, " GetTpuInfo failed", function));
    }

    // A table that cannot be read fails the checks that read it, not those of the project form.
    World w;
    w.SetInfo("ACC0000001", "CST0000001", "1");
    w.app.SetTpuUnitInstance(&w.unit);
    // Dropping the table makes every read of stored ids fail.
    w.Exec("drop table SamInfo;");
    std::unique_ptr<CTpuBiz> dcr = w.Make("CTpuBizDcr");
    std::unique_ptr<CTpuBiz> proj = w.Make("CTpuBizDcrProj");
    EXPECT_EQ(dcr->CheckBomTaiuReaderSamInfo(&w.app), kFailed);
    EXPECT_TRUE(w.Logged("CTpuBizDcr", " szAccPsamIdFromDb failed", "CheckBomTaiuReaderSamInfo"));
    EXPECT_EQ(dcr->CheckBomDesktopReaderSamInfo(&w.app), kFailed);
    // The project form reads no stored ids, so a missing table does not affect it; that is also
    // why its cases always report a difference.
    EXPECT_EQ(proj->CheckBomTaiuReaderSamInfo(&w.app), 0);
    EXPECT_EQ(proj->CheckBomDesktopReaderSamInfo(&w.app), 0);

    // The gate's own checks and every check of the base do nothing.
    std::unique_ptr<CTpuBiz> base = w.Make("CTpuBiz");
    // All three implementations answer 0 to the checks of gate and vending readers.
    for (CTpuBiz* biz : {dcr.get(), proj.get(), base.get()}) {
        EXPECT_EQ(biz->CheckTvmAddValueReaderSamInfo(&w.app), 0);
        EXPECT_EQ(biz->CheckAgEntryReaderSamInfo(&w.app), 0);
        EXPECT_EQ(biz->CheckAgExitReaderSamInfo(&w.app), 0);
    }
    w.unit.ClearCalls();
    EXPECT_EQ(base->CheckBomTaiuReaderSamInfo(&w.app), 0);
    EXPECT_EQ(base->CheckBomDesktopReaderSamInfo(&w.app), 0);
    // The base checks never reach the unit.
    EXPECT_TRUE(w.unit.Calls().empty());
}
