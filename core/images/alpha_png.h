/* A seal picture written with its background colour transparent. */
#ifndef QEL_ALPHA_PNG_H
#define QEL_ALPHA_PNG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the PNG with every pixel of the colour key (0xBBGGRR) transparent
 * (a picture with alpha as it is) to the path (UTF-8), in a context of its
 * own. 0; -1 null or empty bytes, bytes that cannot be decoded or a file
 * that cannot be written. */
int core_alpha_png(const unsigned char *png, int length, int colour_key, const char *path);

#ifdef __cplusplus
}
#endif

#endif
