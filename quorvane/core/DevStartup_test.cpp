// The start-up objects that create the parameter analysis and the data save processor by the class
// name the process configuration gives: a configured class, none, and one nobody registered.
#include "DevStartup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "LogOper.h"
#include "ParamAnalysisVev.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "SleDataSaveProcessor.h"
#include "SleProcessCfg.h"

namespace {

// One pluggable interface: its configuration key, the class registered for it, the create operation
// (with the start-up object's initialisation), the global it fills and its release.
struct Interface {
    // The key written into the configuration's interface map for this interface.
    const char* key;
    // The class name the factory knows for this interface; the REGISTERED scenario configures it.
    const char* registered;
    std::function<int(CLogOper*, PubSleDb*, SleProcessCfg*)> create;
    // Reads the global that the create operation fills, as an untyped pointer, so one check serves
    // both interfaces.
    std::function<void*()> global;
    std::function<void()> release;
};

// One table row per start-up object, so the same three scenarios run against both. Each create
// lambda also checks that the Init call returned 0 and stored each of the three pointers.
const Interface kInterfaces[] = {
    {"CParamAnalysis", "CParamAnalysisVev",
     [](CLogOper* log, PubSleDb* db, SleProcessCfg* cfg) {
         EXPECT_EQ(InitDevAtStartup(log, db, cfg), 0);
         EXPECT_EQ(cDevStartup.pst_m_Log, log);
         EXPECT_EQ(cDevStartup.pst_m_Db, db);
         EXPECT_EQ(cDevStartup.pst_m_SleProcessCfg, cfg);
         return cDevStartup.CreateInstanceParamAnalysis();
     },
     [] { return static_cast<void*>(pstParamAnalysis); },
     [] {
         // typeid on the dereferenced pointer gives the dynamic type, which proves the factory
         // built the registered class. Deleting and nulling afterwards means the next scenario
         // starts from a null global, so its non-null check is meaningful.
         if (pstParamAnalysis) {
             EXPECT_TRUE(typeid(*pstParamAnalysis) == typeid(CParamAnalysisVev));
         }
         delete pstParamAnalysis;
         pstParamAnalysis = nullptr;
     }},
    {"CSleDataSaveProcessor", "CSleDataSaveProcessorVev",
     [](CLogOper* log, PubSleDb* db, SleProcessCfg* cfg) {
         EXPECT_EQ(cSleCoreBiz.InitSleCoreBiz(log, db, cfg), 0);
         EXPECT_EQ(cSleCoreBiz.pst_m_Log, log);
         EXPECT_EQ(cSleCoreBiz.pst_m_Db, db);
         EXPECT_EQ(cSleCoreBiz.pst_m_SleProcessCfg, cfg);
         return cSleCoreBiz.CreateInstanceSleDataSaveProcessor();
     },
     [] { return static_cast<void*>(pstSleDataSaveProcessor); },
     [] {
         if (pstSleDataSaveProcessor) {
             EXPECT_TRUE(typeid(*pstSleDataSaveProcessor) == typeid(CSleDataSaveProcessorVev));
         }
         delete pstSleDataSaveProcessor;
         pstSleDataSaveProcessor = nullptr;
     }},
};

}  // namespace

TEST(DevStartup, CreatesTheConfiguredImplementation) {
    // REGISTERED maps the key to the known class, NONE leaves the key out, and UNKNOWN maps it to
    // a name with "Nope" appended that no factory has.
    enum Configured { REGISTERED, NONE, UNKNOWN };
    for (const Interface& i : kInterfaces) {
        for (Configured configured : {REGISTERED, NONE, UNKNOWN}) {
            SCOPED_TRACE(std::string(i.key) + " " + std::to_string(configured));
            // A fresh temporary root and logger in each iteration keep the log file read below
            // limited to this scenario's output.
            platform::testing::TempRoot root;
            CLogOper log;
            const std::string logFile = root.Afc("Log/devstartup.log");
            ::testing::internal::CaptureStdout();
            // The logger name combines key and scenario, and stdout is captured around the call so
            // whatever it prints stays out of the test output.
            ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(),
                                             ("devstartup_" + std::string(i.key) + std::to_string(configured)).c_str(),
                                             logFile.c_str(), 1048576, 1, "DEBUG"));
            ::testing::internal::GetCapturedStdout();
            PubSleDb db;
            SleProcessCfg cfg;
            const std::string unknown = std::string(i.key) + "Nope";
            if (configured == REGISTERED) cfg.m_InterfaceMap[i.key] = i.registered;
            if (configured == UNKNOWN) cfg.m_InterfaceMap[i.key] = unknown;

            EXPECT_EQ(i.create(&log, &db, &cfg), 0);
            // Only a registered class yields an object; an unknown class and no configuration both
            // leave the global null.
            EXPECT_EQ(i.global() != nullptr, configured == REGISTERED);
            const std::string logged = platform::testing::ReadWholeFile(logFile);
            // The unknown name must show up in the log in the form "class [name]", and only in the
            // UNKNOWN scenario.
            EXPECT_EQ(logged.find("class [" + unknown + "]") != std::string::npos, configured == UNKNOWN) << logged;
            if (configured == NONE) {
                EXPECT_EQ(logged, "") << "nothing is logged without a configured class";
            }
            i.release();
        }
    }
}
