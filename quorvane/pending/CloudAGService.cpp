/*
 * Backs the cloud gate service with fixed answers and call records. QR checks and trades refuse
 * every code, and the usage-data builder writes a single QR record. The status and flow uploads
 * log their arguments under one mutex, so tests can read them back and reset them. Results and the
 * flow hook are set through the Set methods before the uploads run, and the heartbeat only counts
 * calls.
 */
#include "CloudAGService.h"

#include <cstdint>
#include <cstring>

#include "TpuVurRecords.h"

// Process-wide instance behind the header's extern declaration.
CCloudAGService g_cloudAgService;

CCloudAGService::~CCloudAGService() = default;
void CCloudAGService::InitService() {}

// ---- QR passage ----------------------------------------------------------------------------------

namespace {

const int kQrCheckRefused = 4;     // no code, or QR ticket support off
// The outputs are cleared to these sizes, so callers must pass buffers at least this large.
const int kOrderNoSize = 256;      // the caller's order number buffer
const int kOrderTokenSize = 1024;  // the caller's order token buffer
// The order number fills record bytes 2 to 33, and the price follows at byte 34.
const int kUdOrderNoLen = 32;      // the order number's room in a QR usage-data record

}  // namespace

int CCloudAGService::CheckIsValidQRCode(int iLength, char* pszCode, int* piChannelType, char* pszOrderNo,
                                        char* pszOrderToken, bool) {
    // The outputs are reset before any check, so every return leaves them zeroed.
    if (piChannelType != nullptr) *piChannelType = 0;
    if (pszOrderNo != nullptr) memset(pszOrderNo, 0, kOrderNoSize);
    if (pszOrderToken != nullptr) memset(pszOrderToken, 0, kOrderTokenSize);
    // Both paths return the refusal code, so no code is ever accepted here.
    if (pszCode == nullptr || iLength < 1 || !g_IsSupportQRCode) return kQrCheckRefused;
    return kQrCheckRefused;
}

int CCloudAGService::ExeTicketTrade(bool, int, char*, int*, char*, char*, __TRANRESULT_VUR*, _ST_TPU_ERROR_INFO_*,
                                    _ST_UD_DATA_VUR_*) {
    // No argument is read or written.
    return -1;
}

void CCloudAGService::CreateDoDarovUD(char* pszOrderNo, _ST_UD_DATA_VUR_* pstUd, bool bEntry, int iPrice) {
    if (pstUd == nullptr) return;
    // Zeroing first pads the order number field when the number is shorter than 32 bytes.
    memset(pstUd, 0, sizeof *pstUd);
    ST_SINGLE_UD_DATA_VUR& stRecord = pstUd->arSingleUdDataProjList[0];
    uint8_t* p = stRecord.trandata;
    memcpy(p, bEntry ? "53" : "54", 2);
    // Copies at most 32 bytes and adds no terminator, so a 40-byte number keeps only its first 32.
    if (pszOrderNo != nullptr) memcpy(p + 2, pszOrderNo, strnlen(pszOrderNo, kUdOrderNoLen));
    const uint32_t uPrice = static_cast<uint32_t>(iPrice);
    // The price is written little-endian: 300 (0x12C) becomes 2C 01 00 00 at bytes 34 to 37, and
    // -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i) p[2 + kUdOrderNoLen + i] = static_cast<uint8_t>((uPrice >> (8 * i)) & 0xFF);
    // 2 kind bytes + 32 order bytes + 4 price bytes = 38.
    stRecord.tranlen = static_cast<uint16_t>(2 + kUdOrderNoLen + 4);
    stRecord.TranType = CARD_PHY_TYPE_QRCODE;
    pstUd->ucUdCount = 1;
}

// ---- device monitor uploads of the ticket share threads ----

int CCloudAGService::SynDeviceStatusList(char* pszDeviceStatus, int iCount, char** ppszPairs) {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    // ppszPairs is read as a flat array of 2 * iCount strings, key then value. Null entries are
    // kept as empty strings, and a null array records no pairs.
    ST_STATUS_LIST_CALL stCall;
    stCall.strDeviceStatus = pszDeviceStatus ? pszDeviceStatus : "";
    for (int i = 0; ppszPairs != nullptr && i < iCount; ++i)
        stCall.vecPairs.emplace_back(ppszPairs[2 * i] ? ppszPairs[2 * i] : "",
                                     ppszPairs[2 * i + 1] ? ppszPairs[2 * i + 1] : "");
    m_vecStatusCalls.push_back(stCall);
    return m_iStatusListResult;
}

int CCloudAGService::UploadAgFlow(int iCount, char** ppszRecords) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_UploadMutex);
        std::vector<FlowRecord> vecRecords;
        for (int i = 0; ppszRecords != nullptr && i < iCount; ++i) {
            FlowRecord record;
            // Each record takes 5 consecutive strings, so record i starts at index 5 * i.
            for (int f = 0; f < 5; ++f) record[f] = ppszRecords[5 * i + f] ? ppszRecords[5 * i + f] : "";
            vecRecords.push_back(record);
        }
        m_vecFlowCalls.push_back(vecRecords);
        // The hook is copied under the lock and run after the lock is released, so it may call the
        // Set and read-back methods without deadlocking.
        hook = m_UploadFlowHook;
    }
    if (hook) hook();
    // The result is read after the hook runs, so a hook that calls SetUploadFlowResult changes
    // this call's answer.
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    return m_iUploadFlowResult;
}

void CCloudAGService::SetStatusListResult(int iResult) {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    m_iStatusListResult = iResult;
}

void CCloudAGService::SetUploadFlowResult(int iResult) {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    m_iUploadFlowResult = iResult;
}

void CCloudAGService::SetUploadFlowHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    m_UploadFlowHook = std::move(hook);
}

std::vector<CCloudAGService::ST_STATUS_LIST_CALL> CCloudAGService::StatusListCalls() const {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    // Returns a copy, so later calls leave a snapshot already taken unchanged.
    return m_vecStatusCalls;
}

std::vector<std::vector<CCloudAGService::FlowRecord>> CCloudAGService::UploadFlowCalls() const {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    return m_vecFlowCalls;
}

void CCloudAGService::ClearUploadCalls() {
    std::lock_guard<std::mutex> lock(m_UploadMutex);
    m_vecStatusCalls.clear();
    m_vecFlowCalls.clear();
}

// ---- heartbeat (no service yet) ----
#include <atomic>

namespace {
// One counter for the whole process, shared by every instance.
std::atomic<int> g_iHeartbeatCalls{0};
}  // namespace

int CCloudAGService::SendHeartbeat() {
    ++g_iHeartbeatCalls;
    return -1;
}

int CCloudAGService::HeartbeatCallCount() const { return g_iHeartbeatCalls.load(); }
