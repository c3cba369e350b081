// The files of the "SM2" application and the vendor's seal data. Reading
// either needs the user PIN verified on the application handle.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "standins/softkey/store/AtomicFile.h"
#include "Handles.h"
#include "SoftKey.h"

namespace fs = std::filesystem;
using namespace qel::softkey;

namespace {

// The only key index and algorithm EPS_ReadESealData accepts. Any other index gives
// EPS_INVALID_KEY_INDEX; any other algorithm gives a parameter error.
constexpr ULONG kSealKeyIndex = 0xA6;
constexpr ULONG kSealAlgorithm = 0x401;

// Returns the sorted names of the regular files in the key's file folder. A folder that cannot be
// opened yields an empty list, because the error-code iterator then starts at its end.
std::vector<std::string> FileNames(const KeyFolder &key)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(key.Files(), ec))
        if (entry.is_regular_file(ec))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A name that fails IsValidFileName is reported as missing rather than as a parameter error, and
// only regular files count as present.
ULONG FindFile(const Application &application, LPSTR szFileName, fs::path &file)
{
    if (!szFileName)
        return SAR_INVALIDPARAMERR;
    if (!IsValidFileName(szFileName))
        return SAR_FILE_NOT_EXIST;
    file = application.device->key.Files() / szFileName;
    std::error_code ec;
    return fs::is_regular_file(file, ec) ? SAR_OK : SAR_FILE_NOT_EXIST;
}

} // namespace

extern "C" ULONG SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG *pulSize)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        if (ULONG rv = FindHandle(hApplication, application); rv != SAR_OK)
            return rv;
        // Same list format as SKF_EnumDev: each name zero-terminated, then one more zero; no files
        // give a single zero byte.
        std::string list;
        for (const std::string &name : FileNames(application->device->key))
            list += name + '\0';
        list += '\0';
        return CopyOut(list.data(), static_cast<ULONG>(list.size()), szFileList, pulSize);
    });
}

extern "C" ULONG SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE *pFileInfo)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        if (ULONG rv = FindHandle(hApplication, application); rv != SAR_OK)
            return rv;
        fs::path file;
        if (ULONG rv = FindFile(*application, szFileName, file); rv != SAR_OK)
            return rv;
        if (!pFileInfo)
            return SAR_INVALIDPARAMERR;
        std::error_code ec;
        uintmax_t size = fs::file_size(file, ec);
        if (ec)
            return SAR_READFILEERR;
        std::memset(pFileInfo, 0, sizeof *pFileInfo);
        // After the zero fill, copying at most size - 1 bytes keeps the name terminated.
        std::strncpy(pFileInfo->FileName, szFileName, sizeof pFileInfo->FileName - 1);
        pFileInfo->FileSize = static_cast<ULONG>(size);
        pFileInfo->ReadRights = SECURE_USER_ACCOUNT;
        pFileInfo->WriteRights = SECURE_USER_ACCOUNT;
        return SAR_OK;
    });
}

extern "C" ULONG SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize,
                              BYTE *pbOutData, ULONG *pulOutLen)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        if (ULONG rv = FindHandle(hApplication, application); rv != SAR_OK)
            return rv;
        fs::path file;
        if (ULONG rv = FindFile(*application, szFileName, file); rv != SAR_OK)
            return rv;
        if (!pbOutData || !pulOutLen)
            return SAR_INVALIDPARAMERR;
        // Login is checked after the handle, the file and the parameters, so a missing file is
        // reported before a missing login.
        if (!application->UserLoggedIn())
            return SAR_USER_NOT_LOGGED_IN;
        std::optional<Bytes> data = ReadWholeFile(file);
        if (!data)
            return SAR_READFILEERR;
        // An offset equal to the file size is allowed and reads nothing.
        if (ulOffset > data->size())
            return SAR_INDATAERR;
        // ulSize bounds the copy, and *pulOutLen is only written, never read. Example: a 10-byte
        // file read at offset 4 with ulSize 100 copies 6 bytes.
        ULONG count = std::min<ULONG>(ulSize, static_cast<ULONG>(data->size() - ulOffset));
        if (count > 0)
            std::memcpy(pbOutData, data->data() + ulOffset, count);
        *pulOutLen = count;
        return SAR_OK;
    });
}

extern "C" ULONG EPS_ReadESealData(HAPPLICATION hApplication, ULONG ulKeyIndex, ULONG ulKeyAlgId, BYTE *pbData,
                                   ULONG *pulDataLen, ULONG ulFlags)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        if (ULONG rv = FindHandle(hApplication, application); rv != SAR_OK)
            return rv;
        if (ulKeyIndex != kSealKeyIndex)
            return EPS_INVALID_KEY_INDEX;
        if (ulKeyAlgId != kSealAlgorithm || ulFlags != 0 || !pulDataLen)
            return SAR_INVALIDPARAMERR;
        // This call reports a missing login with its own code rather than SAR_USER_NOT_LOGGED_IN.
        if (!application->UserLoggedIn())
            return EPS_SECURITY_NOT_SATISFIED;
        // A key without seal data reports an empty record.
        Bytes record = ReadWholeFile(application->device->key.SealRecord()).value_or(Bytes());
        // A failed read also yields an empty record, since value_or covers every empty result.
        ULONG rv = CopyOut(record.data(), static_cast<ULONG>(record.size()), pbData, pulDataLen);
        // A short buffer is reported as EPS_MORE_DATA; other CopyOut results pass through
        // unchanged.
        return rv == SAR_BUFFER_TOO_SMALL ? EPS_MORE_DATA : rv;
    });
}
