// One line of the server's version list "ServerMainVersionFileAG": a pure decoder.
//
//   0301,20240501.01,PRM.0301.20240501.01,/data/Afc/SoftUpdate/currentversion/,false,
//   |    |           |                    |                                    |
//   |    |           |                    |                                    isZipped: "true" = gzip tar
//   archive |    |           |                    targetDir: local folder (missing: "/data/Afc/Config/") | |
//   fileName: the file in the server's parameter folder |    fileVersion: date part, full stop, number part
//   fileType: the parameter id
//
// Each field ends at the comma after it. A field with no comma after it, or shorter than two
// characters, is missing (so "true" without the final comma is a plain file). A line whose first
// character is '#' is a comment. The line end ("\n" or "\r\n") is no part of the last field.
//
// The list comes from a server, so what would reach a file name, a folder or a shell command is
// checked here:
//   fileType    2 to 4 letters or digits
//   fileVersion with a full stop: at most 8 letters or digits before the first one, at most 2 after
//               it; without a full stop letters and digits, passed on as they stand (the caller
//               refuses such a version when the file has to be downloaded)
//   fileName    one name of [A-Za-z0-9._-], not "." or "..", at most 255 characters
//   targetDir   at most 255 characters, names of [A-Za-z0-9._-] between slashes, and, with "." and
//               ".." resolved, a folder below "/data/Afc/"
// A line over 1023 characters (line end aside) is refused whole.
#pragma once

#include <cstddef>
#include <string>

const size_t VERSION_LINE_MAX = 1023;
const size_t VERSION_TYPE_MAX = 4;
const size_t VERSION_DATE_MAX = 8;
const size_t VERSION_NO_MAX = 2;
const size_t VERSION_PATH_MAX = 255;                  // file name and target folder
extern const char* const VERSION_DEFAULT_TARGET_DIR;  // "/data/Afc/Config/"

enum VERSION_LINE_RESULT {
    VERSION_LINE_ENTRY = 0,    // type, version and name found and acceptable
    VERSION_LINE_COMMENT,      // begins with '#'
    VERSION_LINE_TOO_LONG,     // over VERSION_LINE_MAX characters
    VERSION_LINE_NO_TYPE,      // fileType missing
    VERSION_LINE_NO_VERSION,   // fileVersion missing
    VERSION_LINE_NO_NAME,      // fileName missing
    VERSION_LINE_BAD_TYPE,     // fileType not 2 to 4 letters or digits
    VERSION_LINE_BAD_VERSION,  // a version part too long or not letters or digits
    VERSION_LINE_BAD_NAME,     // fileName not one plain name
};

enum VERSION_TARGET_STATE {
    VERSION_TARGET_FOUND = 0,  // strTargetDir is the folder as listed
    VERSION_TARGET_MISSING,    // strTargetDir is VERSION_DEFAULT_TARGET_DIR
    VERSION_TARGET_REFUSED,    // listed but unacceptable; strTargetDir is the listed text
};

struct ST_VERSION_LINE {
    std::string strType;
    std::string strVersion;
    std::string strName;
    VERSION_TARGET_STATE eTarget = VERSION_TARGET_MISSING;
    std::string strTargetDir;
    bool bZipFound = false;  // the isZipped field was there
    bool bZipped = false;    // it said "true"
};

// Decodes one line (its bytes, the line end included or not). The fields are filled as far as they
// were read; the target folder and the archive flag are meaningful for VERSION_LINE_ENTRY.
VERSION_LINE_RESULT ParseVersionListLine(const char* pLine, size_t nLen, ST_VERSION_LINE& stLine);

// One plain file name: 1 to 255 characters of [A-Za-z0-9._-], not "." or "..".
bool IsPlainFileName(const std::string& strName);
// A folder path as the list may give it (see above).
bool IsAcceptedTargetDir(const std::string& strDir);
