// SealIdentity: what a seal shows of itself (type, name, picture), referring
// to the seal's bytes, as a read signature or a loaded key hands it out.
#ifndef QEL_SEAL_SEAL_IDENTITY_H
#define QEL_SEAL_SEAL_IDENTITY_H

#include "seal/records/SealRecords.h"
#include "seal/seal/CASNESeal.h"

namespace qel::seal {

struct SealIdentity {
    int type = 0;
    Bytes name;
    SealPictureRef picture;

    // Taken from a seal that verified; false when its picture has no data.
    bool ReadFrom(const CASNESeal &seal);

    // Into the exports' records, with their length query: a null name or
    // picture data asks for the length, and a record whose stated length is
    // smaller than the value's gets nothing. false for that, a null record
    // or a seal without a picture.
    bool CopyInfo(SealInfo *info) const;
    bool CopyPicture(SealPicture *out) const;
};

// value into buffer with the exports' length query: a null buffer asks for
// the length; length is the capacity in and the value's length out. false,
// with nothing copied, when the capacity is too small.
bool CopyWithLength(Bytes value, char *buffer, int &length);

} // namespace qel::seal

#endif
