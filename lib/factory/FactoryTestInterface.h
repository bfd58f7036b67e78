// An interface and its factory for the tests of the class factory.
#pragma once

#include <string>

#include "ClassFactory.h"

class CFactoryTestShape {
public:
    virtual ~CFactoryTestShape() = default;
    virtual std::string Describe() const = 0;
};

// Creator arguments: a logger and a size, as the process's factories pass a logger first.
using CFactoryTestShapeFactory = CClassFactory<CFactoryTestShape, CLogOper*, int>;

// The class name registered by FactoryTestPlugin.cpp, a library object file that no test names.
#define FACTORY_TEST_PLUGIN_NAME "CFactoryTestPlugin"
