// Batch files: the usage-data temp files of "/data/Afc/Data/tran_data/" packed into the day's batch
// files in "send/" (layout in BatchFile.h), their serial numbers, and the append of one record.
//
// Batch kinds by transaction source (type word, serial range):
//   201 QR code   "TRX" 1 to 500
//   16            "TCD" 1 to 999   (city form: with the card records)
//   any other     "TRX" 501 to 999
// Name: send/<type><station>.<device code from its 7th character>.<YYYYMMDD>.<serial %03d>.
//
// A packing cycle never loses nor doubles a record, wherever the process ends:
//   1. the temp files are read and given their batches, and all of it (names, records) is written
//      whole to the journal "tran_data/pack/journal" before any batch is made;
//   2. each batch is written whole to "pack/batch.<n>" (flushed), renamed into send/ without replacing
//      (send/ flushed), and only then are its temp files removed (each one only while it still holds
//      the journal's record);
//   3. the temp files' folder is flushed and the journal removed; a temp file that could not be
//      removed is named in "pack/removals" first, and later cycles remove it instead of packing it.
// A journal found at start or before a cycle is finished first: a batch already in send/ or sended/ with
// the journal's bytes is kept, a missing one is made again from the journal's records under the same
// name, with the same bytes. A name that holds other bytes is left as it is, and the temp files of its
// records stay to be packed by a later cycle under a free serial. Names in pack/ hold neither "TRX" nor
// "TCD", so neither the packer nor the upload takes them.
//
// A serial is taken from the listings of send/ and sended/. When either cannot be listed whole, the
// serial cannot be told: that kind's temp files wait for a later cycle. Each serial given is looked up
// by its name in both folders as well, and one that is taken is passed over.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BatchFile.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubCrc.h"
#include "PubSleByteTrans.h"
#include "SpecParamAnalysis.h"
#include "TicketProcess.h"

namespace {

const char kSendDir[] = "/data/Afc/Data/tran_data/send";
const char kSentDir[] = "/data/Afc/Data/tran_data/sended";
const char kPackDir[] = "/data/Afc/Data/tran_data/pack";
const char kJournalName[] = "journal";
const char kRemovalsName[] = "removals";
const char kPartPrefix[] = "batch.";
const char kCityForm[] = "5180";
const int kQrSource = 201;
const int kTcdSource = 16;
const size_t kStreamChunk = 65536;

struct ST_BATCH_KIND {
    const char* pszType;
    int iMin;
    int iMax;
};
enum { KIND_QR = 0, KIND_CARD = 1, KIND_TCD = 2, KIND_COUNT = 3 };
const ST_BATCH_KIND kKinds[KIND_COUNT] = {{"TRX", 1, 500}, {"TRX", 501, 999}, {"TCD", 1, 999}};

int KindOf(int iTxnSource, bool bCityForm) {
    if (iTxnSource == kQrSource) return KIND_QR;
    // City form: TCD records go with the card records, in "TRX" batches of the card range.
    if (iTxnSource == kTcdSource && !bCityForm) return KIND_TCD;
    return KIND_CARD;
}

// What the batch names are made of: station code, the device code from its seventh character, the
// day, and the city code that chooses the form.
struct ST_BATCH_NAMING {
    char szStation[32];
    std::string strDeviceTail;
    char szCity[32];
    char szDate[9];
    char szDateTime[15];
};

ST_BATCH_NAMING ReadNaming() {
    ST_BATCH_NAMING st;
    memset(st.szStation, 0, sizeof st.szStation);
    memset(st.szCity, 0, sizeof st.szCity);
    char szDevice[32] = {0};
    g_SpecParam.GetSpecParamValue(STATION_CODE, st.szStation, sizeof st.szStation);
    g_SpecParam.GetSpecParamValue(DEVICE_CODE, szDevice, sizeof szDevice);
    g_SpecParam.GetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, st.szCity, sizeof st.szCity);
    st.strDeviceTail = strlen(szDevice) > 6 ? szDevice + 6 : "";
    char szTime[7] = {0};
    GetLocalTime(st.szDate, szTime);
    snprintf(st.szDateTime, sizeof st.szDateTime, "%.8s%.6s", st.szDate, szTime);
    return st;
}

bool IsCityForm(const ST_BATCH_NAMING& st) { return strcmp(st.szCity, kCityForm) == 0; }

std::string Prefix(const char* pszType, const ST_BATCH_NAMING& st) {
    return std::string(pszType) + st.szStation + "." + st.strDeviceTail + "." + st.szDate;
}

// The batch's path before the data root.
std::string BatchName(const std::string& strPrefix, int iSerial) {
    char szSerial[16];
    snprintf(szSerial, sizeof szSerial, ".%03d", iSerial);
    return std::string(kSendDir) + "/" + strPrefix + szSerial;
}

std::string BaseName(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

std::string FolderOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? "." : strPath.substr(0, nSlash);
}

// 1 when the name is there, 0 when it is not, -1 when that cannot be told (errno).
int Exists(const std::string& strPath) {
    struct stat st;
    if (platform::LstatFile(strPath, &st) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

void MakeFolder(const char* pszDir) {
    const std::string strDir = platform::DataPath(pszDir);
    if (access(strDir.c_str(), R_OK) != 0 && platform::MakeDirs(strDir) != 0)
        g_LogOper.LogError(0, 0, "[%s][%d] Make Dir [%s] Error: [%s]", __FILE__, __LINE__, strDir.c_str(),
                           strerror(errno));
}

void LogOpenError(const char* pszFunction, int iLine, const std::string& strPath, int iErr) {
    g_LogOper.LogFatal(0, 0, "[%s][%s][%d] file Open Error is = [%s], error: [%s]\n", __FILE__, pszFunction,
                       iLine, strPath.c_str(), strerror(iErr));
}

// A regular file (a folder, link or device of a matching name is no temp file).
bool IsRegularEntry(const std::string& strDir, const platform::FolderEntry& stEntry) {
    if (stEntry.type == DT_REG) return true;
    if (stEntry.type != DT_UNKNOWN) return false;
    struct stat st;
    return platform::LstatFile(strDir + "/" + stEntry.name, &st) == 0 && S_ISREG(st.st_mode);
}

// ---- one record appended to a standard batch ------------------------------------------------------
enum EM_APPEND { APPEND_OK, APPEND_FULL, APPEND_BAD, APPEND_IO };

int ReadAt(int fd, unsigned char* p, size_t n, off_t at) {
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t k = pread(fd, p + nDone, n - nDone, at + static_cast<off_t>(nDone));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return k < 0 ? errno : EIO;
        nDone += static_cast<size_t>(k);
    }
    return 0;
}

int WriteAt(int fd, const void* p, size_t n, off_t at) {
    const char* pc = static_cast<const char*>(p);
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t k = pwrite(fd, pc + nDone, n - nDone, at + static_cast<off_t>(nDone));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return k < 0 ? errno : EIO;
        nDone += static_cast<size_t>(k);
    }
    return 0;
}

// Appends the record to the batch at strPath (created when missing or empty). A batch whose trailer
// does not verify, or whose count disagrees with its bytes, is APPEND_BAD and left as it is; one of
// 1000 records or more is APPEND_FULL. The CRC is computed over the file in pieces; a read or write
// failure is APPEND_IO (logged) with the batch as it was.
int AppendToBatch(const std::string& strPath, const std::string& strUd, int iSerial,
                  const ST_BATCH_NAMING& stNaming, std::string* pstrWhy) {
    const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        LogOpenError("SaveUdToFile", __LINE__, strPath, errno);
        return APPEND_IO;
    }
    struct stat stFile;
    if (fstat(fd, &stFile) != 0 || !S_ISREG(stFile.st_mode)) {
        close(fd);
        *pstrWhy = "not a regular file";
        return APPEND_BAD;
    }
    ST_BATCH_HEADER stNew;
    BatchStationBcd(stNaming.szStation, stNew.aucStation);
    BatchTimeBcd(stNaming.szDateTime, stNew.aucCreated);
    BatchTimeBcd(stNaming.szDateTime, stNew.aucLastAppend);
    stNew.usSerial = static_cast<uint16_t>(iSerial);

    const size_t nSize = static_cast<size_t>(stFile.st_size);
    int iErr = 0;
    if (nSize == 0) {  // new (or created empty and never written)
        const std::string strBytes = BatchBuild(stNew, {strUd});
        iErr = WriteAt(fd, strBytes.data(), strBytes.size(), 0);
        if (iErr != 0 && ftruncate(fd, 0) != 0) {
            // the failure is reported below; an empty file is taken as new again
        }
    } else {
        if (nSize < BATCH_HEADER_LEN + BATCH_TRAILER_LEN) {
            close(fd);
            *pstrWhy = "too short for a batch";
            return APPEND_BAD;
        }
        const off_t atTrailer = static_cast<off_t>(nSize - BATCH_TRAILER_LEN);
        unsigned char aucOld[BATCH_HEADER_LEN] = {0}, aucTrailer[BATCH_TRAILER_LEN] = {0};
        iErr = ReadAt(fd, aucOld, sizeof aucOld, 0);
        if (iErr == 0) iErr = ReadAt(fd, aucTrailer, sizeof aucTrailer, atTrailer);
        ST_BATCH_HEADER stOld;
        BatchDecodeHeader(aucOld, &stOld);
        uint32_t uiTrailerCrc = 0;
        if (iErr == 0 && !BatchTrailerCrc(aucTrailer, &uiTrailerCrc)) {
            close(fd);
            *pstrWhy = "no trailer";
            return APPEND_BAD;
        }
        if (iErr == 0 && !BatchCountFits(stOld.iCount, nSize - BATCH_HEADER_LEN - BATCH_TRAILER_LEN)) {
            close(fd);
            *pstrWhy = "count " + std::to_string(stOld.iCount) + " disagrees with its bytes";
            return APPEND_BAD;
        }
        if (iErr == 0 && stOld.iCount >= BATCH_MAX_RECORDS) {
            close(fd);
            return APPEND_FULL;
        }
        // The old content checked and the new one's CRC in one pass over the records.
        stNew = stOld;
        BatchTimeBcd(stNaming.szDateTime, stNew.aucLastAppend);
        stNew.iCount = stOld.iCount + 1;
        unsigned char aucNew[BATCH_HEADER_LEN];
        BatchEncodeHeader(stNew, aucNew);
        uint32_t uiOldCrc = Crc32(aucOld, sizeof aucOld);
        uint32_t uiNewCrc = Crc32(aucNew, sizeof aucNew);
        std::vector<unsigned char> buf(kStreamChunk);
        for (off_t at = BATCH_HEADER_LEN; iErr == 0 && at < atTrailer;) {
            const size_t n = std::min(buf.size(), static_cast<size_t>(atTrailer - at));
            iErr = ReadAt(fd, buf.data(), n, at);
            uiOldCrc = Crc32(buf.data(), n, uiOldCrc);
            uiNewCrc = Crc32(buf.data(), n, uiNewCrc);
            at += static_cast<off_t>(n);
        }
        if (iErr == 0 && uiOldCrc != uiTrailerCrc) {
            close(fd);
            *pstrWhy = "trailer does not match its content";
            return APPEND_BAD;
        }
        if (iErr == 0) {
            uiNewCrc = Crc32(strUd.data(), strUd.size(), uiNewCrc);
            const std::string strTail = strUd + BatchTrailer(uiNewCrc);
            iErr = WriteAt(fd, strTail.data(), strTail.size(), atTrailer);
            if (iErr == 0) iErr = WriteAt(fd, aucNew, sizeof aucNew, 0);
            if (iErr != 0) {  // put the batch back as it was, as far as the disk lets us
                WriteAt(fd, aucOld, sizeof aucOld, 0);
                WriteAt(fd, aucTrailer, sizeof aucTrailer, atTrailer);
                if (ftruncate(fd, static_cast<off_t>(nSize)) != 0) {
                    // the batch no longer verifies and is left at the next append
                }
            }
        }
    }
    if (iErr == 0 && fsync(fd) != 0) iErr = errno;
    close(fd);
    if (iErr != 0) {
        LogOpenError("SaveUdToFile", __LINE__, strPath, iErr);
        return APPEND_IO;
    }
    return APPEND_OK;
}

// ---- the packing journal ----------------------------------------------------------------------------
std::string JournalPath() { return platform::DataPath(kPackDir) + "/" + kJournalName; }

std::string RemovalsPath() { return platform::DataPath(kPackDir) + "/" + kRemovalsName; }

enum EM_REMOVAL { REMOVAL_DONE = 0, REMOVAL_GONE = 1, REMOVAL_OTHER_RECORD = 2, REMOVAL_FAILED = 3 };

// Removes a temp file whose record is in a batch, only while it still holds that record (a name
// freed by the packer may be taken again by a later record). Only a file that is not there is gone,
// and only one read whole with other content holds another record. REMOVAL_FAILED: the file may still
// hold the packed record (its removal failed, or it could not be looked at or read): it is tried again
// later and never packed meanwhile.
EM_REMOVAL RemoveTmpFile(CTicketProcess& process, const ST_PACK_RECORD& stRecord) {
    const std::string strPath = platform::DataPath(stRecord.strTmpFile);
    struct stat st;
    if (platform::LstatFile(strPath, &st) != 0) {
        if (errno == ENOENT) return REMOVAL_GONE;  // removed before the cycle was cut short
        g_LogOper.LogError(0, 0, "[%s][%d] Stat tmp UD File [%s] Error: [%s]", __FILE__, __LINE__,
                           strPath.c_str(), strerror(errno));
        return REMOVAL_FAILED;
    }
    char aucUd[BATCH_RECORD_MAX];
    int iLen = 0, iSource = 0;
    std::string strName = stRecord.strTmpFile;
    const int iRead = process.ReadUdTmpFile(&strName[0], aucUd, &iLen, &iSource);
    if (iRead == -1) return REMOVAL_FAILED;  // logged; not read whole
    if (iRead != 0 || iSource != stRecord.iTxnSource ||
        std::string(aucUd, static_cast<size_t>(iLen)) != stRecord.strUd) {
        g_LogOper.LogWarn(0, 0, "[%s][%d] tmp UD File [%s] holds another record now: left.", __FILE__,
                          __LINE__, strPath.c_str());
        return REMOVAL_OTHER_RECORD;
    }
    if (unlink(strPath.c_str()) != 0) {
        g_LogOper.LogError(0, 0, "[%s][%d] Remove tmp UD File [%s] Error: [%s]", __FILE__, __LINE__,
                           strPath.c_str(), strerror(errno));
        return REMOVAL_FAILED;
    }
    return REMOVAL_DONE;
}

// The whole file; false (errno set) when it cannot be read.
bool ReadWhole(const std::string& strPath, std::string* pstrOut) {
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    pstrOut->clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int iErr = errno;
            close(fd);
            errno = iErr;
            return false;
        }
        if (n == 0) break;
        pstrOut->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

enum EM_BATCH_MADE { BATCH_MADE = 0, BATCH_WAITS = -1, BATCH_NAME_TAKEN = 1 };

// What the name holds against the batch's bytes: 1 the same bytes, 2 other bytes, 0 nothing, -1 when
// that cannot be told (errno).
int HoldsBatch(const std::string& strPath, const std::string& strBytes) {
    const int iThere = Exists(strPath);
    if (iThere != 1) return iThere;
    std::string strHeld;
    if (!ReadWhole(strPath, &strHeld)) return -1;
    return strHeld == strBytes ? 1 : 2;
}

// Makes one batch of the journal in send/ unless it is in send/ or sended/ already with the journal's
// bytes. BATCH_MADE (made now or before), BATCH_WAITS when it cannot be made or told made (logged:
// packing waits), BATCH_NAME_TAKEN when its name holds other bytes (logged: the batch is not made and
// its records are packed again).
EM_BATCH_MADE MakeBatch(const ST_PACK_JOURNAL& stJournal, size_t nIndex) {
    const ST_PACK_BATCH& stBatch = stJournal.batches[nIndex];
    const std::string strBase = BaseName(stBatch.strName);
    if (stBatch.strName != std::string(kSendDir) + "/" + strBase || strBase.empty() || strBase[0] == '.' ||
        stBatch.records.empty()) {
        g_LogOper.LogError(0, 0, "[%s][%d] Pack journal names no batch of the send folder: [%s], %d records.",
                           __FILE__, __LINE__, stBatch.strName.c_str(),
                           static_cast<int>(stBatch.records.size()));
        return BATCH_WAITS;
    }
    std::vector<std::string> records;
    for (const ST_PACK_RECORD& r : stBatch.records) records.push_back(r.strUd);
    std::string strBytes;
    if (stJournal.bCityForm) {
        strBytes = BatchBuildCity(records);
    } else {
        ST_BATCH_HEADER stHeader;
        memcpy(stHeader.aucStation, stJournal.aucStation, 2);
        BatchTimeBcd(stJournal.szDateTime, stHeader.aucCreated);
        BatchTimeBcd(stJournal.szDateTime, stHeader.aucLastAppend);
        stHeader.usSerial = stBatch.usSerial;
        stHeader.iCount = 0;
        strBytes = BatchBuild(stHeader, records);
    }
    const std::string strSend = platform::DataPath(stBatch.strName);
    const std::string strSent = platform::DataPath(std::string(kSentDir) + "/" + strBase);
    // Made already only with the journal's own bytes: a name that holds other ones is another batch
    // (one a listing did not show when the serial was given), never replaced.
    const int iInSend = HoldsBatch(strSend, strBytes);
    const int iInSent = iInSend == 1 ? 0 : HoldsBatch(strSent, strBytes);
    if (iInSend != 1 && iInSent != 1 && (iInSend < 0 || iInSent < 0)) {
        // Made again it could reach the server twice.
        g_LogOper.LogError(0, 0, "[%s][%d] Batch [%s] not told made or not: [%s], packing waits.", __FILE__,
                           __LINE__, strSend.c_str(), strerror(errno));
        return BATCH_WAITS;
    }
    int iHeld = iInSend == 1 || iInSent == 1 ? 1 : iInSend == 2 || iInSent == 2 ? 2 : 0;
    if (iHeld == 0) {
        const std::string strPart = platform::DataPath(kPackDir) + "/" + kPartPrefix + std::to_string(nIndex);
        unlink(strPart.c_str());  // left by a cycle cut short
        if (platform::WriteNewFile(strPart, strBytes) != 0) {
            LogOpenError("PackTmpUdFiles", __LINE__, strPart, errno);
            return BATCH_WAITS;
        }
        if (platform::RenameNoReplace(strPart, strSend) == 0) {
            g_LogOper.LogInfo(0, 0, "[%s][%d] Batch [%s] made: %d records, %d bytes.", __FILE__, __LINE__,
                              strSend.c_str(), static_cast<int>(records.size()),
                              static_cast<int>(strBytes.size()));
            return BATCH_MADE;
        }
        const int iErr = errno;
        unlink(strPart.c_str());
        if (iErr != EEXIST) {
            LogOpenError("PackTmpUdFiles", __LINE__, strSend, iErr);
            return BATCH_WAITS;
        }
        // Made meanwhile: the name is never written twice; what it holds tells whether it is this batch.
        const int iNow = HoldsBatch(strSend, strBytes);
        if (iNow < 0) {
            g_LogOper.LogError(0, 0, "[%s][%d] Batch [%s] not told made or not: [%s], packing waits.",
                               __FILE__, __LINE__, strSend.c_str(), strerror(errno));
            return BATCH_WAITS;
        }
        iHeld = iNow == 1 ? 1 : 2;
    }
    if (iHeld == 2) {
        g_LogOper.LogError(
            0, 0,
            "[%s][%d] Batch [%s] holds other bytes than the pack journal's: left as it is, its %d "
            "tmp UD file(s) wait for a free serial.",
            __FILE__, __LINE__, strBase.c_str(), static_cast<int>(records.size()));
        return BATCH_NAME_TAKEN;
    }
    g_LogOper.LogInfo(0, 0, "[%s][%d] Batch [%s] made already.", __FILE__, __LINE__, strSend.c_str());
    return BATCH_MADE;
}

// The list of packed temp files whose removal failed ("pack/removals", a journal whose batches name
// where the records went): true with it (empty when there is none), false when it cannot be read
// (logged: packing waits, since its files would be packed again).
bool ReadRemovals(ST_PACK_JOURNAL* pstRemovals) {
    pstRemovals->batches.clear();
    std::string strBytes;
    if (!ReadWhole(RemovalsPath(), &strBytes)) {
        if (errno == ENOENT) return true;
        g_LogOper.LogError(0, 0, "[%s][%d] Read pack removals [%s] Error: [%s], packing waits.", __FILE__,
                           __LINE__, RemovalsPath().c_str(), strerror(errno));
        return false;
    }
    if (!PackJournalDecode(reinterpret_cast<const unsigned char*>(strBytes.data()), strBytes.size(),
                           pstRemovals)) {
        g_LogOper.LogError(0, 0, "[%s][%d] Pack removals [%s] damaged (%d bytes), packing waits.", __FILE__,
                           __LINE__, RemovalsPath().c_str(), static_cast<int>(strBytes.size()));
        return false;
    }
    return true;
}

// Writes the list whole (removed when it names no file); false when it cannot be written (logged).
bool WriteRemovals(const ST_PACK_JOURNAL& stRemovals) {
    const bool bEmpty = std::all_of(stRemovals.batches.begin(), stRemovals.batches.end(),
                                    [](const ST_PACK_BATCH& b) { return b.records.empty(); });
    if (bEmpty) {
        if (unlink(RemovalsPath().c_str()) == 0 || errno == ENOENT) return true;
    } else {
        ST_PACK_JOURNAL stOut = stRemovals;
        stOut.batches.erase(std::remove_if(stOut.batches.begin(), stOut.batches.end(),
                                           [](const ST_PACK_BATCH& b) { return b.records.empty(); }),
                            stOut.batches.end());
        if (platform::ReplaceFile(RemovalsPath(), PackJournalEncode(stOut)) == 0) return true;
    }
    LogOpenError("PackTmpUdFiles", __LINE__, RemovalsPath(), errno);
    return false;
}

// Tries again to remove the packed temp files of the list. True with the files still there (never
// packed again); false when the list cannot be read or written (logged: packing waits).
bool FinishRemovals(CTicketProcess& process, int* pnPacked, std::set<std::string>* pLeft) {
    ST_PACK_JOURNAL stRemovals;
    if (!ReadRemovals(&stRemovals)) return false;
    if (stRemovals.batches.empty()) return true;
    bool bChanged = false;
    std::set<std::string> folders;
    for (ST_PACK_BATCH& stBatch : stRemovals.batches) {
        std::vector<ST_PACK_RECORD> left;
        for (ST_PACK_RECORD& r : stBatch.records) {
            const EM_REMOVAL emDone = RemoveTmpFile(process, r);
            folders.insert(platform::DataPath(FolderOf(r.strTmpFile)));
            if (emDone == REMOVAL_DONE) ++*pnPacked;
            if (emDone == REMOVAL_FAILED) {
                g_LogOper.LogError(0, 0, "[%s][%d] tmp UD File [%s] packed into [%s] already, still not removed.",
                                   __FILE__, __LINE__, r.strTmpFile.c_str(), stBatch.strName.c_str());
                left.push_back(std::move(r));
            } else {
                bChanged = true;
            }
        }
        stBatch.records.swap(left);
    }
    if (bChanged) {
        // The removals reach the disk before the list stops naming them: after a power cut a file the
        // list no longer names never comes back to be packed again.
        for (const std::string& strDir : folders) platform::SyncFolder(strDir);
        if (!WriteRemovals(stRemovals)) return false;
    }
    for (const ST_PACK_BATCH& stBatch : stRemovals.batches)
        for (const ST_PACK_RECORD& r : stBatch.records) pLeft->insert(r.strTmpFile);
    return true;
}

// Finishes the cycle of the journal, when there is one. 0 when there is none (any more), -1 when it
// stays for a later attempt (logged). *pnPacked grows by the temp files removed. A packed temp file
// that cannot be removed goes to the removal list before the journal goes, so that it is never packed
// again and holds back no other.
int CompletePacking(CTicketProcess& process, int* pnPacked) {
    const std::string strPackDir = platform::DataPath(kPackDir);
    // A journal or batch whose write never returned; one the listing did not give stays, harmless.
    if (platform::RemoveInProgressFiles(strPackDir) < 0)
        g_LogOper.LogWarn(0, 0, "[%s][%d] Read Dir [%s] Error: [%s], unfinished writes may stay.", __FILE__,
                          __LINE__, strPackDir.c_str(), strerror(errno));
    const std::string strJournal = JournalPath();
    std::string strBytes;
    if (!ReadWhole(strJournal, &strBytes)) {
        if (errno == ENOENT) return 0;
        g_LogOper.LogError(0, 0, "[%s][%d] Read pack journal [%s] Error: [%s], packing waits.", __FILE__,
                           __LINE__, strJournal.c_str(), strerror(errno));
        return -1;
    }
    ST_PACK_JOURNAL stJournal;
    if (!PackJournalDecode(reinterpret_cast<const unsigned char*>(strBytes.data()), strBytes.size(),
                           &stJournal)) {
        // Written whole or not at all: a journal that does not decode is damaged on the disk. Packing
        // on would pack its records a second time.
        g_LogOper.LogError(0, 0, "[%s][%d] Pack journal [%s] damaged (%d bytes), packing waits.", __FILE__,
                           __LINE__, strJournal.c_str(), static_cast<int>(strBytes.size()));
        return -1;
    }
    MakeFolder(kSendDir);
    std::set<std::string> folders;
    ST_PACK_JOURNAL stFailed;
    for (size_t i = 0; i < stJournal.batches.size(); ++i) {
        const EM_BATCH_MADE emMade = MakeBatch(stJournal, i);
        if (emMade == BATCH_WAITS) {
            for (const ST_PACK_RECORD& r : stJournal.batches[i].records)
                g_LogOper.LogError(0, 0, "[%s][%d] SaveUdToFile [%s] Error, iRet = %d.", __FILE__, __LINE__,
                                   r.strTmpFile.c_str(), -4);
            return -1;
        }
        if (emMade == BATCH_NAME_TAKEN) continue;  // its temp files stay, for a later cycle
        ST_PACK_BATCH stBatchFailed;
        stBatchFailed.strName = stJournal.batches[i].strName;
        stBatchFailed.usSerial = stJournal.batches[i].usSerial;
        for (const ST_PACK_RECORD& r : stJournal.batches[i].records) {
            const EM_REMOVAL emDone = RemoveTmpFile(process, r);
            if (emDone == REMOVAL_DONE) ++*pnPacked;
            if (emDone == REMOVAL_FAILED) stBatchFailed.records.push_back(r);
            folders.insert(platform::DataPath(FolderOf(r.strTmpFile)));
        }
        if (!stBatchFailed.records.empty()) stFailed.batches.push_back(std::move(stBatchFailed));
    }
    for (const std::string& strDir : folders) platform::SyncFolder(strDir);
    if (!stFailed.batches.empty()) {
        ST_PACK_JOURNAL stRemovals;
        if (!ReadRemovals(&stRemovals)) return -1;
        stRemovals.bCityForm = stJournal.bCityForm;
        memcpy(stRemovals.szDateTime, stJournal.szDateTime, sizeof stRemovals.szDateTime);
        memcpy(stRemovals.aucStation, stJournal.aucStation, sizeof stRemovals.aucStation);
        for (ST_PACK_BATCH& b : stFailed.batches) stRemovals.batches.push_back(std::move(b));
        if (!WriteRemovals(stRemovals)) return -1;  // the journal stays: its removals are tried again
    }
    if (unlink(strJournal.c_str()) != 0) {
        g_LogOper.LogError(0, 0, "[%s][%d] Remove pack journal [%s] Error: [%s], packing waits.", __FILE__,
                           __LINE__, strJournal.c_str(), strerror(errno));
        return -1;
    }
    platform::SyncFolder(strPackDir);
    return 0;
}

}  // namespace

int CTicketProcess::InitUdPacking() {
    int nPacked = 0;
    std::set<std::string> left;
    if (CompletePacking(*this, &nPacked) != 0 || !FinishRemovals(*this, &nPacked, &left)) return -1;
    if (nPacked > 0)
        g_LogOper.LogInfo(0, 0, "[%s][%d] Unfinished packing completed: %d tmp UD file(s) packed.", __FILE__,
                          __LINE__, nPacked);
    return nPacked;
}

// The highest serial from iMinNum to iMaxNum among the folder's files that begin with the prefix (the
// number after the next "." that follows it); iMinNum - 1 when there is none or the folder is missing;
// -1 when the folder cannot be listed whole (logged, errno), since a batch it holds may not have been
// seen.
int CTicketProcess::CheckMaxFileNumber(char* pDirName, char* pFilePrefix, int iMinNum, int iMaxNum) {
    int iMax = iMinNum - 1;
    if (pDirName == nullptr || pFilePrefix == nullptr) return iMax;
    const std::string strDir = platform::DataPath(pDirName);
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(strDir, &entries) != 0) {
        const int iErr = errno;
        g_LogOper.LogError(0, 0, "[%s][%d] Open Dir Error(%s), errno %d.", __FILE__, __LINE__, strDir.c_str(),
                           iErr);
        errno = iErr;
        // A folder that is not there holds no batch.
        return iErr == ENOENT && entries.empty() ? iMax : -1;
    }
    const size_t nPrefix = strlen(pFilePrefix);
    for (const platform::FolderEntry& stEntry : entries) {
        const char* pszName = stEntry.name.c_str();
        if (strncmp(pszName, pFilePrefix, nPrefix) != 0) continue;
        const char* pDot = strchr(pszName + nPrefix, '.');
        if (pDot == nullptr || pDot[1] < '0' || pDot[1] > '9') continue;
        long lSerial = 0;
        for (const char* p = pDot + 1; *p >= '0' && *p <= '9' && lSerial <= iMaxNum; ++p)
            lSerial = lSerial * 10 + (*p - '0');
        if (lSerial >= iMinNum && lSerial <= iMaxNum && lSerial > iMax) iMax = static_cast<int>(lSerial);
    }
    return iMax;
}

// The serial of a new batch of the prefix: one more than the highest in send/ and sended/, the lowest
// of the range when neither holds one; -1 when the range is used up, SERIAL_UNTOLD when a folder cannot
// be listed whole (both logged).
int CTicketProcess::GetFileSnByDate(char*, char* pFilePrefix, int iMinNum, int iMaxNum) {
    std::string strSend = kSendDir, strSent = kSentDir;
    const int iInSend = CheckMaxFileNumber(&strSend[0], pFilePrefix, iMinNum, iMaxNum);
    const int iInSent = CheckMaxFileNumber(&strSent[0], pFilePrefix, iMinNum, iMaxNum);
    if (iInSend < 0 || iInSent < 0) {
        g_LogOper.LogError(0, 0, "[%s][%d] Batch serial of [%s] not told: a batch folder cannot be listed.",
                           __FILE__, __LINE__, pFilePrefix ? pFilePrefix : "");
        return SERIAL_UNTOLD;
    }
    const int iHighest = std::max(iInSend, iInSent);
    if (iHighest >= iMaxNum) {
        g_LogOper.LogError(0, 0, "[%s][%d] Batch serials of [%s] used up (%d to %d).", __FILE__, __LINE__,
                           pFilePrefix ? pFilePrefix : "", iMinNum, iMaxNum);
        return -1;
    }
    return iHighest < iMinNum ? iMinNum : iHighest + 1;
}

// Appends one record to today's standard batch of the source and serial: a batch of 1000 records
// sends it to the next serial, a batch that does not verify is logged and left and the record goes to
// the next serial as well. 0; -4 when no batch can be written (logged), -1 for a record of no bytes or
// over 1024.
int CTicketProcess::SaveUdToFile(char* pUDContent, int iUDLength, int iTxnSource, int iFileSn) {
    if (pUDContent == nullptr || iUDLength < 1 || iUDLength > static_cast<int>(BATCH_RECORD_MAX)) {
        g_LogOper.LogError(0, 0, "[%s][%d] UD record of %d bytes refused.", __FILE__, __LINE__, iUDLength);
        return -1;
    }
    MakeFolder(kSendDir);
    const ST_BATCH_NAMING stNaming = ReadNaming();
    const ST_BATCH_KIND& stKind = kKinds[KindOf(iTxnSource, false)];
    const std::string strPrefix = Prefix(stKind.pszType, stNaming);
    const std::string strUd(pUDContent, static_cast<size_t>(iUDLength));
    for (int iSn = iFileSn; iSn <= stKind.iMax; ++iSn) {
        const std::string strPath = platform::DataPath(BatchName(strPrefix, iSn));
        std::string strWhy;
        switch (AppendToBatch(strPath, strUd, iSn, stNaming, &strWhy)) {
            case APPEND_OK:
                return 0;
            case APPEND_IO:
                return -4;
            case APPEND_BAD:
                g_LogOper.LogError(0, 0, "[%s][%d] Batch [%s] left as it is: %s.", __FILE__, __LINE__,
                                   strPath.c_str(), strWhy.c_str());
                break;
            default:  // full: the next serial
                break;
        }
    }
    g_LogOper.LogError(0, 0, "[%s][%d] Batch serials of [%s] used up from %d.", __FILE__, __LINE__,
                       strPrefix.c_str(), iFileSn);
    return -4;
}

// Appends one record and CR LF to today's city-form batch of the serial ("TRX"). 0, or -4 (logged).
int CTicketProcess::SaveUdToFileSZ5180(char* pUDContent, int iUDLength, int, int iFileSn) {
    if (pUDContent == nullptr || iUDLength < 1 || iUDLength > static_cast<int>(BATCH_RECORD_MAX)) {
        g_LogOper.LogError(0, 0, "[%s][%d] UD record of %d bytes refused.", __FILE__, __LINE__, iUDLength);
        return -1;
    }
    MakeFolder(kSendDir);
    const std::string strPath = platform::DataPath(BatchName(Prefix("TRX", ReadNaming()), iFileSn));
    const std::string strBytes = BatchBuildCity({std::string(pUDContent, static_cast<size_t>(iUDLength))});
    const int fd = open(strPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        LogOpenError(__FUNCTION__, __LINE__, strPath, errno);
        return -4;
    }
    int iErr = 0;
    const ssize_t n = write(fd, strBytes.data(), strBytes.size());
    if (n != static_cast<ssize_t>(strBytes.size())) iErr = n < 0 ? errno : EIO;
    if (iErr == 0 && fsync(fd) != 0) iErr = errno;
    close(fd);
    if (iErr != 0) {
        LogOpenError(__FUNCTION__, __LINE__, strPath, iErr);
        return -4;
    }
    return 0;
}

// One packing cycle over the folder's temp files whose names hold pFileString (the worker: every
// 900 s with "/data/Afc/Data/tran_data" and "TRX"). A cycle cut short is finished first. Returns the
// number of temp files packed (their batches made and they removed), or -1 when the folder cannot be
// listed (logged). Temp files that wait (a listing that ends on an error, a serial that cannot be told
// or is used up, a batch name that holds other bytes) are logged and not counted.
int CTicketProcess::PackTmpUdFiles(char* pDirName, char* pFileString) {
    if (pDirName == nullptr || pFileString == nullptr) return -1;
    int nPacked = 0;
    MakeFolder(kPackDir);
    std::set<std::string> packed;  // packed already, their removal failed
    if (CompletePacking(*this, &nPacked) != 0 || !FinishRemovals(*this, &nPacked, &packed)) return nPacked;

    const std::string strDir = platform::DataPath(pDirName);
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(strDir, &entries) != 0) {
        const int iErr = errno;
        g_LogOper.LogError(0, 0, "[%s][%d] Open Dir Error(%s), errno %d.", __FILE__, __LINE__, strDir.c_str(),
                           iErr);
        // The temp files listed are packed; the others wait for a later cycle.
        if (entries.empty()) return -1;
    }
    MakeFolder(kSendDir);
    MakeFolder(kSentDir);

    const ST_BATCH_NAMING stNaming = ReadNaming();
    const bool bCity = IsCityForm(stNaming);
    std::vector<ST_PACK_RECORD> byKind[KIND_COUNT];
    for (const platform::FolderEntry& stEntry : entries) {
        if (strstr(stEntry.name.c_str(), pFileString) == nullptr || !IsRegularEntry(strDir, stEntry))
            continue;
        ST_PACK_RECORD stRecord;
        stRecord.strTmpFile = std::string(pDirName) + "/" + stEntry.name;
        if (packed.count(stRecord.strTmpFile) != 0) continue;
        char aucUd[BATCH_RECORD_MAX];
        int iLen = 0;
        const int iRet = ReadUdTmpFile(&stRecord.strTmpFile[0], aucUd, &iLen, &stRecord.iTxnSource);
        if (iRet != 0) {
            g_LogOper.LogError(0, 0, "[%s][%d] Read tmp UD File [%s] Error, iRet = %d.", __FILE__, __LINE__,
                               stRecord.strTmpFile.c_str(), iRet);
            continue;
        }
        stRecord.strUd.assign(aucUd, static_cast<size_t>(iLen));
        byKind[KindOf(stRecord.iTxnSource, bCity)].push_back(std::move(stRecord));
    }

    ST_PACK_JOURNAL stJournal;
    stJournal.bCityForm = bCity;
    memcpy(stJournal.szDateTime, stNaming.szDateTime, sizeof stJournal.szDateTime);
    BatchStationBcd(stNaming.szStation, stJournal.aucStation);
    // A city-form batch has no count: all records of a kind go into one.
    const size_t nPerBatch = bCity ? SIZE_MAX : static_cast<size_t>(BATCH_MAX_RECORDS);
    for (int k = 0; k < KIND_COUNT; ++k) {
        std::vector<ST_PACK_RECORD>& records = byKind[k];
        if (records.empty()) continue;
        std::string strPrefix = Prefix(kKinds[k].pszType, stNaming);
        const int iFirst =
            GetFileSnByDate(const_cast<char*>(""), &strPrefix[0], kKinds[k].iMin, kKinds[k].iMax);
        bool bUntold = iFirst == SERIAL_UNTOLD;
        size_t nAt = 0;
        for (int iSn = iFirst; iFirst > 0 && iSn <= kKinds[k].iMax && nAt < records.size(); ++iSn) {
            // A name taken that the listings did not show is passed over; one that cannot be looked up
            // leaves the rest of the kind for a later cycle.
            const std::string strName = BatchName(strPrefix, iSn);
            const int iInSend = Exists(platform::DataPath(strName));
            const int iInSent =
                iInSend != 0 ? iInSend
                             : Exists(platform::DataPath(std::string(kSentDir) + "/" + BaseName(strName)));
            if (iInSend < 0 || iInSent < 0) {
                g_LogOper.LogError(0, 0, "[%s][%d] Batch [%s] not told there or not: [%s].", __FILE__,
                                   __LINE__, strName.c_str(), strerror(errno));
                bUntold = true;
                break;
            }
            if (iInSend == 1 || iInSent == 1) {
                g_LogOper.LogWarn(0, 0,
                                  "[%s][%d] Batch [%s] there already, not listed: its serial passed over.",
                                  __FILE__, __LINE__, BaseName(strName).c_str());
                continue;
            }
            ST_PACK_BATCH stBatch;
            stBatch.strName = strName;
            stBatch.usSerial = static_cast<uint16_t>(iSn);
            const size_t nEnd = std::min(records.size(), nAt + std::min(nPerBatch, records.size()));
            stBatch.records.assign(std::make_move_iterator(records.begin() + static_cast<long>(nAt)),
                                   std::make_move_iterator(records.begin() + static_cast<long>(nEnd)));
            nAt = nEnd;
            stJournal.batches.push_back(std::move(stBatch));
        }
        if (nAt < records.size() && bUntold)
            g_LogOper.LogError(
                0, 0, "[%s][%d] Batch serial of [%s] not told: %d tmp UD file(s) wait for a later cycle.",
                __FILE__, __LINE__, strPrefix.c_str(), static_cast<int>(records.size() - nAt));
        else if (nAt < records.size())
            g_LogOper.LogError(
                0, 0, "[%s][%d] No batch serial left for [%s]: %d tmp UD file(s) wait for a later cycle.",
                __FILE__, __LINE__, strPrefix.c_str(), static_cast<int>(records.size() - nAt));
    }
    if (stJournal.batches.empty()) return nPacked;

    if (platform::WriteNewFile(JournalPath(), PackJournalEncode(stJournal)) != 0) {
        LogOpenError(__FUNCTION__, __LINE__, JournalPath(), errno);
        return nPacked;
    }
    CompletePacking(*this, &nPacked);
    return nPacked;
}
