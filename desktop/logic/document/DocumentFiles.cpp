/*
 * File helpers used around document saving: a write-permission probe, a timestamp touch, and the
 * messages shown to the user for the save and open failure codes declared in the core's save
 * header.
 */
#include "DocumentFiles.h"

#include "core/include/qel_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qel::desktop {

bool CanWriteFile(const std::string &path)
{
    // An empty path is reported writable, with no probe made.
    if (path.empty())
        return true;
    // Opening read-write tests permission on an existing file. A directory fails this open, and
    // its errno is not ENOENT, so it is reported not writable.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // Any error other than a missing file, such as a permission denial, means the file is not
    // writable.
    if (errno != ENOENT)
        return false;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare relative name has no parent, so the current directory is tested.
    if (folder.empty())
        folder = ".";
    // Creating a new file needs both write and search permission on its folder.
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

bool TouchFile(const std::string &path)
{
    // UTIME_NOW sets both the access and modification times to the current time and ignores the
    // seconds field. Flags of 0 follow a symbolic link to its target.
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    return utimensat(AT_FDCWD, path.c_str(), now, 0) == 0;
}

std::string SaveFailureText(int cause)
{
    // Most messages end with this sentence. The ones for sync failure, a missing folder, a path
    // that is not a file and an invalid path do not.
    const std::string unchanged = "文件未作改动。";
    switch (cause) {
    case QEL_SAVE_SOURCE_CHANGED:
        return "文件在打开后已被其他程序修改，请重新打开文件。" + unchanged;
    case QEL_SAVE_READ_ERROR:
        return "读取文件出错，" + unchanged;
    case QEL_SAVE_WRITE_ERROR:
        return "写入新文件出错，" + unchanged;
    case QEL_SAVE_SYNC_ERROR:
        return "磁盘未能确认写入的文件，请检查磁盘后再保存。";
    case QEL_SAVE_DISK_FULL:
        return "磁盘已满，" + unchanged;
    case QEL_SAVE_TOO_LARGE:
        return "文件超出磁盘或系统允许的大小，" + unchanged;
    case QEL_SAVE_READ_ONLY_FOLDER:
        return "文件夹为只读，" + unchanged;
    case QEL_SAVE_READ_ONLY_FILE:
        return "文件为只读，" + unchanged;
    case QEL_SAVE_NO_FOLDER:
        return "文件夹不存在。";
    case QEL_SAVE_LINK:
        return "不能通过链接保存，请保存到文件本身。" + unchanged;
    case QEL_SAVE_NOT_A_FILE:
        return "该路径不是文件。";
    case QEL_SAVE_MOUNTED:
        return "文件被挂载占用，不能替换，请另存为其他文件名。" + unchanged;
    case QEL_SAVE_BUSY:
        return "该文件的另一次保存尚未结束，请稍后重试。" + unchanged;
    case QEL_SAVE_PATH:
        return "路径过长或无效。";
    case QEL_SAVE_SIGNER:
        return "UKey未能签名，" + unchanged;
    case QEL_SAVE_SEAL_CHECK:
        return "写入的文件未能完整包含签章，" + unchanged;
    case QEL_SAVE_SIGNED_WHOLE:
        return "已签章的文档只能追加保存，重写会使签章失效。" + unchanged;
    case QEL_SAVE_DAMAGED:
        return "文档已损坏，无法按打开时的样子保存。" + unchanged;
    // An unknown code shows only the "unchanged" sentence.
    default:
        return unchanged;
    }
}

std::string OpenFailureText(int cause)
{
    if (cause == QEL_OPEN_READS_TWO_WAYS)
        return "该OFD文件的压缩包可被不同软件读出不同的内容，可能已被篡改，为安全起见拒绝打开。请向文件提供方重新索取。";
    // Every other code gives empty text.
    return {};
}

} // namespace qel::desktop
