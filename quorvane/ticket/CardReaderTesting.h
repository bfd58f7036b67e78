// Starts a card-reader front end for a test the way start-up does (the gate's sub-type, the callback
// registered with the reader unit, the reader initialised), on a reader unit the test gives, and takes
// the unit back at the end of the scope. Tests only.
//
//   CRecordingTpuUnit unit;
//   CReaderSideStart start(g_EntryTpuApp, &unit);      // a gate with both readers (sub-type 3)
//   g_EntryTpuApp.EnablePollCard();                    // reaches unit's PollCard
//
// The unit's calls of the start (callback, initialisation) are forgotten. A side without a started
// reader behaves as one whose start-up failed: it never polls and CheckOk is false.
#pragma once

#include "AgSubType.h"
#include "CardReaderApp.h"
#include "RecordingTpuUnit.h"
#include "TpuBiz.h"

class CReaderSideStart {
public:
    CReaderSideStart(CCardReaderApp& app, CRecordingTpuUnit* pUnit,
                     AG_SUB_TYPE emType = AG_SUB_STANDARD_ENTRY_AND_EXIT)
        : m_app(app) {
        CHandOver startUp(pUnit);
        CTpuBiz* const pSaved = pstTpuBiz;
        pstTpuBiz = &startUp;
        m_iResult = m_app.Init(emType, 0);
        pstTpuBiz = pSaved;
        if (pUnit != nullptr) pUnit->ClearCalls();
    }
    ~CReaderSideStart() {
        m_app.SetTpuUnitInstance(nullptr);
        m_app.SetInitSucess(false);
    }
    CReaderSideStart(const CReaderSideStart&) = delete;
    CReaderSideStart& operator=(const CReaderSideStart&) = delete;

    // What Init answered (0 when the side was started).
    int Result() const { return m_iResult; }

private:
    // The reader start-up: hands the application the unit.
    class CHandOver : public CTpuBiz {
    public:
        explicit CHandOver(CTpuUnitVur* pUnit) : CTpuBiz(nullptr, nullptr), m_pUnit(pUnit) {}
        int TpuStartupSequence(CLogOper*, READER_TYPE, CTpuApp* pApp, SleProcessCfg*, unsigned char, unsigned char,
                               char*) override {
            pApp->SetTpuUnitInstance(m_pUnit);
            return 0;
        }

    private:
        CTpuUnitVur* m_pUnit;
    };

    CCardReaderApp& m_app;
    int m_iResult = 0;
};
