/* Records through which the seal library hands out a seal's picture and
 * identity, and takes the byte ranges of a file to digest. */
#ifndef QEL_SEAL_SEAL_RECORDS_H
#define QEL_SEAL_SEAL_RECORDS_H

#include <stdint.h>

/* The seal picture. A null data pointer asks for the length only. */
typedef struct SealPicture {
    char type[4];        /* 3 characters and a terminating zero */
    int length;          /* the data buffer's capacity in, the picture's length out */
    unsigned char *data; /* the caller's buffer of at least length bytes */
    int width;
    int height;
} SealPicture;

/* The seal's type and name. length: the name buffer's capacity in, the
 * name's length out; a null name asks for the length only. */
typedef struct SealInfo {
    int type;
    int length;
    char *name; /* raw name bytes, no terminating zero */
} SealInfo;

/* Byte ranges of an open file, digested in list order; a length of 0 or less
 * adds nothing. */
typedef struct ByteRangeList {
    int32_t offset;
    int32_t length;
    struct ByteRangeList *next;
} ByteRangeList;

#endif
