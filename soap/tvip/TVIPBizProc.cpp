/*
 * Gives the TVIP business service a client object whose ten operations each send one SOAP request
 * and copy the answer into a caller's record. Every operation follows the same four steps: release
 * the previous answer held in the proxy, build the request in a scoped CTvipRequest, call the
 * proxy, then let TakeAnswer check for failure and fill the common answer part before the
 * operation copies its own members. The request's texts are freed when that scope closes, before
 * the answer is read. The answer's texts stay in the proxy's context until the next call. The
 * constructor registers nothing itself; the class reaches the factory by name through a
 * namespace-scope initialiser.
 */
#include "TVIPBizProc.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Platform.h"
#include "SoapExchange.h"
#include "SoapProxyCommon.h"
#include "SoapWrapperCommon.h"
#include "TVIPBizServiceProxy.h"

namespace {

// Creator handed to the factory; its argument list must match CTVIPBizProcFactory's (char*, int,
// int, int, bool), which is why it takes a non-const URL.
CTVIPBizProc* createTVIPBizProc(char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                                bool bOpenSSL) {
    return new CTVIPBizProc(szServerURL, iConnectTimeOut, iSendTimeOut, iRecvTimeOut, bOpenSSL);
}

// Registration runs during static initialisation, as a side effect of initialising this flag; the
// flag's value is not read.
bool TVIPBizProcFactory__ = CTVIPBizProcFactory::Instance().Register("CTVIPBizProc", createTVIPBizProc);

using CProxy = ITVIPBizServiceServiceSoapBindingProxy;

// One request message of an operation: the common part from the record, the operation's own texts,
// every one of them released when the operation returns.
template <class TRq>
class CTvipRequest {
  public:
    // Fills the common request part at once, so the message already carries it before the caller
    // sets its own members; the cast only matches GenerateCommonReq's void* parameters, and the
    // record is read, not written.
    CTvipRequest(CTVIPBizProc* pProc, const StTVIPBaseReq& stReq) {
        pProc->GenerateCommonReq(static_cast<TvmBiz__request*>(&m_Rq), const_cast<StTVIPBaseReq*>(&stReq));
    }
    // Frees the common part built in the constructor, then every text handed out by Text.
    ~CTvipRequest() {
        SoapWrapperFreeCommReq(&m_Rq);
        for (std::string* p : m_vTexts) delete p;
    }
    // Copying is removed because two copies would delete the same texts twice.
    CTvipRequest(const CTvipRequest&) = delete;
    CTvipRequest& operator=(const CTvipRequest&) = delete;

    // A new text of a record's text, released with the request; null stays null.
    std::string* Text(const char* psz) {
        // Only non-null texts are recorded. A null record text gives a null member, which leaves
        // that element out of the message.
        std::string* p = SoapWrapperNewTextIfSet(psz);
        if (p) m_vTexts.push_back(p);
        return p;
    }
    TRq* operator->() { return &m_Rq; }
    TRq* Get() { return &m_Rq; }

  private:
    TRq m_Rq;
    std::vector<std::string*> m_vTexts;
};

// After the call: 0 and the common answer part in the record, or the runtime's error code after
// the fault report on standard error. A null record takes nothing.
template <class TRs>
int TakeAnswer(CTVIPBizProc* pProc, TRs& rs, StTVIPBaseRes* pstRes) {
    // Failure is checked before anything is written, so on failure the caller's record keeps every
    // byte it had.
    if (const int iRet = SoapWrapperFailed(pProc->m_pTVIPProxy)) return iRet;
    // Casts the answer to its common base, TvmBiz__response, for ExtractCommonRes.
    if (pstRes) pProc->ExtractCommonRes(static_cast<TvmBiz__response*>(&rs), pstRes);
    return SOAP_OK;
}

}  // namespace

CTVIPBizProc::CTVIPBizProc(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut, int iRecvTimeOut,
                           bool bOpenSSL)
    : m_pTVIPProxy(nullptr), m_pszServerURL(nullptr) {
    // Initialises the TLS library before the proxy and its TLS context are made.
    if (bOpenSSL) soap_ssl_init();
    m_pTVIPProxy = new CProxy();
    if (bOpenSSL) {
        // The runtime keeps the folder's text for later handshakes: the object holds it.
        m_strCaFolder = platform::DataPath(TVIP_CA_FOLDER);
        // A context that cannot be made, for example because the certificate file is missing, only
        // produces a fault report. Construction goes on, and calls over plain http still work.
        if (soap_ssl_client_context(m_pTVIPProxy,
                                    SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK |
                                        SOAP_SSL_ALLOW_EXPIRED_CERTIFICATE,
                                    TVIP_CLIENT_CERT_FILE, nullptr, nullptr, m_strCaFolder.c_str(),
                                    nullptr) != SOAP_OK)
            m_pTVIPProxy->soap_stream_fault(std::cerr);
    }
    if (szServerURL) {
        const size_t uiLen = strlen(szServerURL);
        // Copies the URL together with its terminating NUL, so the endpoint does not depend on the
        // caller's buffer afterwards.
        m_pszServerURL = new char[uiLen + 1];
        memcpy(m_pszServerURL, szServerURL, uiLen + 1);
    }
    // The proxy only points at the object's copy; a null URL leaves the proxy on its default
    // endpoint.
    m_pTVIPProxy->soap_endpoint = m_pszServerURL;
    // Sets the three time-outs, plus the modes the tests check: UTF-8 strings, and no keep-alive,
    // so each call uses its own connection.
    SoapClientSetup(m_pTVIPProxy, iConnectTimeOut, iSendTimeOut, iRecvTimeOut);

    // Prints an empty line for a null URL. Each line is flushed at once so it appears even when
    // standard output is buffered.
    printf("%s\n", szServerURL ? szServerURL : "");
    fflush(stdout);
    printf("bOpenSSL::::%d\n", bOpenSSL ? 1 : 0);
    fflush(stdout);
}

// The proxy goes first; the endpoint text it pointed to is freed after it.
CTVIPBizProc::~CTVIPBizProc() {
    delete m_pTVIPProxy;
    delete[] m_pszServerURL;
}

// pReq must be a TvmBiz__request, or a message derived from it; pRecord must be an StTVIPBaseReq
// or a record derived from it. The attribute array is passed alongside the record.
void CTVIPBizProc::GenerateCommonReq(void* pReq, void* pRecord) {
    const StTVIPBaseReq* pstReq = static_cast<const StTVIPBaseReq*>(pRecord);
    SoapWrapperGenerateCommonReq(*pstReq, pstReq->pstTVIPExpandAttr, static_cast<TvmBiz__request*>(pReq));
}

// pRes must be a TvmBiz__response and pRecord an StTVIPBaseRes or a derived record. The attribute
// array pointer in the record is overwritten, not freed.
void CTVIPBizProc::ExtractCommonRes(void* pRes, void* pRecord) {
    StTVIPBaseRes* pstRes = static_cast<StTVIPBaseRes*>(pRecord);
    SoapWrapperExtractCommonRes(*static_cast<const TvmBiz__response*>(pRes), pstRes,
                                pstRes->pstTVIPExpandAttr);
}

// Releasing first ends the life of the texts a previous answer left in the caller's records.
int CTVIPBizProc::equipmentAuth(StTVIPBaseReq stTVIPBaseReq,
                                StTVIPEquipmentAuthRes* pstTVIPEquipmentAuthRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__equipmentAuthRs rs;
    {
        CTvipRequest<TvmBiz__equipmentAuthRq> rq(this, stTVIPBaseReq);
        // The call's return value is not kept; TakeAnswer reads the outcome from the proxy's error
        // state.
        m_pTVIPProxy->equipmentAuth(rq.Get(), rs);
    }
    StTVIPEquipmentAuthRes* pstRes = pstTVIPEquipmentAuthRes;
    // Any failure gives 1 here, whatever the runtime's code.
    if (TakeAnswer(this, rs, pstRes)) return 1;
    if (!pstRes) return 0;
    // A text absent from the answer leaves the record's member as it was; the tests keep a
    // caller's own value this way.
    SoapWrapperSetText(rs.ftpIpAddr, &pstRes->szFtpIpAddr);
    SoapWrapperSetText(rs.ftpUserName, &pstRes->szFtpUserName);
    SoapWrapperSetText(rs.ftpUserPwd, &pstRes->szFtpUserPwd);
    SoapWrapperSetText(rs.ntpIpAddr, &pstRes->szNtpIpAddr);
    // Ints are copied whether or not the element came, so an absent retry count becomes 0.
    pstRes->iRetryCnt = rs.retryCnt;
    return 0;
}

int CTVIPBizProc::equipmentHeartbeat(StTVIPBaseReq stTVIPBaseReq, StTVIPBaseRes* pstTVIPBaseRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__equipmentHeartbeatRs rs;
    {
        CTvipRequest<TvmBiz__equipmentHeartbeatRq> rq(this, stTVIPBaseReq);
        m_pTVIPProxy->equipmentHeartbeat(rq.Get(), rs);
    }
    return TakeAnswer(this, rs, pstTVIPBaseRes) ? 1 : 0;
}

int CTVIPBizProc::generateTicketorder(StTVIPGenOrderReq stTVIPGenOrderReq,
                                      StTVIPGenOrderRes* pstTVIPGenOrderRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__generateTicketorderRs rs;
    {
        const StTVIPGenOrderReq& st = stTVIPGenOrderReq;
        CTvipRequest<TvmBiz__generateTicketorderRq> rq(this, st);
        // Each member gets its own new text owned by rq, so none of them outlives the block.
        rq->paymentCode = rq.Text(st.szPaymentCode);
        rq->msisdn = rq.Text(st.szMsisdn);
        rq->iccid = rq.Text(st.szIccid);
        rq->paymentVendor = rq.Text(st.szPaymentVendor);
        rq->serviceId = rq.Text(st.szServiceId);
        rq->pickupStationCode = rq.Text(st.szSourceStationCode);
        rq->getOffStationCode = rq.Text(st.szDestStationCode);
        // Ints are always sent; a zeroed request still carries 0 for both the price and the count.
        rq->singelTicketPrice = st.iTicketPrice;
        rq->singelTicketNum = st.iTicketNum;
        rq->singleTicketType = rq.Text(st.szSingleTicketType);
        m_pTVIPProxy->generateTicketorder(rq.Get(), rs);
    }
    StTVIPGenOrderRes* pstRes = pstTVIPGenOrderRes;
    if (const int iRet = TakeAnswer(this, rs, pstRes)) return iRet;
    if (!pstRes) return 0;
    SoapWrapperSetText(rs.partnerNo, &pstRes->szPartnerNo);
    SoapWrapperSetText(rs.orderNo, &pstRes->szOrderNo);
    // The answer's subject and body go to the record's product name and description.
    SoapWrapperSetText(rs.subject, &pstRes->szProdName);
    SoapWrapperSetText(rs.body, &pstRes->szProdDesc);
    SoapWrapperSetText(rs.payType, &pstRes->szPayType);
    pstRes->iAmount = rs.amount;
    SoapWrapperSetText(rs.account, &pstRes->szAccount);
    SoapWrapperSetText(rs.notifyUrl, &pstRes->szNotifyUrl);
    SoapWrapperSetText(rs.merchantCert, &pstRes->szMerchantCert);
    pstRes->iTimeout = rs.timeout;
    return 0;
}

int CTVIPBizProc::searchPayResult(StTVIPSearchPayResultReq stTVIPSearchPayResultReq,
                                  StTVIPSearchPayResultRes* pstTVIPSearchPayResultRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__searchPayResultRs rs;
    {
        CTvipRequest<TvmBiz__searchPayResultRq> rq(this, stTVIPSearchPayResultReq);
        // The only member this operation adds to the common part.
        rq->orderNo = rq.Text(stTVIPSearchPayResultReq.szOrderNo);
        m_pTVIPProxy->searchPayResult(rq.Get(), rs);
    }
    StTVIPSearchPayResultRes* pstRes = pstTVIPSearchPayResultRes;
    if (TakeAnswer(this, rs, pstRes)) return 1;
    if (!pstRes) return 0;
    SoapWrapperSetText(rs.paymentAccount, &pstRes->szPaymentAccount);
    SoapWrapperSetText(rs.paymentDate, &pstRes->szPaymentDate);
    pstRes->iAmount = rs.amount;
    SoapWrapperSetText(rs.paymentResult, &pstRes->szPaymentResult);
    SoapWrapperSetText(rs.paymentDesc, &pstRes->szPaymentDesc);
    return 0;
}

int CTVIPBizProc::payOrder(StTVIPPayOrderReq stTVIPPayOrderReq, StTVIPPayOrderRes* pstTVIPPayOrderRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__payOrderRs rs;
    {
        const StTVIPPayOrderReq& st = stTVIPPayOrderReq;
        CTvipRequest<TvmBiz__payOrderRq> rq(this, st);
        rq->orderNo = rq.Text(st.szOrderNo);
        rq->paymentCode = rq.Text(st.szPaymentCode);
        rq->paymentVendor = rq.Text(st.szPaymentVendor);
        // The amount is sent as given, including 0.
        rq->amount = st.iAmount;
        m_pTVIPProxy->payOrder(rq.Get(), rs);
    }
    StTVIPPayOrderRes* pstRes = pstTVIPPayOrderRes;
    if (TakeAnswer(this, rs, pstRes)) return 1;
    if (!pstRes) return 0;
    SoapWrapperSetText(rs.paymentResult, &pstRes->szPaymentResult);
    SoapWrapperSetText(rs.paymentDesc, &pstRes->szPaymentDesc);
    SoapWrapperSetText(rs.orderToken, &pstRes->szOrderToken);
    return 0;
}

int CTVIPBizProc::outTicketAuth(StTVIPOrderAuthReq stTVIPOrderAuthReq,
                                StTVIPOrderAuthRes* pstTVIPOrderAuthRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__outTicketAuthRs rs;
    {
        CTvipRequest<TvmBiz__outTicketAuthRq> rq(this, stTVIPOrderAuthReq);
        rq->orderNo = rq.Text(stTVIPOrderAuthReq.szOrderNo);
        rq->orderToken = rq.Text(stTVIPOrderAuthReq.szOrderToken);
        m_pTVIPProxy->outTicketAuth(rq.Get(), rs);
    }
    StTVIPOrderAuthRes* pstRes = pstTVIPOrderAuthRes;
    // Runs only when the call itself succeeded. An answer naming another order number than the
    // request's is turned into a failure before TakeAnswer, so the record stays untouched; the
    // tests see "the answer is for another order" on standard error.
    if (!m_pTVIPProxy->error &&
        SoapWrapperAnswerForAnotherOrder(m_pTVIPProxy, rs.orderNo, stTVIPOrderAuthReq.szOrderNo))
        return 1;
    if (TakeAnswer(this, rs, pstRes)) return 1;
    if (!pstRes) return 0;
    SoapWrapperSetText(rs.orderNo, &pstRes->szOrderNo);
    SoapWrapperSetText(rs.userMsisdn, &pstRes->szUserMsisdn);
    SoapWrapperSetText(rs.pickupStationCode, &pstRes->szSourceStationCode);
    SoapWrapperSetText(rs.getOffStationCode, &pstRes->szDestStationCode);
    // Price and count come as texts: taken only when present.
    SoapWrapperSetNumber(rs.singlelTicketPrice, &pstRes->iTicketPrice);
    // For example, " -12x" gives -12, "+7" gives 7, "abc" or an empty text gives 0, and
    // 99999999999 gives INT_MAX.
    SoapWrapperSetNumber(rs.singleTicketNum, &pstRes->iTicketNum);
    SoapWrapperSetText(rs.singleTicketType, &pstRes->szSingleTicketType);
    return 0;
}

int CTVIPBizProc::notifyOrderStartExe(StTVIPOrderExecStartReq stTVIPOrderExecStartReq,
                                      StTVIPBaseRes* pstTVIPBaseRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__notifyOrderStartExeRs rs;
    {
        CTvipRequest<TvmBiz__notifyOrderStartExeRq> rq(this, stTVIPOrderExecStartReq);
        rq->orderNo = rq.Text(stTVIPOrderExecStartReq.szOrderNo);
        m_pTVIPProxy->notifyOrderStartExe(rq.Get(), rs);
    }
    return TakeAnswer(this, rs, pstTVIPBaseRes) ? 1 : 0;
}

int CTVIPBizProc::orderExeFaultNotify(StTVIPOrderExecFaultReq stTVIPOrderExecFaultReq,
                                      StTVIPBaseRes* pstTVIPBaseRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__orderExeFaultNotifyRs rs;
    {
        const StTVIPOrderExecFaultReq& st = stTVIPOrderExecFaultReq;
        CTvipRequest<TvmBiz__orderExeFaultNotifyRq> rq(this, st);
        rq->orderNo = rq.Text(st.szOrderNo);
        // The count is sent even when it is 0.
        rq->takeSingleTicketNum = st.iTakeSingleTicketNum;
        rq->faultOccurDate = rq.Text(st.szFaultOccurDate);
        rq->faultSlipSeq = rq.Text(st.szFaultSlipSeq);
        rq->errorCode = rq.Text(st.szErrorCode);
        rq->errorMessage = rq.Text(st.szErrorMessage);
        m_pTVIPProxy->orderExeFaultNotify(rq.Get(), rs);
    }
    return TakeAnswer(this, rs, pstTVIPBaseRes) ? 1 : 0;
}

int CTVIPBizProc::orderExeResultNotify(StTVIPOrderExecResultReq stTVIPOrderExecResultReq,
                                       StTVIPBaseRes* pstTVIPBaseRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__orderExeResultNotifyRs rs;
    {
        const StTVIPOrderExecResultReq& st = stTVIPOrderExecResultReq;
        CTvipRequest<TvmBiz__orderExeResultNotifyRq> rq(this, st);
        rq->orderNo = rq.Text(st.szOrderNo);
        // Same shape as the fault notice, but with the date on which the tickets were taken.
        rq->takeSingleTicketNum = st.iTakeSingleTicketNum;
        rq->takeSingleTicketDate = rq.Text(st.szTakeSingleTicketDate);
        m_pTVIPProxy->orderExeResultNotify(rq.Get(), rs);
    }
    return TakeAnswer(this, rs, pstTVIPBaseRes) ? 1 : 0;
}

int CTVIPBizProc::fileNotify(StTVIPFileNotifyReq stTVIPFileNotifyReq, StTVIPBaseRes* pstTVIPBaseRes) {
    SoapProxyReleaseAnswer(m_pTVIPProxy);
    TvmBiz__fileNotifyRs rs;
    {
        const StTVIPFileNotifyReq& st = stTVIPFileNotifyReq;
        CTvipRequest<TvmBiz__fileNotifyRq> rq(this, st);
        // One file item per entry, in order (none for a count of 0 or below or no array).
        for (int i = 0; i < st.iFileCount && st.pstTVIPCommFile; ++i) {
            // Each item is new here. Its two texts belong to rq, while the item itself is freed
            // right after the call.
            TvmBiz__commFile* pFile = new TvmBiz__commFile();
            pFile->fileType = rq.Text(st.pstTVIPCommFile[i].szFileType);
            pFile->fileName = rq.Text(st.pstTVIPCommFile[i].szFileName);
            rq->fileList.push_back(pFile);
        }
        m_pTVIPProxy->fileNotify(rq.Get(), rs);
        // Items are deleted while rq is still alive; rq's destructor then frees their texts, so no
        // item is left pointing at freed text in between.
        SoapWrapperDeleteItems(&rq->fileList);
    }
    return TakeAnswer(this, rs, pstTVIPBaseRes) ? 1 : 0;
}
