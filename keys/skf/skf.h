/* GM/T 0016 smart-key (SKF) interface: the types, result codes and functions
 * of the standard, plus the vendor extension that the key commands use.
 * ULONG is 32 bits and the blobs are packed, as the device libraries lay them out. */
#ifndef QEL_SKF_H
#define QEL_SKF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed-width types keep every blob field the size the device libraries expect on any ABI. ULONG
   is uint32_t rather than unsigned long, which is 8 bytes on 64-bit Linux and would grow DEVINFO's
   eight ULONG fields from 32 to 64 bytes. */
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
/* BOOL is a signed 32-bit int, so the bPresent and bSignFlag arguments and the pbDefaultPin result
   of SKF_GetPINInfo are four bytes each, not a C++ bool. */
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t FLAGS;
/* LPSTR is a non-const char pointer, so a C++ string literal or std::string::c_str() cannot be
   passed to the name and PIN parameters below without a copy or a cast. */
typedef char *LPSTR;
/* Every handle kind is a plain void pointer, so the compiler accepts an HCONTAINER where a
   DEVHANDLE or HAPPLICATION is expected. Only the parameter names in the function list below tell
   which handle a function takes. */
typedef void *HANDLE;
typedef HANDLE DEVHANDLE;
typedef HANDLE HAPPLICATION;
typedef HANDLE HCONTAINER;

#ifndef TRUE
/* Guarded so that a TRUE or FALSE already defined by another header is kept rather than redefined. */
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* MAX_RSA_MODULUS_LEN and MAX_IV_LEN count bytes, so 256 bytes is a 2048-bit modulus. The ECC
   limits count bits and are divided by 8 where they size a field, which gives 64-byte coordinates. */
#define MAX_RSA_MODULUS_LEN 256
#define MAX_RSA_EXPONENT_LEN 4
#define ECC_MAX_XCOORDINATE_BITS_LEN 512
#define ECC_MAX_YCOORDINATE_BITS_LEN 512
#define ECC_MAX_MODULUS_BITS_LEN 512
#define MAX_IV_LEN 32

/* Algorithm identifiers */
#define SGD_SM1_ECB 0x00000101
/* Values for the ulAlgId and ulAlgID parameters of the functions listed below. */
#define SGD_SM4_ECB 0x00000401
#define SGD_RSA 0x00010000
#define SGD_SM2_1 0x00020100
#define SGD_SM2_2 0x00020200
#define SGD_SM2_3 0x00020400
/* The hash identifiers are 1, 2 and 4, each a single bit distinct from the other two. */
#define SGD_SM3 0x00000001
#define SGD_SHA1 0x00000002
#define SGD_SHA256 0x00000004

/* PIN types and access rights */
#define ADMIN_TYPE 0
/* The ulPINType argument of SKF_ChangePIN, SKF_GetPINInfo and SKF_VerifyPIN. SKF_UnblockPIN has no
   such argument: its parameters name an admin PIN and a new user PIN. */
#define USER_TYPE 1
/* Rights for the ulReadRights and ulWriteRights of SKF_CreateFile, the dwCreateFileRights of
   SKF_CreateApplication and the rights fields of FILEATTRIBUTE. SECURE_ANYONE_ACCOUNT (0xFF)
   includes both the admin bit 0x01 and the user bit 0x10. */
#define SECURE_NEVER_ACCOUNT 0x00000000
#define SECURE_ADM_ACCOUNT 0x00000001
#define SECURE_USER_ACCOUNT 0x00000010
#define SECURE_ANYONE_ACCOUNT 0x000000FF

/* Device states and events */
#define DEV_ABSENT_STATE 0x00000000
/* Values SKF_GetDevState writes to *pulDevState. DEV_ABSENT_STATE is 0, so a zero-initialized
   state variable that the call never writes reads as absent. */
#define DEV_PRESENT_STATE 0x00000001
#define DEV_UNKNOW_STATE 0x00000002
/* Values SKF_WaitForDevEvent writes to *pulEvent, together with the device name it writes to
   szDevName. */
#define DEV_EVENT_INSERTED 1
#define DEV_EVENT_REMOVED 2

/* Result codes */
#define SAR_OK 0x00000000
#define SAR_FAIL 0x0A000001
#define SAR_UNKNOWNERR 0x0A000002
#define SAR_NOTSUPPORTYETERR 0x0A000003
#define SAR_FILEERR 0x0A000004
#define SAR_INVALIDHANDLEERR 0x0A000005
#define SAR_INVALIDPARAMERR 0x0A000006
#define SAR_READFILEERR 0x0A000007
#define SAR_WRITEFILEERR 0x0A000008
#define SAR_NAMELENERR 0x0A000009
#define SAR_KEYUSAGEERR 0x0A00000A
#define SAR_MODULUSLENERR 0x0A00000B
#define SAR_NOTINITIALIZEERR 0x0A00000C
#define SAR_OBJERR 0x0A00000D
#define SAR_MEMORYERR 0x0A00000E
#define SAR_TIMEOUTERR 0x0A00000F
#define SAR_INDATALENERR 0x0A000010
#define SAR_INDATAERR 0x0A000011
#define SAR_GENRANDERR 0x0A000012
#define SAR_HASHOBJERR 0x0A000013
#define SAR_HASHERR 0x0A000014
#define SAR_GENRSAKEYERR 0x0A000015
#define SAR_RSAMODULUSLENERR 0x0A000016
#define SAR_CSPIMPRTPUBKEYERR 0x0A000017
#define SAR_RSAENCERR 0x0A000018
#define SAR_RSADECERR 0x0A000019
#define SAR_HASHNOTEQUALERR 0x0A00001A
#define SAR_KEYNOTFOUNTERR 0x0A00001B
#define SAR_CERTNOTFOUNTERR 0x0A00001C
#define SAR_NOTEXPORTERR 0x0A00001D
#define SAR_DECRYPTPADERR 0x0A00001E
#define SAR_MACLENERR 0x0A00001F
#define SAR_BUFFER_TOO_SMALL 0x0A000020
#define SAR_KEYINFOTYPEERR 0x0A000021
#define SAR_NOT_EVENTERR 0x0A000022
#define SAR_DEVICE_REMOVED 0x0A000023
/* These PIN results belong to the functions below that take a PIN; each of those functions also
   has a pulRetryCount out-parameter. */
#define SAR_PIN_INCORRECT 0x0A000024
#define SAR_PIN_LOCKED 0x0A000025
#define SAR_PIN_INVALID 0x0A000026
#define SAR_PIN_LEN_RANGE 0x0A000027
#define SAR_USER_ALREADY_LOGGED_IN 0x0A000028
#define SAR_USER_PIN_NOT_INITIALIZED 0x0A000029
#define SAR_USER_TYPE_INVALID 0x0A00002A
#define SAR_APPLICATION_NAME_INVALID 0x0A00002B
#define SAR_APPLICATION_EXISTS 0x0A00002C
#define SAR_USER_NOT_LOGGED_IN 0x0A00002D
#define SAR_APPLICATION_NOT_EXISTS 0x0A00002E
#define SAR_FILE_ALREADY_EXIST 0x0A00002F
#define SAR_NO_ROOM 0x0A000030
#define SAR_FILE_NOT_EXIST 0x0A000031
#define SAR_REACH_MAX_CONTAINER_COUNT 0x0A000032

/* Vendor result codes */
#define EPS_SECURITY_NOT_SATISFIED 0xE0500001
#define EPS_FILE_NOT_FOUND 0xE0500002
#define EPS_KEY_NOT_FOUND 0xE0500003
#define EPS_FILE_FULL 0xE0500004
#define EPS_INVALID_CONTAINER 0xE0500005
#define EPS_INVALID_APPLICATION 0xE0500006
#define EPS_INVALID_KEY_INDEX 0xE0500007
#define EPS_INVALID_DATA 0xE0500008
#define EPS_INVALID_LENGTH 0xE0500009
#define EPS_MORE_DATA 0xE050000A

/* Confirmation status words of a key with a display */
#define EPS_STATUS_WAITING 0x9001
#define EPS_STATUS_CONFIRMED 0x900A
#define EPS_STATUS_CANCELLED 0x900C
#define EPS_STATUS_TIMED_OUT 0x900F

#pragma pack(push, 1)

/* Packing to 1 byte, from the push above to the matching pop, removes all padding. Without it
   DEVINFO would get two padding bytes before AlgSymCap, which falls at offset 198, not a multiple
   of 4. VERSION itself is two single bytes, major then minor. */
typedef struct Struct_Version {
    BYTE major;
    BYTE minor;
} VERSION;

/* Filled through SKF_GetDevInfo. The text fields are fixed arrays: a value that fills its whole
   array (32 bytes for SerialNumber) has no terminating zero inside it, so reads should stop at the
   array size. */
typedef struct Struct_DEVINFO {
    VERSION Version;
    CHAR Manufacturer[64];
    CHAR Issuer[64];
    CHAR Label[32];
    /* The field that the PIN-tries lookup in KeyPinTries.h matches its serial argument against. */
    CHAR SerialNumber[32];
    VERSION HWVersion;
    VERSION FirmwareVersion;
    ULONG AlgSymCap;
    ULONG AlgAsymCap;
    ULONG AlgHashCap;
    ULONG DevAuthAlgId;
    ULONG TotalSpace;
    ULONG FreeSpace;
    ULONG MaxECCBufferSize;
    ULONG MaxBufferSize;
    /* Reserved brings the structure to its fixed 294 bytes. */
    BYTE Reserved[64];
} DEVINFO, *PDEVINFO;

/* Modulus holds up to 256 bytes (2048 bits), and BitLen gives the actual key size. The public
   exponent takes a fixed 4 bytes. */
typedef struct Struct_RSAPUBLICKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE Modulus[MAX_RSA_MODULUS_LEN];
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
} RSAPUBLICKEYBLOB, *PRSAPUBLICKEYBLOB;

/* The prime, prime-exponent and coefficient fields are half the modulus size, 128 bytes each.
   SKF_GenExtRSAKey and SKF_ExtRSAPriKeyOperation take this blob by pointer. */
typedef struct Struct_RSAPRIVATEKEYBLOB {
    ULONG AlgID;
    ULONG BitLen;
    BYTE Modulus[MAX_RSA_MODULUS_LEN];
    BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
    BYTE PrivateExponent[MAX_RSA_MODULUS_LEN];
    BYTE Prime1[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime2[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime1Exponent[MAX_RSA_MODULUS_LEN / 2];
    BYTE Prime2Exponent[MAX_RSA_MODULUS_LEN / 2];
    BYTE Coefficient[MAX_RSA_MODULUS_LEN / 2];
} RSAPRIVATEKEYBLOB, *PRSAPRIVATEKEYBLOB;

/* Coordinates and scalars are big-endian and right-aligned in their fields. */
typedef struct Struct_ECCPUBLICKEYBLOB {
    /* BitLen is the key size. For a 256-bit key it is 256, and each 32-byte coordinate sits in
       bytes 32 to 63 of its 64-byte field, with bytes 0 to 31 zero. */
    ULONG BitLen;
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
} ECCPUBLICKEYBLOB, *PECCPUBLICKEYBLOB;

/* The scalar follows the same rule: a 256-bit private key fills PrivateKey[32..63]. */
typedef struct Struct_ECCPRIVATEKEYBLOB {
    ULONG BitLen;
    BYTE PrivateKey[ECC_MAX_MODULUS_BITS_LEN / 8];
} ECCPRIVATEKEYBLOB, *PECCPRIVATEKEYBLOB;

/* Cipher is declared one byte long, so sizeof counts only its first byte, 165 bytes in all. When
   CipherLen is n, the blob spans 164 + n bytes, and a buffer for it needs that size, not sizeof. */
typedef struct Struct_ECCCIPHERBLOB {
    BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
    /* HASH is a fixed 32 bytes whatever the key size. */
    BYTE HASH[32];
    ULONG CipherLen;
    BYTE Cipher[1];
} ECCCIPHERBLOB, *PECCCIPHERBLOB;

/* r and s are 64 bytes each, the size of an X coordinate, and as scalars they are right-aligned
   like the key fields; 128 bytes in all. */
typedef struct Struct_ECCSIGNATUREBLOB {
    BYTE r[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
    BYTE s[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
} ECCSIGNATUREBLOB, *PECCSIGNATUREBLOB;

/* SKF_EncryptInit and SKF_DecryptInit take this structure by value, copying all 44 packed bytes
   into the call, while SKF_MacInit takes a pointer to it. IVLen says how many of the 32 IV bytes
   are used. */
typedef struct Struct_BLOCKCIPHERPARAM {
    BYTE IV[MAX_IV_LEN];
    ULONG IVLen;
    ULONG PaddingType;
    ULONG FeedBitLen;
} BLOCKCIPHERPARAM, *PBLOCKCIPHERPARAM;

/* The structure ends with an ECCCIPHERBLOB whose one-byte Cipher is byte 372, the last byte of the
   whole structure. An enveloped key with a longer cipher text therefore runs past the 373 bytes
   that sizeof reports. SKF_ImportECCKeyPair takes it by pointer. */
typedef struct SKF_ENVELOPEDKEYBLOB {
    ULONG Version;
    ULONG ulSymmAlgID;
    ULONG ulBits;
    BYTE cbEncryptedPriKey[64];
    ECCPUBLICKEYBLOB PubKey;
    ECCCIPHERBLOB ECCCipherBlob;
} ENVELOPEDKEYBLOB, *PENVELOPEDKEYBLOB;

/* SKF_GetFileInfo takes this by pointer. ReadRights and WriteRights hold the SECURE_* values
   above, such as SECURE_USER_ACCOUNT. */
typedef struct Struct_FILEATTRIBUTE {
    CHAR FileName[32];
    ULONG FileSize;
    ULONG ReadRights;
    ULONG WriteRights;
} FILEATTRIBUTE, *PFILEATTRIBUTE;

#pragma pack(pop)

#ifdef __cplusplus
/* Checked at compile time, so that a change in packing or in a typedef breaks the build instead of
   silently shifting fields the device libraries read. */
static_assert(sizeof(VERSION) == 2, "VERSION layout");
/* 2 + 64 + 64 + 32 + 32 + 2 + 2 + 8 × 4 + 64 = 294, the plain sum of the field sizes with no
   padding. */
static_assert(sizeof(DEVINFO) == 294, "DEVINFO layout");
static_assert(sizeof(RSAPUBLICKEYBLOB) == 268, "RSAPUBLICKEYBLOB layout");
/* 4 + 4 + 256 + 4 + 256 + 5 × 128 = 1164. */
static_assert(sizeof(RSAPRIVATEKEYBLOB) == 1164, "RSAPRIVATEKEYBLOB layout");
static_assert(sizeof(ECCPUBLICKEYBLOB) == 132, "ECCPUBLICKEYBLOB layout");
static_assert(sizeof(ECCPRIVATEKEYBLOB) == 68, "ECCPRIVATEKEYBLOB layout");
/* 64 + 64 + 32 + 4 + 1 = 165, with CipherLen at offset 160 and Cipher at 164. Unpacked, trailing
   padding would make it 168. */
static_assert(sizeof(ECCCIPHERBLOB) == 165, "ECCCIPHERBLOB layout");
static_assert(sizeof(ECCSIGNATUREBLOB) == 128, "ECCSIGNATUREBLOB layout");
/* A 32-byte IV plus three ULONGs: 32 + 3 × 4 = 44. */
static_assert(sizeof(BLOCKCIPHERPARAM) == 44, "BLOCKCIPHERPARAM layout");
/* 12 + 64 + 132 + 165 = 373. With an unpacked 168-byte cipher blob it would be 376. */
static_assert(sizeof(ENVELOPEDKEYBLOB) == 373, "ENVELOPEDKEYBLOB layout");
/* A 32-byte name plus three ULONGs, also 44. */
static_assert(sizeof(FILEATTRIBUTE) == 44, "FILEATTRIBUTE layout");
#else
/* A C build checks only these three layouts; the other sizes are checked only when the header is
   compiled as C++. */
_Static_assert(sizeof(DEVINFO) == 294, "DEVINFO layout");
_Static_assert(sizeof(ECCPUBLICKEYBLOB) == 132, "ECCPUBLICKEYBLOB layout");
_Static_assert(sizeof(ECCSIGNATUREBLOB) == 128, "ECCSIGNATUREBLOB layout");
#endif

/* Every function of the device libraries, as X(name, (parameters), (arguments)),
 * so that declarations and forwarders are made from one list. */
/* clang-format off */
#define QEL_SKF_FUNCTIONS(X) \
    /* device management */ \
    X(SKF_WaitForDevEvent, (LPSTR szDevName, ULONG *pulDevNameLen, ULONG *pulEvent), (szDevName, pulDevNameLen, pulEvent)) \
    X(SKF_CancelWaitForDevEvent, (), ()) \
    X(SKF_EnumDev, (BOOL bPresent, LPSTR szNameList, ULONG *pulSize), (bPresent, szNameList, pulSize)) \
    X(SKF_ConnectDev, (LPSTR szName, DEVHANDLE *phDev), (szName, phDev)) \
    X(SKF_DisConnectDev, (DEVHANDLE hDev), (hDev)) \
    X(SKF_GetDevState, (LPSTR szDevName, ULONG *pulDevState), (szDevName, pulDevState)) \
    X(SKF_SetLabel, (DEVHANDLE hDev, LPSTR szLabel), (hDev, szLabel)) \
    X(SKF_GetDevInfo, (DEVHANDLE hDev, DEVINFO *pDevInfo), (hDev, pDevInfo)) \
    X(SKF_LockDev, (DEVHANDLE hDev, ULONG ulTimeOut), (hDev, ulTimeOut)) \
    X(SKF_UnlockDev, (DEVHANDLE hDev), (hDev)) \
    X(SKF_Transmit, (DEVHANDLE hDev, BYTE *pbCommand, ULONG ulCommandLen, BYTE *pbData, ULONG *pulDataLen), \
      (hDev, pbCommand, ulCommandLen, pbData, pulDataLen)) \
    /* access control */ \
    X(SKF_ChangeDevAuthKey, (DEVHANDLE hDev, BYTE *pbKeyValue, ULONG ulKeyLen), (hDev, pbKeyValue, ulKeyLen)) \
    X(SKF_DevAuth, (DEVHANDLE hDev, BYTE *pbAuthData, ULONG ulLen), (hDev, pbAuthData, ulLen)) \
    X(SKF_ChangePIN, (HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin, LPSTR szNewPin, ULONG *pulRetryCount), \
      (hApplication, ulPINType, szOldPin, szNewPin, pulRetryCount)) \
    X(SKF_GetPINInfo, (HAPPLICATION hApplication, ULONG ulPINType, ULONG *pulMaxRetryCount, ULONG *pulRemainRetryCount, BOOL *pbDefaultPin), \
      (hApplication, ulPINType, pulMaxRetryCount, pulRemainRetryCount, pbDefaultPin)) \
    X(SKF_VerifyPIN, (HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG *pulRetryCount), \
      (hApplication, ulPINType, szPIN, pulRetryCount)) \
    X(SKF_UnblockPIN, (HAPPLICATION hApplication, LPSTR szAdminPIN, LPSTR szNewUserPIN, ULONG *pulRetryCount), \
      (hApplication, szAdminPIN, szNewUserPIN, pulRetryCount)) \
    X(SKF_ClearSecureState, (HAPPLICATION hApplication), (hApplication)) \
    /* remote unblock (vendor) */ \
    X(SKF_GenRemoteUnblockRequest, (HAPPLICATION hApplication, BYTE *pbRequest, ULONG ulRequestLen), (hApplication, pbRequest, ulRequestLen)) \
    X(SKF_RemoteUnblockPIN, (HAPPLICATION hApplication, BYTE *pbResponse, ULONG ulResponseLen, ULONG *pulRetryCount), \
      (hApplication, pbResponse, ulResponseLen, pulRetryCount)) \
    /* applications */ \
    X(SKF_CreateApplication, (DEVHANDLE hDev, LPSTR szAppName, LPSTR szAdminPin, DWORD dwAdminPinRetryCount, LPSTR szUserPin, \
                              DWORD dwUserPinRetryCount, DWORD dwCreateFileRights, HAPPLICATION *phApplication), \
      (hDev, szAppName, szAdminPin, dwAdminPinRetryCount, szUserPin, dwUserPinRetryCount, dwCreateFileRights, phApplication)) \
    X(SKF_EnumApplication, (DEVHANDLE hDev, LPSTR szAppName, ULONG *pulSize), (hDev, szAppName, pulSize)) \
    X(SKF_DeleteApplication, (DEVHANDLE hDev, LPSTR szAppName), (hDev, szAppName)) \
    X(SKF_OpenApplication, (DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION *phApplication), (hDev, szAppName, phApplication)) \
    X(SKF_CloseApplication, (HAPPLICATION hApplication), (hApplication)) \
    /* files */ \
    X(SKF_CreateFile, (HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize, ULONG ulReadRights, ULONG ulWriteRights), \
      (hApplication, szFileName, ulFileSize, ulReadRights, ulWriteRights)) \
    X(SKF_DeleteFile, (HAPPLICATION hApplication, LPSTR szFileName), (hApplication, szFileName)) \
    X(SKF_EnumFiles, (HAPPLICATION hApplication, LPSTR szFileList, ULONG *pulSize), (hApplication, szFileList, pulSize)) \
    X(SKF_GetFileInfo, (HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE *pFileInfo), (hApplication, szFileName, pFileInfo)) \
    X(SKF_ReadFile, (HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize, BYTE *pbOutData, ULONG *pulOutLen), \
      (hApplication, szFileName, ulOffset, ulSize, pbOutData, pulOutLen)) \
    X(SKF_WriteFile, (HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, BYTE *pbData, ULONG ulSize), \
      (hApplication, szFileName, ulOffset, pbData, ulSize)) \
    /* containers */ \
    X(SKF_CreateContainer, (HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER *phContainer), (hApplication, szContainerName, phContainer)) \
    X(SKF_DeleteContainer, (HAPPLICATION hApplication, LPSTR szContainerName), (hApplication, szContainerName)) \
    X(SKF_OpenContainer, (HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER *phContainer), (hApplication, szContainerName, phContainer)) \
    X(SKF_CloseContainer, (HCONTAINER hContainer), (hContainer)) \
    X(SKF_EnumContainer, (HAPPLICATION hApplication, LPSTR szContainerName, ULONG *pulSize), (hApplication, szContainerName, pulSize)) \
    X(SKF_GetContainerType, (HCONTAINER hContainer, ULONG *pulContainerType), (hContainer, pulContainerType)) \
    X(SKF_ImportCertificate, (HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert, ULONG ulCertLen), (hContainer, bSignFlag, pbCert, ulCertLen)) \
    X(SKF_ExportCertificate, (HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert, ULONG *pulCertLen), (hContainer, bSignFlag, pbCert, pulCertLen)) \
    /* random and RSA */ \
    X(SKF_GenRandom, (DEVHANDLE hDev, BYTE *pbRandom, ULONG ulRandomLen), (hDev, pbRandom, ulRandomLen)) \
    X(SKF_GenExtRSAKey, (DEVHANDLE hDev, ULONG ulBitsLen, RSAPRIVATEKEYBLOB *pBlob), (hDev, ulBitsLen, pBlob)) \
    X(SKF_GenRSAKeyPair, (HCONTAINER hContainer, ULONG ulBitsLen, RSAPUBLICKEYBLOB *pBlob), (hContainer, ulBitsLen, pBlob)) \
    X(SKF_ImportRSAKeyPair, (HCONTAINER hContainer, ULONG ulSymAlgId, BYTE *pbWrappedKey, ULONG ulWrappedKeyLen, BYTE *pbEncryptedData, \
                             ULONG ulEncryptedDataLen), \
      (hContainer, ulSymAlgId, pbWrappedKey, ulWrappedKeyLen, pbEncryptedData, ulEncryptedDataLen)) \
    X(SKF_RSASignData, (HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen, BYTE *pbSignature, ULONG *pulSignLen), \
      (hContainer, pbData, ulDataLen, pbSignature, pulSignLen)) \
    X(SKF_RSAVerify, (DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbData, ULONG ulDataLen, BYTE *pbSignature, ULONG ulSignLen), \
      (hDev, pRSAPubKeyBlob, pbData, ulDataLen, pbSignature, ulSignLen)) \
    X(SKF_RSAExportSessionKey, (HCONTAINER hContainer, ULONG ulAlgId, RSAPUBLICKEYBLOB *pPubKey, BYTE *pbData, ULONG *pulDataLen, \
                                HANDLE *phSessionKey), \
      (hContainer, ulAlgId, pPubKey, pbData, pulDataLen, phSessionKey)) \
    X(SKF_ExtRSAPubKeyOperation, (DEVHANDLE hDev, RSAPUBLICKEYBLOB *pRSAPubKeyBlob, BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput, \
                                  ULONG *pulOutputLen), \
      (hDev, pRSAPubKeyBlob, pbInput, ulInputLen, pbOutput, pulOutputLen)) \
    X(SKF_ExtRSAPriKeyOperation, (DEVHANDLE hDev, RSAPRIVATEKEYBLOB *pRSAPriKeyBlob, BYTE *pbInput, ULONG ulInputLen, BYTE *pbOutput, \
                                  ULONG *pulOutputLen), \
      (hDev, pRSAPriKeyBlob, pbInput, ulInputLen, pbOutput, pulOutputLen)) \
    /* ECC */ \
    X(SKF_GenECCKeyPair, (HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pBlob), (hContainer, ulAlgId, pBlob)) \
    X(SKF_ImportECCKeyPair, (HCONTAINER hContainer, PENVELOPEDKEYBLOB pEnvelopedKeyBlob), (hContainer, pEnvelopedKeyBlob)) \
    X(SKF_ECCSignData, (HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature), \
      (hContainer, pbData, ulDataLen, pSignature)) \
    X(SKF_ECCVerify, (DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature), \
      (hDev, pECCPubKeyBlob, pbData, ulDataLen, pSignature)) \
    X(SKF_ECCExportSessionKey, (HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pPubKey, PECCCIPHERBLOB pData, HANDLE *phSessionKey), \
      (hContainer, ulAlgId, pPubKey, pData, phSessionKey)) \
    X(SKF_ECCDecrypt, (HCONTAINER hContainer, PECCCIPHERBLOB pCipherText, BYTE *pbPlainText, ULONG *pulPlainTextLen), \
      (hContainer, pCipherText, pbPlainText, pulPlainTextLen)) \
    X(SKF_ExtECCEncrypt, (DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbPlainText, ULONG ulPlainTextLen, PECCCIPHERBLOB pCipherText), \
      (hDev, pECCPubKeyBlob, pbPlainText, ulPlainTextLen, pCipherText)) \
    X(SKF_ExtECCDecrypt, (DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob, PECCCIPHERBLOB pCipherText, BYTE *pbPlainText, \
                          ULONG *pulPlainTextLen), \
      (hDev, pECCPriKeyBlob, pCipherText, pbPlainText, pulPlainTextLen)) \
    X(SKF_ExtECCSign, (DEVHANDLE hDev, ECCPRIVATEKEYBLOB *pECCPriKeyBlob, BYTE *pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature), \
      (hDev, pECCPriKeyBlob, pbData, ulDataLen, pSignature)) \
    X(SKF_ExtECCVerify, (DEVHANDLE hDev, ECCPUBLICKEYBLOB *pECCPubKeyBlob, BYTE *pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature), \
      (hDev, pECCPubKeyBlob, pbData, ulDataLen, pSignature)) \
    X(SKF_GenerateAgreementDataWithECC, (HCONTAINER hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID, \
                                         ULONG ulIDLen, HANDLE *phAgreementHandle), \
      (hContainer, ulAlgId, pTempECCPubKeyBlob, pbID, ulIDLen, phAgreementHandle)) \
    X(SKF_GenerateAgreementDataAndKeyWithECC, (HANDLE hContainer, ULONG ulAlgId, ECCPUBLICKEYBLOB *pSponsorECCPubKeyBlob, \
                                               ECCPUBLICKEYBLOB *pSponsorTempECCPubKeyBlob, ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, \
                                               BYTE *pbID, ULONG ulIDLen, BYTE *pbSponsorID, ULONG ulSponsorIDLen, HANDLE *phKeyHandle), \
      (hContainer, ulAlgId, pSponsorECCPubKeyBlob, pSponsorTempECCPubKeyBlob, pTempECCPubKeyBlob, pbID, ulIDLen, pbSponsorID, \
       ulSponsorIDLen, phKeyHandle)) \
    X(SKF_GenerateKeyWithECC, (HANDLE hAgreementHandle, ECCPUBLICKEYBLOB *pECCPubKeyBlob, ECCPUBLICKEYBLOB *pTempECCPubKeyBlob, BYTE *pbID, \
                               ULONG ulIDLen, HANDLE *phKeyHandle), \
      (hAgreementHandle, pECCPubKeyBlob, pTempECCPubKeyBlob, pbID, ulIDLen, phKeyHandle)) \
    X(SKF_ExportPublicKey, (HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbBlob, ULONG *pulBlobLen), (hContainer, bSignFlag, pbBlob, pulBlobLen)) \
    /* symmetric */ \
    X(SKF_ImportSessionKey, (HCONTAINER hContainer, ULONG ulAlgId, BYTE *pbWrapedData, ULONG ulWrapedLen, HANDLE *phKey), \
      (hContainer, ulAlgId, pbWrapedData, ulWrapedLen, phKey)) \
    X(SKF_SetSymmKey, (DEVHANDLE hDev, BYTE *pbKey, ULONG ulAlgID, HANDLE *phKey), (hDev, pbKey, ulAlgID, phKey)) \
    X(SKF_EncryptInit, (HANDLE hKey, BLOCKCIPHERPARAM EncryptParam), (hKey, EncryptParam)) \
    X(SKF_Encrypt, (HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData, ULONG *pulEncryptedLen), \
      (hKey, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen)) \
    X(SKF_EncryptUpdate, (HANDLE hKey, BYTE *pbData, ULONG ulDataLen, BYTE *pbEncryptedData, ULONG *pulEncryptedLen), \
      (hKey, pbData, ulDataLen, pbEncryptedData, pulEncryptedLen)) \
    X(SKF_EncryptFinal, (HANDLE hKey, BYTE *pbEncryptedData, ULONG *pulEncryptedDataLen), (hKey, pbEncryptedData, pulEncryptedDataLen)) \
    X(SKF_DecryptInit, (HANDLE hKey, BLOCKCIPHERPARAM DecryptParam), (hKey, DecryptParam)) \
    X(SKF_Decrypt, (HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen, BYTE *pbData, ULONG *pulDataLen), \
      (hKey, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen)) \
    X(SKF_DecryptUpdate, (HANDLE hKey, BYTE *pbEncryptedData, ULONG ulEncryptedLen, BYTE *pbData, ULONG *pulDataLen), \
      (hKey, pbEncryptedData, ulEncryptedLen, pbData, pulDataLen)) \
    X(SKF_DecryptFinal, (HANDLE hKey, BYTE *pbDecryptedData, ULONG *pulDecryptedDataLen), (hKey, pbDecryptedData, pulDecryptedDataLen)) \
    /* hash and MAC */ \
    X(SKF_DigestInit, (DEVHANDLE hDev, ULONG ulAlgID, ECCPUBLICKEYBLOB *pPubKey, BYTE *pbID, ULONG ulIDLen, HANDLE *phHash), \
      (hDev, ulAlgID, pPubKey, pbID, ulIDLen, phHash)) \
    X(SKF_Digest, (HANDLE hHash, BYTE *pbData, ULONG ulDataLen, BYTE *pbHashData, ULONG *pulHashLen), \
      (hHash, pbData, ulDataLen, pbHashData, pulHashLen)) \
    X(SKF_DigestUpdate, (HANDLE hHash, BYTE *pbData, ULONG ulDataLen), (hHash, pbData, ulDataLen)) \
    X(SKF_DigestFinal, (HANDLE hHash, BYTE *pHashData, ULONG *pulHashLen), (hHash, pHashData, pulHashLen)) \
    X(SKF_MacInit, (HANDLE hKey, BLOCKCIPHERPARAM *pMacParam, HANDLE *phMac), (hKey, pMacParam, phMac)) \
    X(SKF_Mac, (HANDLE hMac, BYTE *pbData, ULONG ulDataLen, BYTE *pbMacData, ULONG *pulMacLen), (hMac, pbData, ulDataLen, pbMacData, pulMacLen)) \
    X(SKF_MacUpdate, (HANDLE hMac, BYTE *pbData, ULONG ulDataLen), (hMac, pbData, ulDataLen)) \
    X(SKF_MacFinal, (HANDLE hMac, BYTE *pbMacData, ULONG *pulMacDataLen), (hMac, pbMacData, pulMacDataLen)) \
    X(SKF_CloseHandle, (HANDLE hHandle), (hHandle)) \
    /* vendor extension */ \
    X(EPS_ReadESealData, (HAPPLICATION hApplication, ULONG ulKeyIndex, ULONG ulKeyAlgId, BYTE *pbData, ULONG *pulDataLen, ULONG ulFlags), \
      (hApplication, ulKeyIndex, ulKeyAlgId, pbData, pulDataLen, ulFlags)) \
    X(EPS_WriteESealData, (HAPPLICATION hApplication, BYTE *pbData, ULONG ulDataSize, ULONG ulFlags), (hApplication, pbData, ulDataSize, ulFlags)) \
    X(EPS_ImportSymmKey, (HCONTAINER hContainer, ULONG ulKeyIndex, BYTE *pbKey, ULONG ulKeyLen, ULONG ulFlags), \
      (hContainer, ulKeyIndex, pbKey, ulKeyLen, ulFlags)) \
    X(EPS_Encrypt, (HANDLE hHandle, ULONG ulKeyIndex, ULONG ulKeyAlgId, BYTE *pbIV, ULONG ulIVLen, ULONG ulPadding, BYTE *pbInput, \
                    ULONG ulInputLen, BYTE *pbExtra, ULONG ulExtraLen, BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulFlags), \
      (hHandle, ulKeyIndex, ulKeyAlgId, pbIV, ulIVLen, ulPadding, pbInput, ulInputLen, pbExtra, ulExtraLen, pbOutput, pulOutputLen, ulFlags)) \
    X(EPS_Decrypt, (HANDLE hHandle, ULONG ulKeyIndex, ULONG ulKeyAlgId, BYTE *pbIV, ULONG ulIVLen, ULONG ulPadding, BYTE *pbInput, \
                    ULONG ulInputLen, BYTE *pbExtra, ULONG ulExtraLen, BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulFlags), \
      (hHandle, ulKeyIndex, ulKeyAlgId, pbIV, ulIVLen, ulPadding, pbInput, ulInputLen, pbExtra, ulExtraLen, pbOutput, pulOutputLen, ulFlags)) \
    X(EPS_Mac, (HANDLE hHandle, ULONG ulKeyIndex, ULONG ulKeyAlgId, BYTE *pbIV, ULONG ulIVLen, ULONG ulPadding, BYTE *pbInput, \
                ULONG ulInputLen, BYTE *pbExtra, ULONG ulExtraLen, BYTE *pbOutput, ULONG *pulOutputLen, ULONG ulFlags), \
      (hHandle, ulKeyIndex, ulKeyAlgId, pbIV, ulIVLen, ulPadding, pbInput, ulInputLen, pbExtra, ulExtraLen, pbOutput, pulOutputLen, ulFlags)) \
    X(EPS_Dispaly, (HCONTAINER hContainer, BYTE *pbText, ULONG ulTextLen), (hContainer, pbText, ulTextLen)) \
    X(EPS_ScanKey, (HCONTAINER hContainer, BYTE *pbStatus, ULONG *pulStatusLen), (hContainer, pbStatus, pulStatusLen))
/* clang-format on */

#define QEL_SKF_DECLARE(name, params, args) __attribute__((visibility("default"))) ULONG name params;
/* Each X(name, (parameters), (arguments)) entry expands into an exported C declaration returning
   ULONG, and the argument list is ignored here: X(SKF_CloseHandle, (HANDLE hHandle), (hHandle))
   becomes ULONG SKF_CloseHandle (HANDLE hHandle);. The GCC and Clang visibility attribute keeps
   the names exported under hidden-by-default builds. Tokix.h expands the same list into member
   functions, so one new entry declares both. Under GM/T 0016 the Enum functions return their names
   as zero-terminated strings back to back, ended by an extra zero. */
QEL_SKF_FUNCTIONS(QEL_SKF_DECLARE)
#undef QEL_SKF_DECLARE

#ifdef __cplusplus
}
#endif

#endif
