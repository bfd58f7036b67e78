/*
 * Converts the reader-information and reader-parameter records to and from their fixed wire
 * layouts, one field after another in declaration order. Two small cursor classes walk a raw
 * buffer: the writer copies each field and advances, and the reader copies each field back and
 * advances. Neither cursor checks bounds, so every public function first compares the buffer
 * length with the layout's full size and only then walks. Decoding fills a local record and
 * assigns it to the caller's record only at the end.
 */
#include "TpuVurRecordCodec.h"

#include <cstring>

namespace {

class CWriter {
  public:
    explicit CWriter(uint8_t* p) : m_p(p) {}
    // N comes from the array's declared size, so a field's width in the layout is always its width
    // in the record; the assertion limits it to byte arrays.
    template <size_t N, typename T>
    void Bytes(const T (&a)[N]) {
        static_assert(sizeof(T) == 1, "byte fields only");
        memcpy(m_p + m_n, a, N);
        m_n += N;
    }
    void Byte(uint8_t b) { m_p[m_n++] = b; }
    size_t Size() const { return m_n; }

  private:
    uint8_t* m_p;
    size_t m_n = 0;
};

class CReader {
  public:
    explicit CReader(const uint8_t* p) : m_p(p) {}
    template <size_t N, typename T>
    void Bytes(T (&a)[N]) {
        static_assert(sizeof(T) == 1, "byte fields only");
        memcpy(a, m_p + m_n, N);
        m_n += N;
    }
    template <size_t N>
    void Text(char (&a)[N]) {
        Bytes(a);
        // Forces termination inside the field, so a 21-byte version field decodes to at most 20
        // characters even when the peer filled every byte.
        a[N - 1] = '\0';
    }
    uint8_t Byte() { return m_p[m_n++]; }
    size_t Size() const { return m_n; }

  private:
    const uint8_t* m_p;
    size_t m_n = 0;
};

}  // namespace

size_t EncodeTpuInfo(const TPUINFO_VUR& stInfo, uint8_t* pOut, size_t nCap) {
    if (pOut == nullptr || nCap < TPUINFO_VUR_WIRE_SIZE) return 0;
    CWriter w(pOut);
    w.Bytes(stInfo.DeviceCode);
    w.Bytes(stInfo.SoftWareVer);
    w.Bytes(stInfo.TpuSoftWareOriginVer);
    w.Bytes(stInfo.FirmwareVer);
    w.Bytes(stInfo.HardwareVer);
    w.Bytes(stInfo.BMACPSAMID);
    w.Bytes(stInfo.BMACISAMID);
    w.Bytes(stInfo.ACCPSAMID);
    w.Bytes(stInfo.ACCISAMID);
    w.Byte(stInfo.ucSamCount);
    // All ten entries are written whatever ucSamCount says: 129 + 10 x 21 = 339 bytes.
    for (const SINGLE_SAM_INFO_VUR& stSam : stInfo.arSamInfoList) {
        w.Byte(stSam.CHANNEL_NUM);
        w.Bytes(stSam.SAM_ID);
    }
    return w.Size();
}

bool DecodeTpuInfo(const uint8_t* pIn, size_t nLen, TPUINFO_VUR* pInfo) {
    if (pIn == nullptr || pInfo == nullptr || nLen < TPUINFO_VUR_WIRE_SIZE) return false;
    TPUINFO_VUR stInfo;
    CReader r(pIn);
    r.Bytes(stInfo.DeviceCode);
    r.Text(stInfo.SoftWareVer);
    r.Text(stInfo.TpuSoftWareOriginVer);
    r.Text(stInfo.FirmwareVer);
    r.Text(stInfo.HardwareVer);
    r.Bytes(stInfo.BMACPSAMID);
    r.Bytes(stInfo.BMACISAMID);
    r.Bytes(stInfo.ACCPSAMID);
    r.Bytes(stInfo.ACCISAMID);
    stInfo.ucSamCount = r.Byte();
    for (SINGLE_SAM_INFO_VUR& stSam : stInfo.arSamInfoList) {
        stSam.CHANNEL_NUM = r.Byte();
        r.Bytes(stSam.SAM_ID);
    }
    *pInfo = stInfo;
    return true;
}

size_t EncodeParaInfo(const PARAINFO_VUR& stInfo, uint8_t* pOut, size_t nCap) {
    if (pOut == nullptr || nCap < PARAINFO_VUR_WIRE_SIZE) return 0;
    CWriter w(pOut);
    w.Bytes(stInfo.ParaID);
    w.Bytes(stInfo.ParaVer);
    w.Bytes(stInfo.TakeEffectTime);
    w.Byte(stInfo.VerType);
    return w.Size();
}

bool DecodeParaInfo(const uint8_t* pIn, size_t nLen, PARAINFO_VUR* pInfo) {
    if (pIn == nullptr || pInfo == nullptr || nLen < PARAINFO_VUR_WIRE_SIZE) return false;
    PARAINFO_VUR stInfo;
    CReader r(pIn);
    r.Bytes(stInfo.ParaID);
    r.Text(stInfo.ParaVer);
    r.Bytes(stInfo.TakeEffectTime);
    stInfo.VerType = r.Byte();
    *pInfo = stInfo;
    return true;
}
