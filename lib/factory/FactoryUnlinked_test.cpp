// Control for ClassFactory_test: the same static library linked the ordinary way loses the
// registration, since nothing refers to its object file. This is what quorvane_link_whole prevents.
#include <gtest/gtest.h>

#include "FactoryTestInterface.h"

TEST(ClassFactoryLinking, ARegistrationInAnUnreferencedObjectFileIsDroppedWithoutWholeLinking) {
    EXPECT_FALSE(CFactoryTestShapeFactory::Instance().IsRegistered(FACTORY_TEST_PLUGIN_NAME));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CFactoryTestShapeFactory::Instance().CreateObject(FACTORY_TEST_PLUGIN_NAME, nullptr, 1), nullptr);
    ::testing::internal::GetCapturedStderr();
}
