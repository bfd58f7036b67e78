// One object factory per interface, keyed by the implementation's class name.
//
//   // the interface's header: one factory type per interface and creator argument list
//   class CTpuUnitVur { public: virtual ~CTpuUnitVur(); ... };
//   using CTpuUnitFactory = CClassFactory<CTpuUnitVur, CLogOper*>;
//
//   // the implementation's source file: registers before main runs
//   QV_REGISTER_CLASS(CTpuUnitFactory, CTpuUnitGzImpl, "CTpuUnitGzImpl");
//
//   // start-up: the class name comes from the process configuration
//   CTpuUnitVur* pUnit = CTpuUnitFactory::Instance().CreateObject(&log, szClassName, &unitLog);
//   if (pUnit == nullptr) ...   // unknown name: an error line has been written, no exception
//
// Creator argument lists of the process's interfaces (the creator receives them in this order):
//   CTpuUnitVur, CQRCodeVur, CRunControl          (CLogOper*)
//   CTpuBiz, CParamAnalysis, CSleDataSaveProcessor (CLogOper*, PubSleDb*)
//   CBizDataGen                                    (CLogOper*, PubSleDb*, cSpecParamAnalysis*)
//   CSyncClockBase   (CLogOper*, PubOperLog*, cStanderParamAnalysis*, cSpecParamAnalysis*,
//                     cEnvParamAnalysis*, cErrorCode*, the inter-process sender*, cStatusData*)
//
// The table is kept by Loki::Factory. A second registration under a name already present is refused
// and the first creator stays. Creating under a name nobody registered gives nullptr and an error line
// (on the given logger, else on standard error); it never throws.
//
// Static linking: a creator registered in a library object file that nothing else references is
// dropped by the linker together with its registration. Executables that create objects by name link
// the libraries holding the implementations whole: quorvane_link_whole(target lib...) in
// cmake/Quorvane.cmake.
#pragma once

// Loki's functors otherwise come from its small-object allocator, whose singleton may be destroyed at
// exit before a factory that lives in a function-local static; plain new/delete avoids that.
#ifndef LOKI_FUNCTOR_IS_NOT_A_SMALLOBJECT
#define LOKI_FUNCTOR_IS_NOT_A_SMALLOBJECT
#endif

#include <loki/Factory.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LogOper.h"

namespace factory_internal {

// Loki's type list of a parameter pack.
template <class... T>
struct TypeListOf {
    typedef Loki::NullType Result;
};
template <class H, class... T>
struct TypeListOf<H, T...> {
    typedef Loki::Typelist<H, typename TypeListOf<T...>::Result> Result;
};

// Loki's error policy for an unknown name: no object, no exception. The factory reports it.
template <typename IdentifierType, class AbstractProduct>
struct NoObjectOnUnknownType {
    static AbstractProduct* OnUnknownType(IdentifierType) { return nullptr; }
};

// Writes one error line to the logger, or to standard error without one.
void ReportError(CLogOper* pLog, const char* pszInterface, const std::string& strName, const char* pszWhat);

}  // namespace factory_internal

template <class Interface, class... CreatorArgs>
class CClassFactory {
public:
    typedef Interface* (*Creator)(CreatorArgs...);

    // The one factory of this interface and argument list in the process.
    static CClassFactory& Instance() {
        static CClassFactory s_Factory;
        return s_Factory;
    }

    // false when the name is empty, the creator is null or the name is already registered (the first
    // creator stays).
    bool Register(const std::string& strName, Creator pCreator) {
        if (strName.empty() || pCreator == nullptr) return false;
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return m_Factory.Register(strName, ProductCreator(pCreator));
    }

    bool Unregister(const std::string& strName) {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return m_Factory.Unregister(strName);
    }

    bool IsRegistered(const std::string& strName) {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        for (const std::string& id : m_Factory.RegisteredIds())
            if (id == strName) return true;
        return false;
    }

    std::vector<std::string> RegisteredNames() {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return m_Factory.RegisteredIds();
    }

    // A new object of the class registered under the name, or nullptr with an error line on standard
    // error. The caller owns the object.
    Interface* CreateObject(const std::string& strName, CreatorArgs... args) {
        return Create(nullptr, strName, std::forward<CreatorArgs>(args)...);
    }

    // The same, with the error line written to the given logger (standard error when it is null).
    Interface* CreateObject(CLogOper* pLog, const std::string& strName, CreatorArgs... args) {
        return Create(pLog, strName, std::forward<CreatorArgs>(args)...);
    }

    // The name of the interface in error lines (set once, by whoever owns the interface).
    void SetInterfaceName(const std::string& strInterface) {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_strInterface = strInterface;
    }

private:
    typedef Loki::Functor<Interface*, typename factory_internal::TypeListOf<CreatorArgs...>::Result> ProductCreator;
    typedef Loki::Factory<Interface, std::string, typename factory_internal::TypeListOf<CreatorArgs...>::Result,
                          factory_internal::NoObjectOnUnknownType>
        Factory;

    CClassFactory() = default;
    CClassFactory(const CClassFactory&) = delete;
    CClassFactory& operator=(const CClassFactory&) = delete;

    Interface* Create(CLogOper* pLog, const std::string& strName, CreatorArgs... args) {
        // Held while the creator runs: a creator may create through another factory, or this one.
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        Interface* pObject = m_Factory.CreateObject(strName, std::forward<CreatorArgs>(args)...);
        if (pObject == nullptr) {
            const char* pszInterface = m_strInterface.empty() ? "class factory" : m_strInterface.c_str();
            factory_internal::ReportError(pLog, pszInterface, strName,
                                          IsRegistered(strName) ? "its creator made no object"
                                                                : "no class is registered under this name");
        }
        return pObject;
    }

    std::recursive_mutex m_Mutex;
    Factory m_Factory;
    std::string m_strInterface;
};

// Registers a creator while the program's static objects are built:
//   static CClassRegistration<CTpuUnitFactory> s_Reg("CTpuUnitGzImpl", &CreateGzUnit);
template <class FactoryType>
class CClassRegistration {
public:
    template <class Creator>
    CClassRegistration(const char* pszName, Creator pCreator) {
        FactoryType& factory = FactoryType::Instance();
        m_bRegistered = factory.Register(pszName, pCreator);
        if (!m_bRegistered) {
            factory_internal::ReportError(nullptr, "class factory", pszName,
                                          factory.IsRegistered(pszName) ? "already registered; the first creator stays"
                                                                        : "cannot be registered");
        }
    }
    bool Registered() const { return m_bRegistered; }

private:
    bool m_bRegistered = false;
};

namespace factory_internal {
// The creator QV_REGISTER_CLASS makes: new Class(args...).
template <class FactoryType, class Class>
struct NewCreator;
template <class Interface, class... CreatorArgs, class Class>
struct NewCreator<CClassFactory<Interface, CreatorArgs...>, Class> {
    static Interface* Create(CreatorArgs... args) { return new Class(std::forward<CreatorArgs>(args)...); }
};
}  // namespace factory_internal

#define QV_FACTORY_CONCAT_(a, b) a##b
#define QV_FACTORY_CONCAT(a, b) QV_FACTORY_CONCAT_(a, b)

// Registers Class (constructed with the factory's creator arguments) under the name, before main.
// Use once per class and name, at namespace scope in the class's source file.
#define QV_REGISTER_CLASS(FactoryType, Class, Name)                                                     \
    static const CClassRegistration<FactoryType> QV_FACTORY_CONCAT(s_ClassRegistration_, __LINE__)(       \
        Name, &factory_internal::NewCreator<FactoryType, Class>::Create)
