// One call of a business object's operation from the command line, for trying a service by hand
// and for the tests of the TVIP client, which nothing in the gate calls.
//
//   bizcall --class NAME --url URL [--timeouts C,S,R] [--ssl] OPERATION [member=value ...]
//           [attr=key:value ...] [file=name:type ...]
//
// The object is made by class name ("CTVIPBizProc", "CTVIPBizProcDoDarov") with the URL, the
// connect, send and receive time-outs in seconds (5,5,5 unless given) and the TLS switch. The
// request record is filled by member names (szDeviceId=0312A01 iAmount=600; members not given stay
// null or 0); each attr= adds an extension attribute, each file= a file of fileNotify, in order.
// After the object's own construction lines it prints "result N", then every member of the answer
// record as member=value, a null text as "(null)", the attributes as pstTVIPExpandAttr[i].szKey and
// .szValue. Exit status: 0 for result 0, 1 for any other result, 2 for a usage error (an unknown
// class, operation or member, a value that is not a number, a file for another operation).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TVIPBizProcDoDarov.h"

namespace {

const char* const USAGE =
    "usage: bizcall --class NAME --url URL [--timeouts C,S,R] [--ssl] OPERATION [member=value ...] "
    "[attr=key:value ...] [file=name:type ...]\n";

// A member of a record by name: a text or an int.
template <class TRec>
struct ST_FIELD {
    const char* pszName;
    char* TRec::*pText;
    int TRec::*pInt;
};

template <class TRec>
ST_FIELD<TRec> Text(const char* pszName, char* TRec::*p) {
    return {pszName, p, nullptr};
}
template <class TRec>
ST_FIELD<TRec> Int(const char* pszName, int TRec::*p) {
    return {pszName, nullptr, p};
}

// The members of a request record a caller sets by name: the common part, then the record's own.
template <class TReq>
std::vector<ST_FIELD<TReq>> RequestFields(std::vector<ST_FIELD<TReq>> vOwn) {
    std::vector<ST_FIELD<TReq>> v = {
        Text<TReq>("szReqSysDate", &TReq::szReqSysDate),
        Text<TReq>("szOperationCode", &TReq::szOperationCode),
        Text<TReq>("szCityCode", &TReq::szCityCode),
        Text<TReq>("szDeviceId", &TReq::szDeviceId),
        Text<TReq>("szChannelType", &TReq::szChannelType),
    };
    v.insert(v.end(), vOwn.begin(), vOwn.end());
    return v;
}

// The members of an answer record as they are printed: the common part, then the record's own.
template <class TRes>
std::vector<ST_FIELD<TRes>> AnswerFields(std::vector<ST_FIELD<TRes>> vOwn) {
    std::vector<ST_FIELD<TRes>> v = {Text<TRes>("szRespCode", &TRes::szRespCode),
                                     Text<TRes>("szRespCodeMemo", &TRes::szRespCodeMemo),
                                     Int<TRes>("iExpandAttrCount", &TRes::iExpandAttrCount)};
    v.insert(v.end(), vOwn.begin(), vOwn.end());
    return v;
}

// The command line after the options: member values, attributes and files, in order.
struct ST_CALL_ARGS {
    std::vector<std::pair<std::string, std::string>> vMembers;
    std::vector<std::pair<std::string, std::string>> vAttrs;
    std::vector<std::pair<std::string, std::string>> vFiles;
};

// A decimal int, the whole text; false when it is not one.
bool ParseInt(const std::string& s, int* pi) {
    if (s.empty()) return false;
    errno = 0;
    char* pEnd = nullptr;
    const long l = strtol(s.c_str(), &pEnd, 10);
    if (errno || *pEnd || l < INT_MIN || l > INT_MAX) return false;
    *pi = static_cast<int>(l);
    return true;
}

// An operation: which records it takes, its members by name, and the call.
struct ST_OPERATION {
    const char* pszName;
    bool bMetroOnly;  // an operation of the metro class only
    bool bFiles;      // takes file=
    // Fills the request, calls, prints; -1 with a message on standard error for an unknown member
    // or a bad value (checked before the object is made, with a null object).
    std::function<int(const ST_CALL_ARGS&, CTVIPBizProc*)> fnRun;
};

// Texts of the command line stay in argv or in this store for the whole call.
std::deque<std::string> g_Store;

// Only the file notice's record carries files.
template <class TReq>
void SetFiles(TReq*, std::vector<StTVIPCommFile>*) {}
void SetFiles(StTVIPFileNotifyReq* pRq, std::vector<StTVIPCommFile>* pvFiles) {
    pRq->iFileCount = static_cast<int>(pvFiles->size());
    pRq->pstTVIPCommFile = pvFiles->empty() ? nullptr : pvFiles->data();
}

template <class TReq, class TRes>
ST_OPERATION Operation(const char* pszName, std::function<int(CTVIPBizProc*, const TReq&, TRes*)> fnCall,
                       std::vector<ST_FIELD<TReq>> vReq, std::vector<ST_FIELD<TRes>> vRes,
                       bool bMetroOnly = false, bool bFiles = false) {
    const std::vector<ST_FIELD<TReq>> vRequest = RequestFields<TReq>(vReq);
    const std::vector<ST_FIELD<TRes>> vAnswer = AnswerFields<TRes>(vRes);
    auto fnRun = [=](const ST_CALL_ARGS& args, CTVIPBizProc* pProc) -> int {
        TReq rq = {};
        for (const auto& m : args.vMembers) {
            const ST_FIELD<TReq>* pField = nullptr;
            for (const ST_FIELD<TReq>& f : vRequest) {
                if (m.first == f.pszName) pField = &f;
            }
            if (!pField) {
                fprintf(stderr, "bizcall: %s has no request member \"%s\"\n", pszName, m.first.c_str());
                return -1;
            }
            if (pField->pText) {
                g_Store.push_back(m.second);
                rq.*(pField->pText) = &g_Store.back()[0];
            } else if (!ParseInt(m.second, &(rq.*(pField->pInt)))) {
                fprintf(stderr, "bizcall: %s=%s is not a number\n", m.first.c_str(), m.second.c_str());
                return -1;
            }
        }
        if (!pProc) return 0;
        std::vector<StTVIPExpandAttr> vAttrs;
        for (const auto& a : args.vAttrs) {
            g_Store.push_back(a.first);
            char* pszKey = &g_Store.back()[0];
            g_Store.push_back(a.second);
            vAttrs.push_back({pszKey, &g_Store.back()[0]});
        }
        rq.iExpandAttrCount = static_cast<int>(vAttrs.size());
        rq.pstTVIPExpandAttr = vAttrs.empty() ? nullptr : vAttrs.data();
        std::vector<StTVIPCommFile> vFiles;
        for (const auto& f : args.vFiles) {
            g_Store.push_back(f.first);
            char* pszName = &g_Store.back()[0];
            g_Store.push_back(f.second);
            vFiles.push_back({&g_Store.back()[0], pszName});  // type, name
        }
        SetFiles(&rq, &vFiles);

        TRes rs = {};
        const int iRet = fnCall(pProc, rq, &rs);
        printf("result %d\n", iRet);
        for (const ST_FIELD<TRes>& f : vAnswer) {
            if (f.pText) {
                const char* psz = rs.*(f.pText);
                printf("%s=%s\n", f.pszName, psz ? psz : "(null)");
            } else {
                printf("%s=%d\n", f.pszName, rs.*(f.pInt));
            }
        }
        for (int i = 0; i < rs.iExpandAttrCount && rs.pstTVIPExpandAttr; ++i) {
            const StTVIPExpandAttr& a = rs.pstTVIPExpandAttr[i];
            printf("pstTVIPExpandAttr[%d].szKey=%s\n", i, a.szKey ? a.szKey : "(null)");
            printf("pstTVIPExpandAttr[%d].szValue=%s\n", i, a.szValue ? a.szValue : "(null)");
        }
        fflush(stdout);
        delete[] rs.pstTVIPExpandAttr;
        return iRet;
    };
    return {pszName, bMetroOnly, bFiles, fnRun};
}

// A call of a virtual operation through the interface.
template <class TReq, class TRes>
std::function<int(CTVIPBizProc*, const TReq&, TRes*)> Call(int (CTVIPBizProc::*pfn)(TReq, TRes*)) {
    return [pfn](CTVIPBizProc* p, const TReq& rq, TRes* pRs) { return (p->*pfn)(rq, pRs); };
}

using GenRq = StTVIPGenOrderReq;
using GenRs = StTVIPGenOrderRes;
using PayRq = StTVIPPayOrderReq;
using PayRs = StTVIPPayOrderRes;
using SearchRq = StTVIPSearchPayResultReq;
using SearchRs = StTVIPSearchPayResultRes;
using AuthRq = StTVIPOrderAuthReq;
using AuthRs = StTVIPOrderAuthRes;
using FaultRq = StTVIPOrderExecFaultReq;
using ResultRq = StTVIPOrderExecResultReq;
using VerRq = StAGMIOVerificationReq;
using VerRs = StAGMIORerificationRes;
using EqRs = StTVIPEquipmentAuthRes;
using BaseRq = StTVIPBaseReq;
using BaseRs = StTVIPBaseRes;

std::vector<ST_OPERATION> Operations() {
    return {
        Operation<BaseRq, EqRs>(
            "equipmentAuth", Call(&CTVIPBizProc::equipmentAuth), {},
            {Text<EqRs>("szFtpIpAddr", &EqRs::szFtpIpAddr), Text<EqRs>("szFtpUserName", &EqRs::szFtpUserName),
             Text<EqRs>("szFtpUserPwd", &EqRs::szFtpUserPwd), Text<EqRs>("szNtpIpAddr", &EqRs::szNtpIpAddr),
             Int<EqRs>("iRetryCnt", &EqRs::iRetryCnt)}),
        Operation<BaseRq, BaseRs>("equipmentHeartbeat", Call(&CTVIPBizProc::equipmentHeartbeat), {}, {}),
        Operation<GenRq, GenRs>(
            "generateTicketorder", Call(&CTVIPBizProc::generateTicketorder),
            {Text<GenRq>("szPaymentCode", &GenRq::szPaymentCode), Text<GenRq>("szMsisdn", &GenRq::szMsisdn),
             Text<GenRq>("szIccid", &GenRq::szIccid), Text<GenRq>("szPaymentVendor", &GenRq::szPaymentVendor),
             Text<GenRq>("szServiceId", &GenRq::szServiceId),
             Text<GenRq>("szSourceStationCode", &GenRq::szSourceStationCode),
             Text<GenRq>("szDestStationCode", &GenRq::szDestStationCode),
             Int<GenRq>("iTicketPrice", &GenRq::iTicketPrice), Int<GenRq>("iTicketNum", &GenRq::iTicketNum),
             Text<GenRq>("szSingleTicketType", &GenRq::szSingleTicketType)},
            {Text<GenRs>("szPartnerNo", &GenRs::szPartnerNo), Text<GenRs>("szOrderNo", &GenRs::szOrderNo),
             Text<GenRs>("szProdName", &GenRs::szProdName), Text<GenRs>("szProdDesc", &GenRs::szProdDesc),
             Text<GenRs>("szPayType", &GenRs::szPayType), Int<GenRs>("iAmount", &GenRs::iAmount),
             Text<GenRs>("szAccount", &GenRs::szAccount), Text<GenRs>("szNotifyUrl", &GenRs::szNotifyUrl),
             Text<GenRs>("szMerchantCert", &GenRs::szMerchantCert),
             Int<GenRs>("iTimeout", &GenRs::iTimeout)}),
        Operation<SearchRq, SearchRs>("searchPayResult", Call(&CTVIPBizProc::searchPayResult),
                                      {Text<SearchRq>("szOrderNo", &SearchRq::szOrderNo)},
                                      {Text<SearchRs>("szPaymentAccount", &SearchRs::szPaymentAccount),
                                       Text<SearchRs>("szPaymentDate", &SearchRs::szPaymentDate),
                                       Int<SearchRs>("iAmount", &SearchRs::iAmount),
                                       Text<SearchRs>("szPaymentResult", &SearchRs::szPaymentResult),
                                       Text<SearchRs>("szPaymentDesc", &SearchRs::szPaymentDesc)}),
        Operation<PayRq, PayRs>(
            "payOrder", Call(&CTVIPBizProc::payOrder),
            {Text<PayRq>("szOrderNo", &PayRq::szOrderNo), Text<PayRq>("szPaymentCode", &PayRq::szPaymentCode),
             Text<PayRq>("szPaymentVendor", &PayRq::szPaymentVendor), Int<PayRq>("iAmount", &PayRq::iAmount)},
            {Text<PayRs>("szPaymentResult", &PayRs::szPaymentResult),
             Text<PayRs>("szPaymentDesc", &PayRs::szPaymentDesc),
             Text<PayRs>("szOrderToken", &PayRs::szOrderToken)}),
        Operation<AuthRq, AuthRs>("outTicketAuth", Call(&CTVIPBizProc::outTicketAuth),
                                  {Text<AuthRq>("szOrderNo", &AuthRq::szOrderNo),
                                   Text<AuthRq>("szOrderToken", &AuthRq::szOrderToken)},
                                  {Text<AuthRs>("szOrderNo", &AuthRs::szOrderNo),
                                   Text<AuthRs>("szUserMsisdn", &AuthRs::szUserMsisdn),
                                   Text<AuthRs>("szSourceStationCode", &AuthRs::szSourceStationCode),
                                   Text<AuthRs>("szDestStationCode", &AuthRs::szDestStationCode),
                                   Int<AuthRs>("iTicketPrice", &AuthRs::iTicketPrice),
                                   Int<AuthRs>("iTicketNum", &AuthRs::iTicketNum),
                                   Text<AuthRs>("szSingleTicketType", &AuthRs::szSingleTicketType)}),
        Operation<StTVIPOrderExecStartReq, BaseRs>(
            "notifyOrderStartExe", Call(&CTVIPBizProc::notifyOrderStartExe),
            {Text<StTVIPOrderExecStartReq>("szOrderNo", &StTVIPOrderExecStartReq::szOrderNo)}, {}),
        Operation<FaultRq, BaseRs>("orderExeFaultNotify", Call(&CTVIPBizProc::orderExeFaultNotify),
                                   {Text<FaultRq>("szOrderNo", &FaultRq::szOrderNo),
                                    Int<FaultRq>("iTakeSingleTicketNum", &FaultRq::iTakeSingleTicketNum),
                                    Text<FaultRq>("szFaultOccurDate", &FaultRq::szFaultOccurDate),
                                    Text<FaultRq>("szFaultSlipSeq", &FaultRq::szFaultSlipSeq),
                                    Text<FaultRq>("szErrorCode", &FaultRq::szErrorCode),
                                    Text<FaultRq>("szErrorMessage", &FaultRq::szErrorMessage)},
                                   {}),
        Operation<ResultRq, BaseRs>(
            "orderExeResultNotify", Call(&CTVIPBizProc::orderExeResultNotify),
            {Text<ResultRq>("szOrderNo", &ResultRq::szOrderNo),
             Int<ResultRq>("iTakeSingleTicketNum", &ResultRq::iTakeSingleTicketNum),
             Text<ResultRq>("szTakeSingleTicketDate", &ResultRq::szTakeSingleTicketDate)},
            {}),
        Operation<StTVIPFileNotifyReq, BaseRs>("fileNotify", Call(&CTVIPBizProc::fileNotify), {}, {}, false,
                                               true),
        Operation<VerRq, VerRs>(
            "AGMIOVerification",
            [](CTVIPBizProc* p, const VerRq& rq, VerRs* pRs) {
                return static_cast<CTVIPBizProcDoDarov*>(p)->AGMIOVerification(rq, pRs);
            },
            {Text<VerRq>("szOrderNo", &VerRq::szOrderNo), Text<VerRq>("szOrderToken", &VerRq::szOrderToken),
             Text<VerRq>("entryExitFlag", &VerRq::entryExitFlag)},
            {Text<VerRs>("szOrderNo", &VerRs::szOrderNo), Text<VerRs>("userMsisdn", &VerRs::userMsisdn),
             Text<VerRs>("pickupStationCode", &VerRs::pickupStationCode),
             Text<VerRs>("getOffStationCode", &VerRs::getOffStationCode),
             Int<VerRs>("singleTicketPrice", &VerRs::singleTicketPrice),
             Int<VerRs>("singleTicketNum", &VerRs::singleTicketNum),
             Text<VerRs>("singleTicketType", &VerRs::singleTicketType),
             Text<VerRs>("openDoorFlag", &VerRs::openDoorFlag),
             Text<VerRs>("operationMode", &VerRs::operationMode)},
            true),
    };
}

int Usage(const char* pszWhy) {
    if (pszWhy) fprintf(stderr, "bizcall: %s\n", pszWhy);
    fputs(USAGE, stderr);
    return 2;
}

// "a:b" into its two parts at the first colon; false without one.
bool SplitPair(const std::string& s, std::pair<std::string, std::string>* pPair) {
    const size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    *pPair = {s.substr(0, colon), s.substr(colon + 1)};
    return true;
}

// "C,S,R" into three ints.
bool ParseTimeouts(const std::string& s, int* piTimeouts) {
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = i < 2 ? s.find(',', at) : s.size();
        if (comma == std::string::npos || !ParseInt(s.substr(at, comma - at), &piTimeouts[i])) return false;
        at = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string strClass;
    std::string strUrl;
    bool bUrl = false;
    int aiTimeouts[3] = {5, 5, 5};
    bool bSsl = false;
    std::string strOperation;
    ST_CALL_ARGS args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool bHasValue = i + 1 < argc;
        if (!strOperation.empty()) {
            const size_t eq = a.find('=');
            if (eq == std::string::npos || eq == 0) return Usage(("not member=value: " + a).c_str());
            const std::string name = a.substr(0, eq);
            const std::string value = a.substr(eq + 1);
            std::pair<std::string, std::string> pair;
            if (name == "attr" || name == "file") {
                if (!SplitPair(value, &pair))
                    return Usage((a + ": two parts joined by ':' expected").c_str());
                (name == "attr" ? args.vAttrs : args.vFiles).push_back(pair);
            } else {
                args.vMembers.emplace_back(name, value);
            }
        } else if (a == "--class" && bHasValue) {
            strClass = argv[++i];
        } else if (a == "--url" && bHasValue) {
            strUrl = argv[++i];
            bUrl = true;
        } else if (a == "--timeouts" && bHasValue) {
            if (!ParseTimeouts(argv[++i], aiTimeouts)) return Usage("--timeouts takes three numbers C,S,R");
        } else if (a == "--ssl") {
            bSsl = true;
        } else if (!a.empty() && a[0] != '-') {
            strOperation = a;
        } else {
            return Usage(nullptr);
        }
    }
    if (strClass.empty() || !bUrl || strOperation.empty()) return Usage(nullptr);

    CTVIPBizProcFactory& factory = CTVIPBizProcFactory::Instance();
    if (!factory.IsRegistered(strClass)) return Usage(("no class \"" + strClass + "\"").c_str());
    const std::vector<ST_OPERATION> vOps = Operations();
    const ST_OPERATION* pOp = nullptr;
    for (const ST_OPERATION& op : vOps) {
        if (strOperation == op.pszName) pOp = &op;
    }
    if (!pOp) return Usage(("no operation \"" + strOperation + "\"").c_str());
    if (pOp->bMetroOnly && strClass != "CTVIPBizProcDoDarov")
        return Usage((strOperation + " is an operation of CTVIPBizProcDoDarov").c_str());
    if (!pOp->bFiles && !args.vFiles.empty()) return Usage((strOperation + " takes no files").c_str());
    // Members and values are checked before the object is made.
    if (pOp->fnRun(args, nullptr) != 0) return Usage(nullptr);

    std::unique_ptr<CTVIPBizProc> pProc(
        factory.CreateObject(strClass, &strUrl[0], aiTimeouts[0], aiTimeouts[1], aiTimeouts[2], bSsl));
    if (!pProc) return Usage(("no class \"" + strClass + "\"").c_str());
    if (pOp->bMetroOnly && !dynamic_cast<CTVIPBizProcDoDarov*>(pProc.get()))
        return Usage((strOperation + " is an operation of CTVIPBizProcDoDarov").c_str());
    return pOp->fnRun(args, pProc.get()) == 0 ? 0 : 1;
}
