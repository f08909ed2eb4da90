/*
 * kaVenoAPI — desktop card reader library (kaVeno RFID readers, luMaro
 * magnetic-stripe readers, peKudo presence sensors).
 *
 * The one public header: records, error values, exported functions and data.
 * Usable from C and C++. Every function works on the active device of the
 * device table; none takes a device argument.
 */
#ifndef KAVENO_API_H
#define KAVENO_API_H

#include <stdint.h>
#include <stdio.h>
#include <pthread.h>

#if defined(KAVENO_BUILDING_LIBRARY)
#define KAVENO_API __attribute__((visibility("default")))
#else
#define KAVENO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Limits and constants                                                     */
/* ------------------------------------------------------------------------ */

#define KAVENO_MAX_DEVICES 127
#define KAVENO_MAX_CONFIGS 11
#define KAVENO_SFD_SIZE 128
#define KAVENO_CARD_TYPE_LIST_WORDS 1025
#define KAVENO_DEV_NAME_SIZE 512

/* Product families (iProduct, and the bits of the connect product mask). */
#define KAVENO_PRODUCT_NONE 0
#define KAVENO_PRODUCT_KAVENO 1
#define KAVENO_PRODUCT_LUMARO 2
#define KAVENO_PRODUCT_PEKUDO 4

/* Library version. */
#define KAVENO_VERSION_MAJOR 7
#define KAVENO_VERSION_MINOR 7
#define KAVENO_VERSION_BUILD 2

/* ------------------------------------------------------------------------ */
/* Error words                                                              */
/* ------------------------------------------------------------------------ */

/* lLastLibErr of the active device (GetLastLibErr). */
#define KV_ERR_RECORD_READ 0x100000L  /* a record read is under way      */
#define KV_ERR_RECORD_WRITE 0x200000L /* a record write is under way     */
#define KV_ERR_NULL_RECORD 0x1L       /* null record pointer             */
#define KV_ERR_CFG_NOT_READ 0x2L      /* slot not read from the reader   */
#define KV_ERR_LEAD_PARITY 0x1010L
#define KV_ERR_TRAIL_PARITY 0x1011L
#define KV_ERR_ID_BIT_CNT 0x1012L
#define KV_ERR_TOTAL_BIT_CNT 0x1013L
#define KV_ERR_FAC_ID_DELIM 0x1020L
#define KV_ERR_EL_DELIM 0x1021L
#define KV_ERR_ID_DISP_LEN 0x1022L
#define KV_ERR_FAC_DISP_LEN 0x1023L
#define KV_ERR_BIT_STRM_TO 0x1030L
#define KV_ERR_ID_HOLD_TO 0x1031L
#define KV_ERR_ID_LOCKOUT_TM 0x1032L
#define KV_ERR_KEY_PRESS_TM 0x1033L
#define KV_ERR_KEY_RELEASE_TM 0x1034L
#define KV_ERR_LEAD_TRAIL_CNT 0x1050L
#define KV_ERR_READ_FAILED 0x20000L      /* exchange failed while reading   */
#define KV_ERR_WRITE_FAILED 0x40000L     /* exchange failed while writing   */
#define KV_ERR_RESET_FAILED 0x80000L     /* factory/user reset failed       */
#define KV_ERR_COMMAND_FAILED 0x1000000L /* command exchange failed         */
#define KV_ERR_BTLE_SET 0x20000000L
#define KV_ERR_BTLE_QUERY 0x40000000L
#define KV_ERR_FW_FILENAME 0x50000000L
#define KV_ERR_FULL_FW_VERSION 0x70000000L
#define KV_ERR_SECURE_TRANSFER 0x80000000L
#define KV_ERR_TAMPERED_FILE 0x91000000L /* file trailer check failed       */

/* lLastCnctErr, the connect error word. */
#define KV_CNCT_ERR_NOT_FOUND_OR_READ 0x10000L
#define KV_CNCT_ERR_NOT_FAMILY 10L
#define KV_CNCT_ERR_OPEN_FAILED 11L
#define KV_CNCT_ERR_HALT_KB 0x2000000L

/* ------------------------------------------------------------------------ */
/* Configuration records: eight signed 16-bit fields each                   */
/* ------------------------------------------------------------------------ */

typedef struct {
    int16_t bFixLenDsp, bFrcBitCntEx, bStripFac, bSndFac, bUseDelFac2Id, bNoUseELChar, bSndOnRx,
        bHaltKBSnd;
} tsCfgFlags;

typedef struct {
    int16_t iLeadParityBitCnt, iTrailParityBitCnt, iIDBitCnt, iTotalBitCnt, iPad4, iPad5, iPad6,
        iPad7;
} tsIDBitCnts;

typedef struct {
    int16_t iFACIDDelim, iELDelim, iIDDispLen, iFACDispLen, iExOutputFormat, iPad5, iPad6, iPad7;
} tsIDDispParms;

typedef struct {
    int16_t iBitStrmTO, iIDHoldTO, iIDLockOutTm, iUSBKeyPrsTm, iUSBKeyRlsTm, ExFeatures01, iPad6,
        iTPCfgFlg3;
} tsTimeParms;

typedef struct {
    int16_t bUseLeadChrs, bDspHex, bWiegInvData, bUseInvDataF, bRevWiegBits, bBeepID, bRevBytes,
        isASCIIpresent;
} tsCfgFlags2;

typedef struct {
    int16_t bUseNumKP, bSndSFON, bSndSFFC, bSndSFID, bPrxProEm, bUse64Bit, bNotBootDev,
        bLowerCaseHex;
} tsCfgFlags3;

typedef struct {
    int16_t iLeadChrCnt, iLeadChr0, iLeadChr1, iLeadChr2, iCrdGnChr0, iCrdGnChr1, iPad6, iPad7;
} tsIDDispParms2;

typedef struct {
    int16_t iTrailChrCnt, iTrailChr0, iTrailChr1, iTrailChr2, iPad4, iPad5, iPad6, iPad7;
} tsIDDispParms3;

typedef struct {
    int16_t bAppCtrlsLED, iRedLEDState, iGrnLEDState, iPad3, iPad4, iPad5, iPad6, bVolatile;
} tsLEDCtrl;

typedef struct {
    int16_t iPad0, iBeeperState, iRelayState, iPad3, iPad4, iPad5, iPad6, bVolatile;
} tsBprRlyCtrl;

/* Separator/field data: 128 bytes. Byte 0 selects the header form: low four
 * bits 12 = two-byte header, anything else = long header of that length. */
typedef union {
    uint8_t ucBytes[KAVENO_SFD_SIZE];
    struct {
        uint8_t ucMarker; /* 12 in the two-byte form                   */
        uint8_t ucCounts; /* fields in the high nibble, separators low */
        uint8_t ucBody[KAVENO_SFD_SIZE - 2];
    } sShort;
    struct {
        uint8_t ucHdrLen; /* low four bits: header length              */
        uint8_t ucFldDef; /* low five bits: count; (>>4)&14: size      */
        uint8_t ucSepDef; /* the same for separator definitions        */
        uint8_t ucBlocks; /* 8-byte blocks held by the reader          */
        uint8_t ucBody[KAVENO_SFD_SIZE - 4];
    } sLong;
} uSFD;

/* Two hash keys of 16 bytes each. */
typedef struct {
    uint8_t ucKey1[16];
    uint8_t ucKey2[16];
} sHashKeyData;

/* One configuration slot. */
typedef struct {
    int32_t bCfgValid;
    int32_t bWrtBlk2;
    tsCfgFlags CfgFlags;
    tsIDBitCnts IDBitCnts;
    int32_t bWrtBlk0;
    tsIDDispParms IDDispParms;
    int32_t bWrtBlk1;
    tsTimeParms TimeParms;
    tsCfgFlags2 CfgFlags2;
    tsCfgFlags3 CfgFlags3;
    tsIDDispParms2 IDDispParms2;
    tsIDDispParms3 IDDispParms3;
    tsLEDCtrl LEDCtrl;
    tsBprRlyCtrl BprRlyCtrl;
    int32_t bWrtBlk3;
    int16_t iBlk3Data[7];
    int32_t bWrtExt;
    uSFD SFD;
    sHashKeyData HashKeyData;
    int32_t bAZERTYShiftLock;
    int32_t bExtendedPrecisionMath;
    int32_t b64BytesInPackets;
    int32_t bEasyReadMode;
    int32_t bPrependCSN;
    uint16_t iCardType;
    int16_t iCardPriority;
} tsProxCfg;

/* ------------------------------------------------------------------------ */
/* luMaro and peKudo device blocks                                          */
/* ------------------------------------------------------------------------ */

/* One luMaro user field: 27 bytes. */
typedef struct {
    uint8_t Enable;
    uint8_t Skip;
    uint8_t Track;
    uint8_t Field;
    uint8_t ByteOffset;
    uint8_t Length;
    uint8_t Termination;
    uint8_t ShowSepSen;
    uint8_t ShowLRC;
    uint8_t IgnoreLRC;
    uint8_t nKeys;
    uint8_t Keybyte[16];
} sUserField;

#define LUMARO_USER_FIELDS 11
#define LUMARO_LED_STATES 5

typedef struct sLuMaroBlk {
    int32_t bUsbAttached;
    int16_t iIDTrack;
    int16_t iIDField;
    int16_t iIDOffset;
    int16_t iIDLength;
    int16_t iIDTerm;
    int16_t iLuMaroLUID;
    uint8_t HaltKBSend;
    uint8_t UseNumKP;
    uint8_t TrackEnables;
    uint8_t Beeper;
    uint8_t LedColor[LUMARO_LED_STATES];
    sUserField UserField[LUMARO_USER_FIELDS];
    int16_t KeyPressTime;
    int16_t KeyReleaseTime;
} sLuMaroBlk;

typedef struct {
    int16_t LEDFlagsS, PingRateS, Reserved1S, MinDistS, MaxDistS, ORDBTmS, IRDBTmS, StartDlyS;
} sSonarParms;

typedef struct {
    int16_t KeyCountWA, InterKeyDelayWA, Key1ModsWA, Key2ModsWA, Key3ModsWA, Key4ModsWA, Key5ModsWA,
        Key6ModsWA, Flags0WA, MinFltRepRate, Key1CodeWA, Key2CodeWA, Key3CodeWA, Key4CodeWA,
        Key5CodeWA, Key6CodeWA;
} sWalkAwayParms;

typedef struct {
    int16_t KeyCountWU, InterKeyDelayWU, Key1ModsWU, Key2ModsWU, Key3ModsWU, Key4ModsWU, Key5ModsWU,
        Key6ModsWU, Flags0WU, Reserved2WU, Key1CodeWU, Key2CodeWU, Key3CodeWU, Key4CodeWU,
        Key5CodeWU, Key6CodeWU;
} sWalkUpParms;

typedef struct {
    int16_t Reserved1I, PressRateI, Key1ModsI, Key1CodeI, FlagsI, DMTODeltaI, DMTOTmI, SNBlankTmI;
} sIdleParms;

typedef struct {
    int16_t iDistance;
    int16_t bInRange;
    int16_t bStatus1;
    int16_t bStatus2;
    int16_t iStatus;
} sRangeInfo;

typedef struct sPeKudoBlk {
    int32_t iHaltKB;   /* last keyboard-halt command byte (0xB0/0xB1), 1 after a reset */
    int32_t iEntered;  /* 1 once the connect entered the device */
    int32_t bValid;    /* 1 after a successful read of all parameters */
    int32_t bDirty[4]; /* sonar, walk-away, walk-up, idle */
    sSonarParms sSonar;
    sWalkAwayParms sWalkAway;
    sWalkUpParms sWalkUp;
    sIdleParms sIdle;
    uint8_t ucReserved[16]; /* keeps the block at 140 bytes */
} sPeKudoBlk;

/* ------------------------------------------------------------------------ */
/* Device table entry                                                       */
/* ------------------------------------------------------------------------ */

typedef struct CPort CPort; /* serial or network port object, opaque to callers */

#define KAVENO_HID_NONE ((void*)~(uintptr_t)0)

typedef struct {
    int32_t bInUse;
    int64_t lLastLibErr;
    int16_t iDevType;
    int32_t iProduct;
    void* hHidDev;
    char szDevName[KAVENO_DEV_NAME_SIZE];
    char szPartNumber[25];
    char szFWFilename[65];
    char szFullFWVersion[65];
    uint16_t iLUID;
    uint16_t iDID;
    int32_t bLUIDChanged;
    uint16_t iAuxFWVersion;
    int64_t lSerialNum;
    int32_t bSFDSupported;
    int32_t bPartNumSupported;
    tsProxCfg sCfg[KAVENO_MAX_CONFIGS];
    /* Tagged types: in C++ a member may not hide the type name it uses. */
    struct sLuMaroBlk sLuMaroBlk;
    struct sPeKudoBlk sPeKudoBlk;
    CPort* pPort;
    int32_t iPlusState;
    uint16_t iMaxConfig;
    uint8_t iActConfig;
    int32_t iFWVersion[3][6];
    uint16_t iCardTypeList[KAVENO_CARD_TYPE_LIST_WORDS];
    uint8_t ucIPAddr[4];
    uint8_t ucMACAddr[6];
    uint64_t lLastIDTime;
    int32_t iVidPidIndex;
    int32_t bVantro;
} tsDevDat;

/* ------------------------------------------------------------------------ */
/* USB device list                                                          */
/* ------------------------------------------------------------------------ */

#define KAVENO_VIDPID_ROWS 51
#define KAVENO_VIDPID_LABEL_SIZE 52

typedef struct {
    uint64_t FILTER0MASK;
    uint64_t FILTER0COMPARE;
    uint64_t FILTER1MASK;
    uint64_t FILTER1COMPARE;
    uint16_t VID;
    uint16_t PID;
    char VENDORNAME[KAVENO_VIDPID_LABEL_SIZE];
} tsVidPidRow;

typedef struct {
    uint64_t DEFAULT0MASK;
    uint64_t DEFAULT0COMPARE;
    uint64_t DEFAULT1MASK;
    uint64_t DEFAULT1COMPARE;
    tsVidPidRow row[KAVENO_VIDPID_ROWS];
} tsVidPidList;

/* Name table entry: a field name and the comment the template file prints. */
typedef struct {
    const char* szName;
    const char* szComment;
} tsNameComment;

/* ======================================================================== */
/* Library state and device table                                           */
/* ======================================================================== */

KAVENO_API extern tsDevDat DevDat[KAVENO_MAX_DEVICES];
KAVENO_API extern int16_t iActDev;
KAVENO_API extern int16_t iDevsFnd;
KAVENO_API extern uint16_t iCnctDevType;
KAVENO_API extern int64_t lLastCnctErr;
KAVENO_API extern int64_t lLastICSWErr;
KAVENO_API extern int32_t useACPMode;
KAVENO_API extern uint8_t tcpipUSBmode;
KAVENO_API extern int32_t cbIndex;
KAVENO_API extern pthread_mutex_t apiLock;
KAVENO_API extern pthread_mutexattr_t Attr;
KAVENO_API extern uint16_t iComPortMin;
KAVENO_API extern uint16_t iComPortMax;
KAVENO_API extern uint16_t iVirtualComPortMin;
KAVENO_API extern uint16_t iVirtualComPortMax;
/* Serial line speeds: the one applied by the next open, and the one each port
 * of a serial search gets. */
KAVENO_API extern int32_t baudrate;
KAVENO_API extern int32_t defaultbaudrate;

KAVENO_API void _APIinit(void);
KAVENO_API void _APIfini(void);
KAVENO_API int16_t SetActDev(int16_t index);
KAVENO_API int16_t GetActDev(void);
KAVENO_API int16_t GetDevCnt(void);
KAVENO_API int16_t GetDevType(void);
KAVENO_API int16_t rf_GetDevType(void);
KAVENO_API int32_t GetProduct(void);
KAVENO_API uint16_t GetMaxConfig(void);
KAVENO_API uint16_t GetActConfig(void);
KAVENO_API uint8_t SetActConfig(uint8_t slot);
KAVENO_API int64_t GetLastLibErr(void);
KAVENO_API uint16_t GetLUID(void);
KAVENO_API int16_t SetLUID(uint16_t luid);
KAVENO_API int16_t GetDevByLUID(uint16_t luid, int16_t start);
KAVENO_API uint16_t GetDID(void);
KAVENO_API int64_t GetSN(void);
KAVENO_API int16_t GetHIDGuid(const char** guid);
KAVENO_API int16_t GetDevName(char* name);
KAVENO_API int16_t rf_GetDevName(char* name);
KAVENO_API char getDevName_char(int16_t index);
KAVENO_API int16_t IsCardTypeInList(uint16_t cardType);
KAVENO_API void SetUnsupportedProductErrorCode(int16_t code);
KAVENO_API int16_t GetUnsupportedProductErrorCode(void);
KAVENO_API int16_t GetLibVersion(int16_t* major, int16_t* minor, int16_t* build);
KAVENO_API int16_t getLibraryVersion_Major(void);
KAVENO_API int16_t getLibraryVersion_Minor(void);
KAVENO_API int16_t getLibraryVersion_Build(void);
KAVENO_API const char* getLibraryVersion_Beta(void);

/* ======================================================================== */
/* Exported interface frame                                                 */
/* ======================================================================== */
/* BEGIN frame */
/* Connects the readers of the families that the product mask selects and
 * reads every configuration; the device ID of device 0 is stored through
 * devId when it is not null. 1 when devices were found and read. */
KAVENO_API int16_t USBConnect(int64_t* devId);
KAVENO_API int16_t usbConnect(void);
KAVENO_API int16_t SetConnectProduct(int32_t productMask);
KAVENO_API int16_t ReadCfg(void);

#ifdef __cplusplus
extern "C++" {
KAVENO_API int16_t UseAsciiCommandProtocol(int16_t flag);
}
#endif
/* END frame */

/* ======================================================================== */
/* Configuration record                                                     */
/* ======================================================================== */
/* BEGIN record */
/* Record get and set on the active configuration slot: 1 success, 0 failure
 * (reason in GetLastLibErr), or the unsupported-product code. */
KAVENO_API int16_t GetFlags(tsCfgFlags* rec);
KAVENO_API int16_t SetFlags(const tsCfgFlags* rec);
KAVENO_API int16_t GetIDBitCnts(tsIDBitCnts* rec);
KAVENO_API int16_t SetIDBitCnts(const tsIDBitCnts* rec);
KAVENO_API int16_t GetIDDispParms(tsIDDispParms* rec);
KAVENO_API int16_t SetIDDispParms(const tsIDDispParms* rec);
KAVENO_API int16_t GetTimeParms(tsTimeParms* rec);
KAVENO_API int16_t SetTimeParms(const tsTimeParms* rec);
KAVENO_API int16_t GetFlags2(tsCfgFlags2* rec);
KAVENO_API int16_t SetFlags2(const tsCfgFlags2* rec);
KAVENO_API int16_t GetFlags3(tsCfgFlags3* rec);
KAVENO_API int16_t SetFlags3(const tsCfgFlags3* rec);
KAVENO_API int16_t GetIDDispParms2(tsIDDispParms2* rec);
KAVENO_API int16_t SetIDDispParms2(const tsIDDispParms2* rec);
KAVENO_API int16_t GetIDDispParms3(tsIDDispParms3* rec);
KAVENO_API int16_t SetIDDispParms3(const tsIDDispParms3* rec);
KAVENO_API int16_t GetLEDCtrl(tsLEDCtrl* rec);
KAVENO_API int16_t SetLEDCtrl(const tsLEDCtrl* rec);
KAVENO_API int16_t GetBprRlyCtrl(tsBprRlyCtrl* rec);
KAVENO_API int16_t SetBprRlyCtrl(const tsBprRlyCtrl* rec);

/* Separator/field data: 128 bytes; a length below 128 is refused. */
KAVENO_API int16_t GetSepFldData(uint8_t* buf, int16_t len);
KAVENO_API int16_t SetSepFldData(const uint8_t* buf, int16_t len);

/* Card type and priority of the active slot of a multi-configuration reader;
 * the getters give -1 for any other device. */
KAVENO_API int64_t GetCardType(void);
KAVENO_API int64_t GetCardPriority(void);
KAVENO_API int16_t SetCardTypePriority(uint16_t cardType, int16_t priority);

/* Field names and comments of each sub-record, as the template file prints them. */
KAVENO_API extern const tsNameComment CfgFlagsStr[8];
KAVENO_API extern const tsNameComment IDBitCntsStr[8];
KAVENO_API extern const tsNameComment IDDispParmsStr[8];
KAVENO_API extern const tsNameComment TimeParmsStr[8];
KAVENO_API extern const tsNameComment CfgFlags2Str[8];
KAVENO_API extern const tsNameComment CfgFlags3Str[8];
KAVENO_API extern const tsNameComment IDDispParms2Str[8];
KAVENO_API extern const tsNameComment IDDispParms3Str[8];
KAVENO_API extern const tsNameComment LEDCtrlStr[8];
KAVENO_API extern const tsNameComment BprRlyCtrlStr[8];

/* Per-field accessors get<Record>_<member> / set<Record>_<member>. */
KAVENO_API int16_t getCfgFlags_bFixLenDsp(void);
KAVENO_API int16_t setCfgFlags_bFixLenDsp(int16_t value);
KAVENO_API int16_t getCfgFlags_bFrcBitCntEx(void);
KAVENO_API int16_t setCfgFlags_bFrcBitCntEx(int16_t value);
KAVENO_API int16_t getCfgFlags_bStripFac(void);
KAVENO_API int16_t setCfgFlags_bStripFac(int16_t value);
KAVENO_API int16_t getCfgFlags_bSndFac(void);
KAVENO_API int16_t setCfgFlags_bSndFac(int16_t value);
KAVENO_API int16_t getCfgFlags_bUseDelFac2Id(void);
KAVENO_API int16_t setCfgFlags_bUseDelFac2Id(int16_t value);
KAVENO_API int16_t getCfgFlags_bNoUseELChar(void);
KAVENO_API int16_t setCfgFlags_bNoUseELChar(int16_t value);
KAVENO_API int16_t getCfgFlags_bSndOnRx(void);
KAVENO_API int16_t setCfgFlags_bSndOnRx(int16_t value);
KAVENO_API int16_t getCfgFlags_bHaltKBSnd(void);
KAVENO_API int16_t setCfgFlags_bHaltKBSnd(int16_t value);
KAVENO_API int16_t getIDBitCnts_iLeadParityBitCnt(void);
KAVENO_API int16_t setIDBitCnts_iLeadParityBitCnt(int16_t value);
KAVENO_API int16_t getIDBitCnts_iTrailParityBitCnt(void);
KAVENO_API int16_t setIDBitCnts_iTrailParityBitCnt(int16_t value);
KAVENO_API int16_t getIDBitCnts_iIDBitCnt(void);
KAVENO_API int16_t setIDBitCnts_iIDBitCnt(int16_t value);
KAVENO_API int16_t getIDBitCnts_iTotalBitCnt(void);
KAVENO_API int16_t setIDBitCnts_iTotalBitCnt(int16_t value);
KAVENO_API int16_t getIDBitCnts_iPad4(void);
KAVENO_API int16_t setIDBitCnts_iPad4(int16_t value);
KAVENO_API int16_t getIDBitCnts_iPad5(void);
KAVENO_API int16_t setIDBitCnts_iPad5(int16_t value);
KAVENO_API int16_t getIDBitCnts_iPad6(void);
KAVENO_API int16_t setIDBitCnts_iPad6(int16_t value);
KAVENO_API int16_t getIDBitCnts_iPad7(void);
KAVENO_API int16_t setIDBitCnts_iPad7(int16_t value);
KAVENO_API int16_t getIDDispParms_iFACIDDelim(void);
KAVENO_API int16_t setIDDispParms_iFACIDDelim(int16_t value);
KAVENO_API int16_t getIDDispParms_iELDelim(void);
KAVENO_API int16_t setIDDispParms_iELDelim(int16_t value);
KAVENO_API int16_t getIDDispParms_iIDDispLen(void);
KAVENO_API int16_t setIDDispParms_iIDDispLen(int16_t value);
KAVENO_API int16_t getIDDispParms_iFACDispLen(void);
KAVENO_API int16_t setIDDispParms_iFACDispLen(int16_t value);
KAVENO_API int16_t getIDDispParms_iExOutputFormat(void);
KAVENO_API int16_t setIDDispParms_iExOutputFormat(int16_t value);
KAVENO_API int16_t getIDDispParms_iPad5(void);
KAVENO_API int16_t setIDDispParms_iPad5(int16_t value);
KAVENO_API int16_t getIDDispParms_iPad6(void);
KAVENO_API int16_t setIDDispParms_iPad6(int16_t value);
KAVENO_API int16_t getIDDispParms_iPad7(void);
KAVENO_API int16_t setIDDispParms_iPad7(int16_t value);
KAVENO_API int16_t getTimeParms_iBitStrmTO(void);
KAVENO_API int16_t setTimeParms_iBitStrmTO(int16_t value);
KAVENO_API int16_t getTimeParms_iIDHoldTO(void);
KAVENO_API int16_t setTimeParms_iIDHoldTO(int16_t value);
KAVENO_API int16_t getTimeParms_iIDLockOutTm(void);
KAVENO_API int16_t setTimeParms_iIDLockOutTm(int16_t value);
KAVENO_API int16_t getTimeParms_iUSBKeyPrsTm(void);
KAVENO_API int16_t setTimeParms_iUSBKeyPrsTm(int16_t value);
KAVENO_API int16_t getTimeParms_iUSBKeyRlsTm(void);
KAVENO_API int16_t setTimeParms_iUSBKeyRlsTm(int16_t value);
KAVENO_API int16_t getTimeParms_ExFeatures01(void);
KAVENO_API int16_t setTimeParms_ExFeatures01(int16_t value);
KAVENO_API int16_t getTimeParms_iPad6(void);
KAVENO_API int16_t setTimeParms_iPad6(int16_t value);
KAVENO_API int16_t getTimeParms_iTPCfgFlg3(void);
KAVENO_API int16_t setTimeParms_iTPCfgFlg3(int16_t value);
KAVENO_API int16_t getCfgFlags2_bUseLeadChrs(void);
KAVENO_API int16_t setCfgFlags2_bUseLeadChrs(int16_t value);
KAVENO_API int16_t getCfgFlags2_bDspHex(void);
KAVENO_API int16_t setCfgFlags2_bDspHex(int16_t value);
KAVENO_API int16_t getCfgFlags2_bWiegInvData(void);
KAVENO_API int16_t setCfgFlags2_bWiegInvData(int16_t value);
KAVENO_API int16_t getCfgFlags2_bUseInvDataF(void);
KAVENO_API int16_t setCfgFlags2_bUseInvDataF(int16_t value);
KAVENO_API int16_t getCfgFlags2_bRevWiegBits(void);
KAVENO_API int16_t setCfgFlags2_bRevWiegBits(int16_t value);
KAVENO_API int16_t getCfgFlags2_bBeepID(void);
KAVENO_API int16_t setCfgFlags2_bBeepID(int16_t value);
KAVENO_API int16_t getCfgFlags2_bRevBytes(void);
KAVENO_API int16_t setCfgFlags2_bRevBytes(int16_t value);
KAVENO_API int16_t getCfgFlags2_isASCIIpresent(void);
KAVENO_API int16_t setCfgFlags2_isASCIIpresent(int16_t value);
KAVENO_API int16_t getCfgFlags3_bUseNumKP(void);
KAVENO_API int16_t setCfgFlags3_bUseNumKP(int16_t value);
KAVENO_API int16_t getCfgFlags3_bSndSFON(void);
KAVENO_API int16_t setCfgFlags3_bSndSFON(int16_t value);
KAVENO_API int16_t getCfgFlags3_bSndSFFC(void);
KAVENO_API int16_t setCfgFlags3_bSndSFFC(int16_t value);
KAVENO_API int16_t getCfgFlags3_bSndSFID(void);
KAVENO_API int16_t setCfgFlags3_bSndSFID(int16_t value);
KAVENO_API int16_t getCfgFlags3_bPrxProEm(void);
KAVENO_API int16_t setCfgFlags3_bPrxProEm(int16_t value);
KAVENO_API int16_t getCfgFlags3_bUse64Bit(void);
KAVENO_API int16_t setCfgFlags3_bUse64Bit(int16_t value);
KAVENO_API int16_t getCfgFlags3_bNotBootDev(void);
KAVENO_API int16_t setCfgFlags3_bNotBootDev(int16_t value);
KAVENO_API int16_t getCfgFlags3_bLowerCaseHex(void);
KAVENO_API int16_t setCfgFlags3_bLowerCaseHex(int16_t value);
KAVENO_API int16_t getIDDispParms2_iLeadChrCnt(void);
KAVENO_API int16_t setIDDispParms2_iLeadChrCnt(int16_t value);
KAVENO_API int16_t getIDDispParms2_iLeadChr0(void);
KAVENO_API int16_t setIDDispParms2_iLeadChr0(int16_t value);
KAVENO_API int16_t getIDDispParms2_iLeadChr1(void);
KAVENO_API int16_t setIDDispParms2_iLeadChr1(int16_t value);
KAVENO_API int16_t getIDDispParms2_iLeadChr2(void);
KAVENO_API int16_t setIDDispParms2_iLeadChr2(int16_t value);
KAVENO_API int16_t getIDDispParms2_iCrdGnChr0(void);
KAVENO_API int16_t setIDDispParms2_iCrdGnChr0(int16_t value);
KAVENO_API int16_t getIDDispParms2_iCrdGnChr1(void);
KAVENO_API int16_t setIDDispParms2_iCrdGnChr1(int16_t value);
KAVENO_API int16_t getIDDispParms2_iPad6(void);
KAVENO_API int16_t setIDDispParms2_iPad6(int16_t value);
KAVENO_API int16_t getIDDispParms2_iPad7(void);
KAVENO_API int16_t setIDDispParms2_iPad7(int16_t value);
KAVENO_API int16_t getIDDispParms3_iTrailChrCnt(void);
KAVENO_API int16_t setIDDispParms3_iTrailChrCnt(int16_t value);
KAVENO_API int16_t getIDDispParms3_iTrailChr0(void);
KAVENO_API int16_t setIDDispParms3_iTrailChr0(int16_t value);
KAVENO_API int16_t getIDDispParms3_iTrailChr1(void);
KAVENO_API int16_t setIDDispParms3_iTrailChr1(int16_t value);
KAVENO_API int16_t getIDDispParms3_iTrailChr2(void);
KAVENO_API int16_t setIDDispParms3_iTrailChr2(int16_t value);
KAVENO_API int16_t getIDDispParms3_iPad4(void);
KAVENO_API int16_t setIDDispParms3_iPad4(int16_t value);
KAVENO_API int16_t getIDDispParms3_iPad5(void);
KAVENO_API int16_t setIDDispParms3_iPad5(int16_t value);
KAVENO_API int16_t getIDDispParms3_iPad6(void);
KAVENO_API int16_t setIDDispParms3_iPad6(int16_t value);
KAVENO_API int16_t getIDDispParms3_iPad7(void);
KAVENO_API int16_t setIDDispParms3_iPad7(int16_t value);
KAVENO_API int16_t getLEDCtrl_bAppCtrlsLED(void);
KAVENO_API int16_t setLEDCtrl_bAppCtrlsLED(int16_t value);
KAVENO_API int16_t getLEDCtrl_iRedLEDState(void);
KAVENO_API int16_t setLEDCtrl_iRedLEDState(int16_t value);
KAVENO_API int16_t getLEDCtrl_iGrnLEDState(void);
KAVENO_API int16_t setLEDCtrl_iGrnLEDState(int16_t value);
KAVENO_API int16_t getLEDCtrl_iPad3(void);
KAVENO_API int16_t setLEDCtrl_iPad3(int16_t value);
KAVENO_API int16_t getLEDCtrl_iPad4(void);
KAVENO_API int16_t setLEDCtrl_iPad4(int16_t value);
KAVENO_API int16_t getLEDCtrl_iPad5(void);
KAVENO_API int16_t setLEDCtrl_iPad5(int16_t value);
KAVENO_API int16_t getLEDCtrl_iPad6(void);
KAVENO_API int16_t setLEDCtrl_iPad6(int16_t value);
KAVENO_API int16_t getLEDCtrl_bVolatile(void);
KAVENO_API int16_t setLEDCtrl_bVolatile(int16_t value);
KAVENO_API int16_t getBprRlyCtrl_iPad0(void);
KAVENO_API int16_t setBprRlyCtrl_iPad0(int16_t value);
KAVENO_API int16_t getBprRlyCtrl_iBeeperState(void);
KAVENO_API int16_t setBprRlyCtrl_iBeeperState(int16_t value);
KAVENO_API int16_t getBprRlyCtrl_iRelayState(void);
KAVENO_API int16_t setBprRlyCtrl_iRelayState(int16_t value);
KAVENO_API int16_t getBprRlyCtrl_iPad3(void);
KAVENO_API int16_t setBprRlyCtrl_iPad3(int16_t value);
KAVENO_API int16_t getBprRlyCtrl_iPad4(void);
KAVENO_API int16_t setBprRlyCtrl_iPad4(int16_t value);
KAVENO_API int16_t getBprRlyCtrl_iPad5(void);
KAVENO_API int16_t setBprRlyCtrl_iPad5(int16_t value);
KAVENO_API int16_t getBprRlyCtrl_iPad6(void);
KAVENO_API int16_t setBprRlyCtrl_iPad6(int16_t value);
KAVENO_API int16_t getBprRlyCtrl_bVolatile(void);
KAVENO_API int16_t setBprRlyCtrl_bVolatile(int16_t value);
/* END record */

/* ======================================================================== */
/* USB device list                                                          */
/* ======================================================================== */
/* BEGIN devicelist */
/* The USB device list: loaded from "kaVenoVIDPID.txt" or the built-in list at
 * each kaVeno connect. listIndex counts the rows filled. */
KAVENO_API extern tsVidPidList kaVenoVidPid;
KAVENO_API extern int32_t listIndex;
KAVENO_API extern char VidPidVersion[33];
KAVENO_API extern char path[1024];

/* Device list label of the active device (library-owned text), one character
 * of it by index, and its filter mask/compare pair (filter 0 or 1). */
KAVENO_API const char* GetVidPidVendorName(void);
KAVENO_API char getVidPidVendorName_char(int16_t index);
KAVENO_API uint64_t GetVidPidFilterMask(int16_t filter);
KAVENO_API uint64_t GetVidPidFilterCompare(int16_t filter);

/* Frame function kept with the diagnostics: stores the given function only
 * while library logging (KAVENOAPI_LOGGING) is enabled; the library never
 * calls it. */
typedef void (*tMarkerFunction)(void);
KAVENO_API void SetMarkerFunction(tMarkerFunction marker);
/* END devicelist */

/* ======================================================================== */
/* Discovery, connection, feature-report exchange, identity                 */
/* ======================================================================== */
/* BEGIN usb */
/* Discovery and connection. */
KAVENO_API int16_t SetDevTypeSrch(uint16_t kind);
KAVENO_API int16_t USBDisconnect(void);
KAVENO_API int64_t Ping(void);
KAVENO_API int16_t ChkAddArrival(const char* name);
KAVENO_API int16_t chkAddArrival_char(int16_t index, char c);
KAVENO_API int16_t ChkDelRemoval(const char* name);
KAVENO_API int16_t chkDelRemoval_char(int16_t index, char c);
/* Hot-plug. GetDevNoticeFd gives a descriptor (owned by the library; do not
 * read or close it) that becomes readable when readers were plugged in or
 * pulled out: watch it with poll/select or hand it to an event loop, then
 * call ChkDevNotices on the same thread as the other calls. It delivers what
 * is pending without waiting: an arrival of a reader of the three families
 * enters it at the end of the table as USBConnect enters what it finds (its
 * family, configuration count, configuration and firmware versions), also
 * into an empty table, where it becomes the active device; a removal removes
 * the entry of that device node and closes it. The result is the number of
 * entries added and removed. The library starts no thread. Built without
 * libudev, GetDevNoticeFd returns -1 and ChkDevNotices 0; the notices by
 * name above work in either case. */
KAVENO_API int32_t GetDevNoticeFd(void);
KAVENO_API int16_t ChkDevNotices(void);

/* Raw feature reports: bytes 1..8 of the outgoing buffer travel as one report
 * when index 8 (or above) is stored; the answer is read back by index. */
KAVENO_API int16_t SetRawPayload_index(int16_t index, int16_t value);
KAVENO_API uint8_t GetRawPayload_index(int16_t index);

/* Identity and firmware information. Texts are library-owned buffers that the
 * next call of the same kind overwrites. */
KAVENO_API extern uint8_t enhanceSecurityFlagCurrFWState;
KAVENO_API int64_t GetFirmwareVersion(int16_t processor, int16_t index);
KAVENO_API int16_t SendGetFWVersion(void);
KAVENO_API char* GetFWFilename(void);
KAVENO_API char* GetFullFWVersion(void);
KAVENO_API char* getPartNumberString(void);
KAVENO_API char getPartNumberString_char(int16_t index);
KAVENO_API char* getESN(void);
KAVENO_API char* GetCopyrightInfo(void);
KAVENO_API char* GetBuildDate(void);
KAVENO_API char* GetCPUInfo(void);
KAVENO_API char* GetPlatformType(void);
KAVENO_API char* GetSerialNumber(void);

#ifdef __cplusplus
/* Entry points exported with C++ names. */
extern "C++" {
KAVENO_API char* SetRawPayload(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                               uint8_t b6, uint8_t b7, uint8_t b8);
KAVENO_API int16_t GetRawRepDataI(uint8_t* buffer, int32_t size);
}
#endif
/* END usb */

/* ======================================================================== */
/* luMaro magnetic-stripe readers                                           */
/* ======================================================================== */
/* BEGIN lumaro */
/* Each call works on the active device when it is a luMaro reader and
 * otherwise returns the unsupported-product code (null for the pointers).
 * Setters change the library's copy of the settings; WriteCfg sends them,
 * ReadCfg fetches them. User fields are numbered 1 to 11; a field outside
 * that range gives 0. */
KAVENO_API int16_t luMaroSetTrackEnables(int16_t mask);
KAVENO_API int16_t luMaroGetTrackEnables(void);
KAVENO_API int16_t luMaroSetFieldEnable(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldEnable(int16_t field);
KAVENO_API int16_t luMaroSetFieldSkip(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldSkip(int16_t field);
KAVENO_API int16_t luMaroSetFieldShowSepSen(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldShowSepSen(int16_t field);
KAVENO_API int16_t luMaroSetFieldShowLRC(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldShowLRC(int16_t field);
KAVENO_API int16_t luMaroSetFieldIgnoreLRC(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldIgnoreLRC(int16_t field);
KAVENO_API int16_t luMaroSetFieldTrack(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldTrack(int16_t field);
KAVENO_API int16_t luMaroSetFieldMagField(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldMagField(int16_t field);
KAVENO_API int16_t luMaroSetFieldOffset(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldOffset(int16_t field);
KAVENO_API int16_t luMaroSetFieldLength(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldLength(int16_t field);
KAVENO_API int16_t luMaroSetFieldTerm(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldTerm(int16_t field);
KAVENO_API int16_t luMaroSetFieldKeyCount(int16_t field, int16_t value);
KAVENO_API int16_t luMaroGetFieldKeyCount(int16_t field);
/* Key byte 0 to 15 of a user field. */
KAVENO_API int16_t luMaroSetFieldKeydata(int16_t field, int16_t index, int16_t value);
KAVENO_API int16_t luMaroGetFieldKeydata(int16_t field, int16_t index);
/* LED state 0 to 4, colour 0 off, 1 red, 2 green, 3 amber; the set is sent
 * to the reader at once. */
KAVENO_API int16_t luMaroSetLED(int16_t led, int16_t color);
KAVENO_API int16_t luMaroGetLED(int16_t led);
/* which: 2 good read, 3 bad read; count 0 to 4. The get gives the count plus
 * 128 for long beeps. */
KAVENO_API int16_t luMaroSetBeeper(int16_t which, int16_t count, int16_t longBeep);
KAVENO_API int16_t luMaroGetBeeper(int16_t which);
/* Where GetActiveID cuts the card ID: track 1 to 3, field 1 to 50, offset 0
 * to 100, terminator character code. */
KAVENO_API int16_t luMaroSetActiveID(int16_t track, int16_t field, int16_t offset, int16_t term);
/* Track bits (bit 0 track 1) of the data the reader holds; clearing them. */
KAVENO_API int16_t luMaroIsDataAvailable(void);
KAVENO_API int16_t luMaroClearDataAvailable(void);
KAVENO_API int16_t luMaroClearOverrun(void);
/* Track data: a 257-byte library buffer, byte 0 the character count (bits 0
 * to 6), the characters from byte 1; decode non-zero gives ASCII. */
KAVENO_API uint8_t* luMaroGetTrackData(int16_t track, int16_t decode);
KAVENO_API uint8_t luMaroGetTrackData_BYTE(int16_t track, int16_t decode, int16_t index);
/* One field of a track as text in a 257-byte library buffer. */
KAVENO_API uint8_t* luMaroGetTrackFieldOffset(int16_t track, int16_t field, int16_t offset,
                                              int16_t length, int16_t term, int16_t decode);
/* Reader counters: internal counter 0 to 3, uptime, cards read; 0 when the
 * reader does not answer. */
KAVENO_API int32_t luMaroGetSystemInternalCount(int16_t counter);
KAVENO_API int64_t luMaroGetSystemUptime(void);
KAVENO_API int64_t luMaroGetSystemCardsRead(void);
/* END lumaro */

/* ======================================================================== */
/* Configuration write, device actions, card ID reading, diagnostics        */
/* ======================================================================== */
/* BEGIN actions */
/* Configuration write, factory reset and beep of the active device. WriteCfg
 * and BeepNow give 0 when there is no valid active device. */
KAVENO_API int16_t WriteCfg(void);
KAVENO_API int16_t ResetFactoryDflts(void);
/* count 1..5 (0 stays 0 on a ZQ4 reader); longBeep non-zero: at most 2 long beeps. */
KAVENO_API int16_t BeepNow(uint8_t count, int16_t longBeep);

/* Stored configuration sets of a multi-configuration reader. */
KAVENO_API int32_t kaVenoPlusDefaults(void);
KAVENO_API int16_t ResetUserDflts(void);
KAVENO_API int16_t SaveUserDflts(void);

/* Reader settings outside the configuration. The getters give -1 when there
 * is no valid active device or the reader does not answer. */
KAVENO_API int16_t SetBeeperVolume(uint8_t volume);
KAVENO_API int16_t GetBeeperVolume(void);
KAVENO_API int16_t SetBTLEConfiguration(uint8_t value);
KAVENO_API int16_t GetBTLEConfiguration(void);
KAVENO_API int16_t IsBTLEPresent(void);
/* Serial readers only: over USB the read gives -1 and the write 0. */
KAVENO_API int16_t ReadBaudRate(void);
KAVENO_API int16_t WriteBaudRate(uint8_t code);
/* Speed given to each serial port that a later serial search opens. */
KAVENO_API void SetBaudRate(int32_t rate);

/* Secure references of at most 512 bytes; a length outside 0..512 is
 * refused with 0 and nothing is sent. */
KAVENO_API int16_t WriteSEKeyRefrence(const uint8_t* data, int16_t length, uint8_t key);
KAVENO_API int16_t WriteEV1FileRefrence(const uint8_t* data, int16_t length);

/* Feature settings kept in the active configuration slot; they reach the
 * reader with the next WriteCfg. */
KAVENO_API int16_t SetHashKeyData(const sHashKeyData* keys);
KAVENO_API int16_t GetEnhanceSecurityFlag(void);
KAVENO_API int16_t SetEnhanceSecurityFlag(int16_t flag);
KAVENO_API int16_t SetAZERTYShiftLock(int16_t value);
KAVENO_API int16_t GetAZERTYShiftLock(void);
KAVENO_API int16_t SetExtendedPrecisionMath(int16_t value);
KAVENO_API int16_t GetExtendedPrecisionMath(void);
KAVENO_API int16_t Set64BytesInPackets(int32_t value);
KAVENO_API int16_t Get64BytesInPackets(void);
KAVENO_API int16_t SetEasyReadMode(int32_t value);
KAVENO_API int16_t GetEasyReadMode(void);
KAVENO_API int16_t SetPrependCSN(int32_t value);
KAVENO_API int16_t GetPrependCSN(void);

/* Card ID reading. The results are bit counts; 0 means no ID was read (no
 * card, or a failure that GetLastLibErr tells apart). */
KAVENO_API extern uint8_t activeIDBuf[32];
KAVENO_API extern int16_t activeIDBufSz;
KAVENO_API extern uint8_t activeCardDataBuf[256];
KAVENO_API extern uint8_t QueuedID[48];
KAVENO_API int16_t GetActiveID(uint8_t* buffer, int16_t size);
KAVENO_API int16_t GetActiveID32(uint8_t* buffer, int16_t size);
KAVENO_API int16_t getActiveID(int16_t size);
KAVENO_API int16_t getActiveID32(int16_t size);
KAVENO_API uint8_t getActiveID_byte(int16_t index);
KAVENO_API int16_t GetQueuedID(int16_t first, int16_t second);
KAVENO_API int64_t GetQueuedID_index(int16_t index);
KAVENO_API int16_t getActiveCardData(void);
KAVENO_API int16_t getActiveCardData_byte(int16_t index);

/* Records the reader's answers to the configuration read commands of every
 * configuration in a text file; 1 when the file was written completely. */
KAVENO_API int16_t DumpRawFeatureReports(const char* fileName);
/* END actions */

/* ======================================================================== */
/* Configuration files, checksum trailers, secure files                     */
/* ======================================================================== */
/* BEGIN files */
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* File checksum: true when the file's trailer is present and matches.
 * mode 0: ".hwg+" or BLE trailer; any other mode: INI trailer. */
KAVENO_API bool CheckTamperedFile(const char* path, int mode);

/* Configuration template file (".hwg") of the active device. Write: 0 when
 * the file cannot be created, 1 when at least one configuration was written,
 * -1 when none could be read from the reader. Read: 0 on failure, otherwise
 * the result of the last configuration write. */
KAVENO_API int16_t WriteDevCfgToFile(const char* path);
KAVENO_API int16_t ReadDevCfgFmFile(const char* path);
/* Interface named in a luMaro template file (0 USB, 1 serial, 0xFFFF none). */
KAVENO_API uint16_t ReadDevTypeFromFile(const char* path);
/* Build the path one character at a time: index 0 starts a new path, 1 to
 * 254 store a character, 255 runs the operation on the path built. */
KAVENO_API int16_t writeDevCfgToFile_char(int16_t index, char c);
KAVENO_API int16_t readDevCfgFmFile_char(int16_t index, char c);

/* Key names and comments of the template file. */
KAVENO_API extern const tsNameComment AZERTYShiftLock[1];
KAVENO_API extern const tsNameComment ExtendedPrecisionMath[1];
KAVENO_API extern const tsNameComment FldDefStr[4];
KAVENO_API extern const tsNameComment SepDefStr[2];

/* Protected configuration file (".hwg+"): the template with a CRC-32 trailer.
 * A load whose trailer does not match returns 0 with GetLastLibErr() ==
 * KV_ERR_TAMPERED_FILE and sends nothing to the reader. */
KAVENO_API int16_t WriteDevCfgToSecureFile(const char* path);
KAVENO_API int16_t ReadDevCfgFromSecureFile(const char* path);
/* END files */

/* ======================================================================== */
/* INI load, secure data exchange, BLE files                                */
/* ======================================================================== */
/* BEGIN secure */
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* lLastLibErr bits of the secure data exchange and the BLE files. */
#define KV_ERR_SECURE_DATA 0x81000000L /* a secure data report was not moved */
#define KV_ERR_BLE_READ 0x30000000L    /* BLE read or file trailer failed    */
#define KV_ERR_BLE_LOAD 0x30000001L    /* BLE file refused or not sent       */

/* Loads the blobs of a checked INI file into the active kaVeno reader:
 * 1 when the trailer is good and every blob was written, else 0 (0x91000000
 * in the error word when the trailer check failed). */
KAVENO_API int16_t LoadIniFile(const char* path);
/* One secure data block: header h0 h1 h2 h3 and h2 data bytes; length is
 * 4 + h2. */
KAVENO_API bool WriteSecureData(const uint8_t* block, int length);
/* Reads the block named by the four header bytes; output receives h2 bytes. */
KAVENO_API bool ReadSecureData(const uint8_t* header, uint8_t* output);
/* BLE data (384 bytes) and BLE key (128 bytes): save to a protected file,
 * load a protected file into the reader. */
KAVENO_API int16_t WriteBLEDataToFile(const char* path);
KAVENO_API int16_t WriteBLEKeyToFile(const char* path);
KAVENO_API int16_t WriteBLEDataToReader(const char* path);
KAVENO_API int16_t WriteBLEKeyToReader(const char* path);
/* END secure */

/* ======================================================================== */
/* Serial port and serial connects                                          */
/* ======================================================================== */
/* BEGIN serial */
/* Device paths of serial ports 1..16 (entry 0 unused), at most 128 characters. */
KAVENO_API extern char LinuxDevPath[17][129];
/* Sets the device path of serial port 1..16 (the first 128 characters). */
KAVENO_API int16_t SetComLinux(uint16_t port, const char* path);
/* Port range of the serial search, both ends 1..256 in either order. */
KAVENO_API int16_t SetComSrchRange(uint16_t first, uint16_t second);
KAVENO_API int16_t VirtualComSearchRange(uint16_t first, uint16_t second);
/* Searches the port range for kaVeno readers and reads their configurations;
 * the device ID of device 0 is stored through devId when it is not null. */
KAVENO_API int16_t ComConnect(int64_t* devId);
/* The same on one port. */
KAVENO_API int16_t ComConnectPort(uint16_t port, int64_t* devId);
KAVENO_API int16_t ComDisconnect(void);
KAVENO_API int16_t comConnect(void);
KAVENO_API int16_t comConnectPort(uint16_t port);
/* Raw bytes on the active device's port; the count moved. */
KAVENO_API int64_t ReadSerialPort(uint8_t* buffer, uint64_t length);
KAVENO_API int64_t QuickReadSerialPort(uint8_t* buffer, uint64_t length);
KAVENO_API int64_t WriteSerialPort(const uint8_t* buffer, uint64_t length);
/* -1 reads up to 1024 bytes and gives the count; 0..1023 a byte of that read. */
KAVENO_API int16_t readSerialPort_char(int16_t index);
KAVENO_API int16_t quickReadSerialPort_char(int16_t index);

#ifdef __cplusplus
/* Entry point exported with a C++ name. */
extern "C++" {
KAVENO_API int16_t SetSerialTimeouts(int32_t readTimeout, int32_t writeTimeout, int32_t interval);
}
#endif
/* END serial */

/* ======================================================================== */
/* Network transport: readers behind a serial-to-network bridge             */
/* ======================================================================== */
/* BEGIN network */
/* Address (first octet in ipAdr0) and TCP port of the bridge that the
 * network connect uses. */
KAVENO_API extern uint8_t ipAdr0;
KAVENO_API extern uint8_t ipAdr1;
KAVENO_API extern uint8_t ipAdr2;
KAVENO_API extern uint8_t ipAdr3;
KAVENO_API extern uint16_t ipPortNum;
/* Stores the bridge address a.b.c.d (d 0: scan hosts 1 to 254) and its TCP
 * port for the next connect with SetDevTypeSrch(2) or 0xFFFF; 1. */
KAVENO_API int16_t SetIpPort(int a, int b, int c, int d, int port);
/* The computer's IPv4 address from the first interface named eth0, wlan0,
 * eth1, wlan1, eth2 or wlan2: first octet in the lowest byte; 0 when none. */
KAVENO_API int64_t GetMyIpAddress(void);
/* The first host h from first to last whose bridge at a.b.c.h answers the
 * discovery probe or the bridge query; 0 when none. */
KAVENO_API int16_t FindXport(int16_t a, int16_t b, int16_t c, int16_t first, int16_t last);
/* END network */

/* ======================================================================== */
/* peKudo presence sensors                                                  */
/* ======================================================================== */
/* BEGIN pekudo */
/* Codes of the parameter checks. A Set call that refuses a record leaves
 * KV_ERR_RECORD_WRITE | code in GetLastLibErr; the Get and Set calls use
 * KV_ERR_NULL_RECORD and KV_ERR_CFG_NOT_READ as the kaVeno records do. */
#define PK_ERR_PING_RATE 0x1000L
#define PK_ERR_MIN_DIST 0x1001L
#define PK_ERR_MAX_DIST 0x1002L
#define PK_ERR_KEY_COUNT_WA 0x1010L
#define PK_ERR_INTER_KEY_DELAY_WA 0x1011L
#define PK_ERR_KEY_COUNT_WU 0x1020L
#define PK_ERR_INTER_KEY_DELAY_WU 0x1021L

/* The four records as last read from a sensor, before any range repair. */
KAVENO_API extern sSonarParms gsSonarParms2;
KAVENO_API extern sWalkAwayParms gsWalkAwayParms2;
KAVENO_API extern sWalkUpParms gsWalkUpParms2;
KAVENO_API extern sIdleParms gsIdleParms2;

/* Parameter records of the active sensor: Get copies the library's copy out
 * (it needs a ReadCfg first), Set checks the record and stores it for the
 * next WriteCfg. 1 success, 0 failure (reason in GetLastLibErr), or the
 * unsupported-product code when the active device is no peKudo sensor. */
KAVENO_API int16_t GetSonarParms(sSonarParms* rec);
KAVENO_API int16_t SetSonarParms(const sSonarParms* rec);
KAVENO_API int16_t GetWalkAwayParms(sWalkAwayParms* rec);
KAVENO_API int16_t SetWalkAwayParms(const sWalkAwayParms* rec);
KAVENO_API int16_t GetWalkUpParms(sWalkUpParms* rec);
KAVENO_API int16_t SetWalkUpParms(const sWalkUpParms* rec);
KAVENO_API int16_t GetIdleParms(sIdleParms* rec);
KAVENO_API int16_t SetIdleParms(const sIdleParms* rec);
/* Asks the sensor for the distance (inches) and status of the object in
 * front of it. */
KAVENO_API int16_t GetObjRangeInfo(sRangeInfo* info);
/* Non-zero halts the sensor's keystrokes, 0 lets them go again. */
KAVENO_API int16_t HaltKBSends(int halt);
/* The keyboard-halt word as bHaltKBSnd; the set sends it to the sensor. */
KAVENO_API int16_t pekudo_GetFlags(tsCfgFlags* rec);
KAVENO_API int16_t pekudo_SetFlags(const tsCfgFlags* rec);
/* Removal notice: 1 when the entry of that device name was removed. */
KAVENO_API int16_t peKudoChkDelRemoval(const char* name);
/* END pekudo */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KAVENO_API_H */
