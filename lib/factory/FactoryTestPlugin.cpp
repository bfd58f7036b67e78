// Registers a class in a static library; nothing outside this file refers to anything in it.
#include <string>

#include "FactoryTestInterface.h"

namespace {

class CFactoryTestPlugin : public CFactoryTestShape {
public:
    CFactoryTestPlugin(CLogOper* pLog, int iSize) : m_pLog(pLog), m_iSize(iSize) {}
    std::string Describe() const override {
        return std::string("plugin size ") + std::to_string(m_iSize) + (m_pLog ? " with log" : " without log");
    }

private:
    CLogOper* m_pLog;
    int m_iSize;
};

}  // namespace

QV_REGISTER_CLASS(CFactoryTestShapeFactory, CFactoryTestPlugin, FACTORY_TEST_PLUGIN_NAME);
