// What the client's document needs of the files it saves to.
#ifndef QEL_DESKTOP_DOCUMENT_FILES_H
#define QEL_DESKTOP_DOCUMENT_FILES_H

#include <string>

namespace qel::desktop {

// True for an empty path; for a file when it opens for reading and
// writing; for a missing file when its folder takes new files. Nothing is
// created.
bool CanWriteFile(const std::string &path);

// Sets the file's access and modification times to now.
bool TouchFile(const std::string &path);

// What a person is told of a save that failed for that cause (qel_save.h):
// why, and whether the file stayed as it was (UTF-8).
std::string SaveFailureText(int cause);

// Why a file did not open, for a cause of qel_save.h that says more than
// that it did not (UTF-8); empty for the others.
std::string OpenFailureText(int cause);

} // namespace qel::desktop

#endif
