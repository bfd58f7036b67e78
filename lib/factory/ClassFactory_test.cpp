/*
 * Exercises CClassFactory through the shape factory of FactoryTestInterface.h, whose creators take
 * (CLogOper*, int), and through a local counter factory whose creators take nothing. The
 * QV_REGISTER_CLASS lines register before any test runs. The tests share each factory's single
 * instance, so names a test adds are unregistered at its end, and an interface name set in one
 * test stays for the tests after it.
 */
#include "ClassFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FactoryTestInterface.h"
#include "Platform.h"
#include "PlatformTesting.h"

namespace {

// The constructor must take the factory's creator arguments in order, since NewCreator builds it
// as new CSquare(log, size).
class CSquare : public CFactoryTestShape {
public:
    CSquare(CLogOper*, int iSize) : m_iSize(iSize) {}
    std::string Describe() const override { return "square " + std::to_string(m_iSize); }

private:
    int m_iSize;
};

// A hand-written creator registered at run time, which returns a class local to this function, so
// the factory never needs to see that class.
CFactoryTestShape* MakeCircle(CLogOper*, int iSize) {
    struct CCircle : CFactoryTestShape {
        explicit CCircle(int i) : m_iSize(i) {}
        std::string Describe() const override { return "circle " + std::to_string(m_iSize); }
        int m_iSize;
    };
    return new CCircle(iSize);
}

// Returns null so the factory can tell a creator that made nothing apart from an unknown name.
CFactoryTestShape* MakeNothing(CLogOper*, int) { return nullptr; }

// An interface with another creator argument list: a factory of its own.
class CFactoryTestCounter {
public:
    virtual ~CFactoryTestCounter() = default;
    virtual int Value() const = 0;
};
using CCounterFactory = CClassFactory<CFactoryTestCounter>;

// Default-constructible because CCounterFactory has an empty creator argument list.
class CZeroCounter : public CFactoryTestCounter {
public:
    int Value() const override { return 0; }
};

}  // namespace

QV_REGISTER_CLASS(CFactoryTestShapeFactory, CSquare, "CSquare");
// Accepted because each factory type has its own instance and table, so names do not clash across
// interfaces.
QV_REGISTER_CLASS(CCounterFactory, CZeroCounter, "CSquare");  // same name, other interface

TEST(ClassFactory, CreatesFromAStaticLibraryThatNothingReferences) {
    // FactoryTestPlugin.cpp sits in a static library this program never names; its registration
    // reaches the factory only because the library is linked whole.
    ASSERT_TRUE(CFactoryTestShapeFactory::Instance().IsRegistered(FACTORY_TEST_PLUGIN_NAME));
    CLogOper log;
    // Three arguments pick the overload without an error logger: &log and 7 go to the creator.
    std::unique_ptr<CFactoryTestShape> shape(CFactoryTestShapeFactory::Instance().CreateObject(FACTORY_TEST_PLUGIN_NAME, &log, 7));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Describe(), "plugin size 7 with log");
}

TEST(ClassFactory, CreatesByNameWithTheCreatorArguments) {
    auto& factory = CFactoryTestShapeFactory::Instance();
    // Here nullptr is the creator's CLogOper*, not an error logger, because the argument count
    // selects the overload.
    std::unique_ptr<CFactoryTestShape> square(factory.CreateObject("CSquare", nullptr, 3));
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->Describe(), "square 3");

    // The same name in a factory of another interface makes that interface's class.
    std::unique_ptr<CFactoryTestCounter> counter(CCounterFactory::Instance().CreateObject("CSquare"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Value(), 0);
}

TEST(ClassFactory, ASecondRegistrationUnderANameIsRefusedAndTheFirstStays) {
    auto& factory = CFactoryTestShapeFactory::Instance();
    ASSERT_TRUE(factory.Register("CCircleOnce", &MakeCircle));
    // Refused because the name is taken, and the creation below still gives a circle.
    EXPECT_FALSE(factory.Register("CCircleOnce", &MakeNothing));
    EXPECT_FALSE(factory.Register("", &MakeCircle));
    EXPECT_FALSE(factory.Register("CNullCreator", nullptr));
    std::unique_ptr<CFactoryTestShape> circle(factory.CreateObject("CCircleOnce", nullptr, 5));
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->Describe(), "circle 5");

    // The registration object of the macro says when it was refused.
    ::testing::internal::CaptureStderr();
    // The registration reports with a null logger, so the line goes to standard error as "class
    // factory: class [CSquare]: already registered; the first creator stays".
    CClassRegistration<CFactoryTestShapeFactory> again("CSquare", &MakeCircle);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(again.Registered());
    EXPECT_NE(err.find("[CSquare]"), std::string::npos) << err;
    std::unique_ptr<CFactoryTestShape> square(factory.CreateObject("CSquare", nullptr, 1));
    EXPECT_EQ(square->Describe(), "square 1");
    EXPECT_TRUE(factory.Unregister("CCircleOnce"));
}

TEST(ClassFactory, UnknownNameGivesNoObjectAndAnErrorLineOnStandardError) {
    auto& factory = CFactoryTestShapeFactory::Instance();
    factory.SetInterfaceName("CFactoryTestShape");
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"CNoSuchClass", "no class is registered"},
        {"", "no class is registered"},
        {"csquare", "no class is registered"},  // names are exact
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // With a null logger, the error line goes to standard error.
        CFactoryTestShape* shape = factory.CreateObject(c.name, nullptr, 1);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(shape, nullptr) << c.name;
        EXPECT_NE(err.find(std::string("CFactoryTestShape: class [") + c.name + "]"), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }

    // A creator that makes nothing is told apart from an unknown name.
    ASSERT_TRUE(factory.Register("CMakesNothing", &MakeNothing));
    ::testing::internal::CaptureStderr();
    // The name is registered, so the IsRegistered check in Create picks the "made no object"
    // reason.
    EXPECT_EQ(factory.CreateObject("CMakesNothing", nullptr, 1), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("made no object"), std::string::npos);
    factory.Unregister("CMakesNothing");
}

TEST(ClassFactory, UnknownNameIsLoggedToTheGivenLogger) {
    platform::testing::TempRoot root;
    CLogOper log;
    // The logger is configured first, and the test expects the error line in its file, not on
    // standard error.
    ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "factory_test",
                                     root.Afc("Log/factory_test.log").c_str(), 1 << 20, 1, "DEBUG"));
    ::testing::internal::CaptureStderr();
    // Four arguments pick the logger overload: the first &log takes the error line, and the second
    // is the creator's argument.
    EXPECT_EQ(CFactoryTestShapeFactory::Instance().CreateObject(&log, "CMissingImpl", &log, 1), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("CMissingImpl"), std::string::npos) << "written to the logger, not to standard error";

    const std::string text = platform::testing::ReadWholeFile(root.Afc("Log/factory_test.log"));
    EXPECT_NE(text.find("ERROR"), std::string::npos) << text;
    EXPECT_NE(text.find("class [CMissingImpl]: no class is registered"), std::string::npos) << text;
}
