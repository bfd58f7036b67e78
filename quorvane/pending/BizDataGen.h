// Business-record generator interface (stand-in until the business-data subsystem lands).
#pragma once

#include "ClassFactory.h"

// Forward declarations suffice because only pointers are held.
class CLogOper;
class PubSleDb;
class cSpecParamAnalysis;

// The virtual destructor lets a factory-made generator be deleted through this base.
class CBizDataGen {
public:
    virtual ~CBizDataGen();
};

using CBizDataGenFactory = CClassFactory<CBizDataGen, CLogOper*, PubSleDb*, cSpecParamAnalysis*>;

class CBizDataGenVev : public CBizDataGen {
public:
    CBizDataGenVev(CLogOper* pLog, PubSleDb* pDb, cSpecParamAnalysis* pSpec);

protected:
    CLogOper* m_pLogOper;
    PubSleDb* m_pSleDb;
    cSpecParamAnalysis* m_pSpecParam;
};

// Null until something assigns it.
extern CBizDataGen* pstBizDataGen;
