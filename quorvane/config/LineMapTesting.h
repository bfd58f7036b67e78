// Test helpers of the line-map export: line-map (0013), line (0001) and station (0002) files written
// byte by byte, big-endian, without the process's codec.
//
// Only tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linemap_testing {

// Big-endian bytes.
class CBe {
  public:
    CBe& U8(unsigned v) {
        m_s += static_cast<char>(v & 0xFFu);
        return *this;
    }
    CBe& U16(unsigned v) { return U8(v >> 8).U8(v); }
    CBe& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFFu); }
    CBe& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    CBe& Bytes(const std::string& s) {
        m_s += s;
        return *this;
    }
    // A fixed-width text: the text, then spaces.
    CBe& Text(const std::string& s, size_t n) { return Bytes(s + std::string(n - s.size(), ' ')); }
    const std::string& Str() const { return m_s; }

  private:
    std::string m_s;
};

const char* const kVersion = "\x20\x24\x05\x01\x08\x3A\xBC";  // ParaVer; read as "20240501083abc"

struct ST_BUTTON {
    uint8_t ucType;
    uint16_t usCode;
    int32_t x, y, w, h;
};

struct ST_MAP {
    uint8_t ucId;
    uint8_t ucLanguage;
    std::string strPicture;
    std::vector<ST_BUTTON> buttons;
};

inline CBe& Button(CBe& be, const ST_BUTTON& b) {
    return be.U8(b.ucType).U8(0x5A).U16(b.usCode).I32(b.x).I32(b.y).I32(b.w).I32(b.h);
}

// One map as the file holds it.
inline std::string MapBytes(const ST_MAP& m) {
    CBe be;
    be.U8(m.ucId).U8(m.ucLanguage).I32(static_cast<int32_t>(m.strPicture.size())).Bytes(m.strPicture);
    be.U32(static_cast<uint32_t>(m.buttons.size()));
    for (const ST_BUTTON& b : m.buttons) Button(be, b);
    return be.Str();
}

// A data-pack packet: a 45-byte header with the message type at byte 12, the body, a 4-byte trailer.
inline std::string Packet(uint16_t usType, const std::string& strBody) {
    CBe be;
    be.U32(0x44504B54).U32(1).U32(0x0301A001).U16(usType);
    be.Bytes(std::string(45 - be.Str().size(), '\0')).Bytes(strBody).U32(0);
    return be.Str();
}

// The line-map packet of the maps.
inline std::string LineMapFile(const std::vector<ST_MAP>& maps) {
    CBe be;
    be.Bytes(std::string(kVersion, 7)).U8(static_cast<unsigned>(maps.size()));
    for (const ST_MAP& m : maps) be.Bytes(MapBytes(m));
    return Packet(0x0013, be.Str());
}

// The head of a line-map file (header, ParaVer, map count) followed by the given bytes.
inline std::string LineMapHead(unsigned uiMaps, const std::string& strRest) {
    return Packet(0x0013, CBe().Bytes(std::string(kVersion, 7)).U8(uiMaps).Bytes(strRest).Str());
}

// Lines of the given ids.
inline std::string LinesFile(const std::vector<uint8_t>& lineIds) {
    CBe be;
    be.Bytes(std::string(kVersion, 7)).U16(static_cast<unsigned>(lineIds.size()));
    for (uint8_t id : lineIds)
        be.U8(1).U8(1).U8(id).Text("Line", 40).Text("Line", 40).Text("L", 40).Bytes(std::string(12, '\0'));
    return Packet(0x0001, be.Str());
}

struct ST_STATION {
    uint8_t ucLine, ucStation;
    std::string strNameGbk, strNameEn;
};

inline std::string StationsFile(const std::vector<ST_STATION>& stations) {
    CBe be;
    be.Bytes(std::string(kVersion, 7)).U16(static_cast<unsigned>(stations.size()));
    for (const ST_STATION& s : stations)
        be.U8(s.ucLine).U8(s.ucStation).Text(s.strNameGbk, 40).Text(s.strNameEn, 40);
    return Packet(0x0002, be.Str());
}

}  // namespace linemap_testing
