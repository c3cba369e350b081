// The seal drawn for a stored OFD signature: the picture inside the
// signature's seal, read by Cartouche.
#ifndef QEL_DESKTOP_OFD_SEAL_PICTURE_H
#define QEL_DESKTOP_OFD_SEAL_PICTURE_H

struct fz_context;

namespace qel::desktop {

// The viewer's seal-picture callback. With a picture: *is_image 0 for a
// seal given as an OFD package (type "ofd" in any case), else 1, and the
// malloc'd bytes, which the viewer frees. Nothing is set without one, or
// when an output is null. Always 0.
int OfdSealPicture(fz_context *ctx, const unsigned char *value, int length, int *is_image, unsigned char **picture,
                   int *picture_length);

} // namespace qel::desktop

#endif
