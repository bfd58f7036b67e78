/*
 * Runs maintenance reader tests. TpuTest reads the test number and parameter from the request,
 * runs one reader operation through the CTpuApp interface, and answers through TpuMsgSendAck,
 * which maps a zero result to IPCMSG_OK. Some replies carry payloads packed into fixed wire
 * layouts by the record codec. Download tests also post completion notices to the requester and to
 * the boot process. The poll test arms the reader under the mode hold and waits on the reader's
 * poll-test flag, which the front end clears when it takes a card.
 */
#include "MaintenceTpuTest.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Exchange.h"
#include "ExitTpuApp.h"
#include "LogOper.h"
#include "ModeManage.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubSleByteTrans.h"
#include "TpuApp.h"
#include "TpuVurRecordCodec.h"

namespace {

// Any non-zero value is answered as IPCMSG_EXECUTE_ERROR; this one marks a request that arrived
// with no reader.
const int kGeneralFailure = static_cast<int>(0x80000000u);

// Keeps the parameter-version payload exactly 30 times the record wire size, so the record offsets
// computed below never run past the block.
static_assert(TPU_TEST_PARAM_BLOCK_SIZE == TPU_TEST_PARAM_RECORDS * static_cast<int>(PARAINFO_VUR_WIRE_SIZE),
              "parameter version block: 30 records of 81 bytes");
static_assert(TPUINFO_VUR_WIRE_SIZE == 339, "reader information answer: 339 bytes");

// The current local date as 4 BCD bytes YYYYMMDD.
void LocalDateBcd(unsigned char* pOut4) {
    // Takes the wall clock, because the reader needs the calendar date. The eight-digit text is
    // given to HexStringToMotolIntBuffer, and its four bytes are copied out.
    const time_t tNow = platform::WallSeconds();
    struct tm stNow;
    memset(&stNow, 0, sizeof stNow);
    localtime_r(&tNow, &stNow);
    char szDate[32];
    snprintf(szDate, sizeof szDate, "%04d%02d%02d", stNow.tm_year + 1900, stNow.tm_mon + 1, stNow.tm_mday);
    char szBytes[4] = {0, 0, 0, 0};
    HexStringToMotolIntBuffer(szDate, szBytes);
    memcpy(pOut4, szBytes, sizeof szBytes);
}

// The reader place the initialisation test gives: the exit reader keeps running exit transactions.
unsigned char InitPlace(CTpuApp* pTpuApp) {
    // Only a reader whose dynamic type is the exit front end gets the exit place; every other
    // reader, the entry one included, gets TPU_TEST_INIT_PLACE.
    return dynamic_cast<CExitTpuApp*>(pTpuApp) != nullptr ? static_cast<unsigned char>(EM_VUR_READER_PLACE_TYPE_EXIT)
                                                          : TPU_TEST_INIT_PLACE;
}

}  // namespace

int CMaintenceTpuTest::TpuMsgSendAck(VurShmMsgStruct* pMsg, int iResult, int iParam1, int iLen, char* pData) {
    // Only zero counts as success; any other result, negative or positive, becomes an execution
    // error. The return value is always 0.
    MsgSendAck(pMsg, iResult == 0 ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR, iParam1, 0, 0, 0, 0, iLen, pData);
    return 0;
}

// A null request returns 0 without any answer. The start time is taken first, so the poll test's
// window counts from the moment the request was received.
int CMaintenceTpuTest::TpuTest(VurShmMsgStruct* pMsg, CLogOper* pLogOper, CTpuApp* pTpuApp) {
    if (pMsg == nullptr) return 0;
    const int64_t iStart = platform::MonotonicSeconds();
    // A null logger falls back to the process log.
    CLogOper& log = pLogOper != nullptr ? *pLogOper : g_LogOper;
    const int iTest = pMsg->stProcMsg.iParam0;
    const int iParam1 = pMsg->stProcMsg.iParam1;
    // A missing reader is still answered, with a failure, so the requester does not wait.
    if (pTpuApp == nullptr) {
        log.LogError(0, 0, "[%s][%d] 读卡器测试没有读卡器对象, 测试号=%d", __FILE__, __LINE__, iTest);
        TpuMsgSendAck(pMsg, kGeneralFailure, 0, 0, nullptr);
        return kGeneralFailure;
    }

    // Stays 0 for the tests that run no reader operation (hardware update, an unknown sign code,
    // an unknown test).
    int iRet = 0;
    switch (iTest) {
    case TPU_RESET_TEST:
        log.LogInfo(0, 0, "[%s][%d] 收到复位命令.", __FILE__, __LINE__);
        iRet = pTpuApp->ResetTpu();
        TpuMsgSendAck(pMsg, iRet, 0, 0, nullptr);
        break;

    case TPU_INIT_TEST: {
        log.LogInfo(0, 0, "[%s][%d] 收到初始化命令.", __FILE__, __LINE__);
        // The reset result is ignored. The 200 ms pause separates the reset from the
        // initialisation.
        pTpuApp->ResetTpu();
        platform::SleepMs(200);
        INITSTRUCT_VUR stInit;
        memset(&stInit, 0, sizeof stInit);
        stInit.ReaderPlace = InitPlace(pTpuApp);
        stInit.AntennaConfig = 1;
        LocalDateBcd(stInit.OperationDate);
        iRet = pTpuApp->TpuInit(stInit);
        log.LogInfo(0, 0, "[%s][%d] 初始化读卡器 ReaderPlace=[0x%02X] iRet=[%d].", __FILE__, __LINE__,
                    stInit.ReaderPlace, iRet);
        TpuMsgSendAck(pMsg, iRet, 0, 0, nullptr);
        break;
    }

    case TPU_STOP_TEST:
        log.LogInfo(0, 0, "[%s][%d] 收到停止命令.", __FILE__, __LINE__);
        iRet = pTpuApp->TpuStop();
        TpuMsgSendAck(pMsg, iRet, 0, 0, nullptr);
        break;

    case TPU_SUSPEND_TEST:
        log.LogInfo(0, 0, "[%s][%d] 收到中止命令.", __FILE__, __LINE__);
        iRet = pTpuApp->Abort();
        TpuMsgSendAck(pMsg, iRet, 0, 0, nullptr);
        break;

    case TPU_POLL_TEST:
        log.LogInfo(0, 0, "[%s][%d] 收到寻卡测试命令.", __FILE__, __LINE__);
        iRet = PollTest(pMsg, log, pTpuApp, iStart);
        break;

    case TPU_TPUVERSION_TEST: {
        log.LogInfo(0, 0, "[%s][%d] 收到读取读卡器版本命令.", __FILE__, __LINE__);
        TPUINFO_VUR stInfo;
        memset(&stInfo, 0, sizeof stInfo);
        iRet = pTpuApp->GetTpuInfo(&stInfo);
        // The %.* precision caps each version field at its own size, so fields that are not
        // zero-terminated still print safely.
        log.LogInfo(0, 0, "[%s][%d] 读卡器软件版本= %.*s,硬件版本 = %.*s.", __FILE__, __LINE__,
                    static_cast<int>(sizeof stInfo.SoftWareVer), stInfo.SoftWareVer,
                    static_cast<int>(sizeof stInfo.HardwareVer), stInfo.HardwareVer);
        uint8_t abyInfo[TPUINFO_VUR_WIRE_SIZE];
        memset(abyInfo, 0, sizeof abyInfo);
        EncodeTpuInfo(stInfo, abyInfo, sizeof abyInfo);
        TpuMsgSendAck(pMsg, iRet, 0, static_cast<int>(sizeof abyInfo), reinterpret_cast<char*>(abyInfo));
        break;
    }

    case TPU_PARAMVERSION_TEST: {
        log.LogInfo(0, 0, "[%s][%d] 收到读取参数版本命令.", __FILE__, __LINE__);
        PARAINFO_VUR arInfo[TPU_TEST_PARAM_RECORDS];
        memset(arInfo, 0, sizeof arInfo);
        unsigned short usCount = 0;
        // iParam1 of the answer carries the count the reader reported, even above 30: with 35
        // reported, iParam1 is 35 but only the first 30 records are encoded.
        iRet = pTpuApp->GetParamInfo(&usCount, arInfo);
        log.LogInfo(0, 0, "[%s][%d] 读卡器参数个数= %d.", __FILE__, __LINE__, usCount);
        // Only the records the reader reported are sent; the rest of the block stays zero.
        uint8_t abyBlock[TPU_TEST_PARAM_BLOCK_SIZE];
        memset(abyBlock, 0, sizeof abyBlock);
        const int iRecords = usCount < TPU_TEST_PARAM_RECORDS ? usCount : TPU_TEST_PARAM_RECORDS;
        for (int i = 0; i < iRecords; ++i)
            EncodeParaInfo(arInfo[i], abyBlock + i * PARAINFO_VUR_WIRE_SIZE, PARAINFO_VUR_WIRE_SIZE);
        TpuMsgSendAck(pMsg, iRet, usCount, static_cast<int>(sizeof abyBlock), reinterpret_cast<char*>(abyBlock));
        break;
    }

    case TPU_GETERRORCODE_TEST: {
        log.LogInfo(0, 0, "[%s][%d] 收到读取错误码命令.", __FILE__, __LINE__);
        int iLastErr = 0, iVurErr = 0;
        unsigned char szErrInfo[128];
        memset(szErrInfo, 0, sizeof szErrInfo);
        iRet = pTpuApp->GetTpuErrorCode(&iLastErr, &iVurErr, szErrInfo);
        // Forces a terminator before the text is logged, whatever the reader wrote.
        szErrInfo[sizeof szErrInfo - 1] = 0;
        log.LogInfo(0, 0, "[%s][%d] 读卡器错误码= 0x%04X,提示码= %d,%s.", __FILE__, __LINE__,
                    static_cast<unsigned>(iLastErr), iVurErr, reinterpret_cast<char*>(szErrInfo));
        // The reader's error code travels in iParam1; the text stays in the log.
        TpuMsgSendAck(pMsg, iRet, iLastErr, 0, nullptr);
        break;
    }

    case TPU_SOFTWARE_UPDATE_TEST: {
        log.LogInfo(0, 0, "[%s][%d] 收到读卡器软件更新命令.", __FILE__, __LINE__);
        // Answered before the download; its outcome follows as a notice.
        TpuMsgSendAck(pMsg, 0, 0, 0, nullptr);
        iRet = pTpuApp->ExecFirmWareDownLoad();
        // The requester's notice carries the download result and the request's iParam1.
        const bool bWritten =
            MsgSendOnlyEnq(pMsg->iAppId, MSG_MODULE_TPUSOFT_UPDATE_FINISH, iRet, iParam1, 0, 0, 0, 0, 0, nullptr);
        log.LogInfo(0, 0, "[%s][%d] 发送TPU软件更新完成命令结果%d.", __FILE__, __LINE__, bWritten ? 1 : 0);
        // The boot process is told 1 only when the notice to the requester was written.
        const bool bBoot = MsgSendOnlyEnq(MODULE_BOOT, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH,
                                          bWritten ? 1 : 0, 0, 0, 0, 0, 0, 0, nullptr);
        log.LogDebug(0, 0, "[%s][%d] 发送读卡器软件下载完成通知[%d]结果%d, iParam1=[%d].", __FILE__, __LINE__,
                     bWritten ? 1 : 0, bBoot ? 1 : 0, iParam1);
        break;
    }

    // Acknowledged as OK without any reader operation.
    case TPU_HARDWARE_UPDATE_TEST:
        log.LogInfo(0, 0, "[%s][%d] 收到读卡器硬件更新命令.", __FILE__, __LINE__);
        TpuMsgSendAck(pMsg, 0, 0, 0, nullptr);
        break;

    case TPU_PARAM_UPDATE_TEST:
        log.LogInfo(0, 0, "[%s][%d] 收到读卡器参数更新命令.", __FILE__, __LINE__);
        iRet = pTpuApp->DownloadParamFile();
        TpuMsgSendAck(pMsg, iRet, 0, 0, nullptr);
        break;

    case TPU_GETTPUSTATUS_TEST: {
        log.LogInfo(0, 0, "[%s][%d] 收到读取读卡器状态命令.", __FILE__, __LINE__);
        unsigned char ucStatus = 0;
        iRet = pTpuApp->GetTpuStatus(&ucStatus);
        TpuMsgSendAck(pMsg, iRet, ucStatus, 0, nullptr);
        break;
    }

    case TPU_SINGLEPARAM_UPDATE_TEST: {
        // Only the low 16 bits name the parameter: iParam1 0x12345 downloads parameter 0x2345.
        const unsigned short usParamId = static_cast<unsigned short>(iParam1 & 0xFFFF);
        log.LogInfo(0, 0, "[%s][%d] 收到读卡器单个参数更新命令, 参数=[0x%04X].", __FILE__, __LINE__, usParamId);
        iRet = pTpuApp->DownloadParamFile(usParamId);
        TpuMsgSendAck(pMsg, iRet, 0, 0, nullptr);
        // The boot notice always carries 0, whatever the download result was.
        const bool bBoot = MsgSendOnlyEnq(MODULE_BOOT, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH, 0, 0, 0,
                                          0, 0, 0, 0, nullptr);
        log.LogDebug(0, 0, "[%s][%d] 发送读卡器参数下载完成通知结果%d, iParam1=[%d].", __FILE__, __LINE__,
                     bBoot ? 1 : 0, iParam1);
        break;
    }

    case TPU_SIGNINOROUT_OCT_TEST:
    case TPU_SIGNINOROUT_ACC_TEST:
        log.LogInfo(0, 0, "[%s][%d] 收到%s签到签退命令, iParam1=[%d].", __FILE__, __LINE__,
                    iTest == TPU_SIGNINOROUT_OCT_TEST ? "一卡通" : "ACC", iParam1);
        // 1 signs in under the scheme the test number names, and 2 signs out. Any other value
        // leaves iRet 0, so the answer is OK.
        if (iParam1 == 1)
            iRet = iTest == TPU_SIGNINOROUT_OCT_TEST ? pTpuApp->YktSignIn() : pTpuApp->SignInAcc();
        else if (iParam1 == 2)
            iRet = pTpuApp->YktSignOut();  // one sign-out serves both schemes
        else
            log.LogInfo(0, 0, "[%s][%d] 收到未知TPU签到签退命令.", __FILE__, __LINE__);
        TpuMsgSendAck(pMsg, iRet, 0, 0, nullptr);
        break;

    // No answer is sent; the requester gets nothing back for this test number.
    default:
        log.LogInfo(0, 0, "[%s][%d] 读卡器测试收到未知消息= %d", __FILE__, __LINE__, iTest);
        break;
    }
    return iRet;
}

int CMaintenceTpuTest::PollTest(VurShmMsgStruct* pMsg, CLogOper& log, CTpuApp* pTpuApp, int64_t iStart) {
    // Starts as a timeout, so leaving the wait without a card reports -202.
    int iRet = TPU_POLL_TEST_TIMEOUT;
    // The flag is set before arming, so a card found right after arming already goes to the test.
    pTpuApp->SetPollTestFlag(true);
    bool bArmed = false;
    {
        // No reader reads while the ticket business is being stopped: the test then finds no card.
        const auto hold = CModeManage::Hold();
        // The stop check and the arming happen while the hold is in scope. A stop that is under
        // way therefore yields -201 instead of an armed reader.
        bArmed = !CModeManage::ReadingStopped() && pTpuApp->EnablePollCard();
    }
    if (bArmed) {
        // iStart comes from TpuTest, so the wait lasts until 39 whole seconds have passed since
        // the request arrived, checked every 500 µs.
        while (platform::MonotonicSeconds() - iStart <= TPU_POLL_TEST_WAIT_S) {
            if (!pTpuApp->GetPollTestFlag()) {
                // The front end took the card for this test and cleared the flag.
                char szCsn[TPU_TEST_CSN_SIZE];
                memset(szCsn, 0, sizeof szCsn);
                // The buffer is zero-filled first, so all 9 bytes sent are defined whatever the
                // reader copies in.
                pTpuApp->GetLastUsedCSN(szCsn);
                iRet = 0;
                TpuMsgSendAck(pMsg, 0, 0, static_cast<int>(sizeof szCsn), szCsn);
                log.LogInfo(0, 0, "[%s][%d]寻卡成功，卡号长度:=[%d].", __FILE__, __LINE__, TPU_TEST_CSN_SIZE);
                // Two hex digits for each of the first 8 bytes, plus the terminator: 17
                // characters.
                char szHex[2 * (TPU_TEST_CSN_SIZE - 1) + 1];
                for (int i = 0; i < TPU_TEST_CSN_SIZE - 1; ++i)
                    snprintf(szHex + 2 * i, 3, "%02X", static_cast<unsigned char>(szCsn[i]));
                log.LogDebug(0, 0, "[%s][%d]卡号:=[%s].", __FILE__, __LINE__, szHex);
                break;
            }
            platform::SleepUs(500);
        }
    } else {
        iRet = TPU_POLL_TEST_NOT_STARTED;
        log.LogError(0, 0, " [%s] [%d] TPU EnablePollCard Error！ iRet[%d]", __FILE__, __LINE__, iRet);
    }
    // Disarmed on every path, including when arming failed.
    pTpuApp->DisablePollCard();
    // A flag left set would hand the next passenger's card to this test's branch of the front end.
    pTpuApp->SetPollTestFlag(false);
    if (iRet != 0) {
        log.LogInfo(0, 0, " [%s] [%d] TPU寻卡测试超时或失败！ iRet[%d]", __FILE__, __LINE__, iRet);
        // A failure answer repeats the code in iParam1, so the requester can tell a timeout (-202)
        // from a failure to start (-201).
        TpuMsgSendAck(pMsg, iRet, iRet, 0, nullptr);
    }
    return iRet;
}
