// The driver request protocol: interface identifiers, control-device paths, request codes,
// records and result codes. Shared by the device library and the driver stand-in.
#pragma once

#include <windows.h>

#include <cstddef>

// The records are the driver's byte layout, read and written as host memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "driver records are little-endian");

// ---- interface generations ------------------------------------------------------------------
// generation 1 (mixer) and generation 2 (control panel)
constexpr GUID GUID_KST_INTERFACE_V1 = {0x5BAEE048, 0x7BC9, 0x4DA5, {0xA6, 0xFA, 0x84, 0x24, 0x42, 0x9E, 0x36, 0xC5}};
constexpr GUID GUID_KST_INTERFACE_V2 = {0x006902CB, 0xE626, 0x45B4, {0x8A, 0x62, 0x2E, 0xAA, 0xD6, 0x3F, 0x8D, 0x12}};

#define KST_CONTROL_DEVICE_PATH_V1 "\\\\.\\{5BAEE048-7BC9-4da5-A6FA-8424429E36C5}"
#define KST_INTERFACE_V2_TEXT "{006902CB-E626-45b4-8A62-2EAAD63F8D12}"
#define KST_CONTROL_DEVICE_FORMAT "\\\\.\\%s"

// ---- request codes --------------------------------------------------------------------------
#define KST_DEVICE_TYPE 0x8088
#define KST_IOCTL(fn) CTL_CODE(KST_DEVICE_TYPE, fn, METHOD_BUFFERED, FILE_ANY_ACCESS)

// Each code is CTL_CODE(0x8088, fn, METHOD_BUFFERED, FILE_ANY_ACCESS), which is (0x8088 << 16) |
// (fn << 2) because both the method and the access are 0. For example, 0xA01 gives 0x80880000 |
// 0x2804 = 0x80882804, the value asserted below.
#define IOCTL_KST_GET_DRIVER_VERSION KST_IOCTL(0xA01)
#define IOCTL_KST_GET_DEVICE_FLAG KST_IOCTL(0xA04)
#define IOCTL_KST_SET_DEVICE_FLAG KST_IOCTL(0xA05)
#define IOCTL_KST_REGISTER_EVENT KST_IOCTL(0xA08)
#define IOCTL_KST_GET_NOTIFICATION KST_IOCTL(0xA0A)
#define IOCTL_KST_GET_DEVICE_IDS KST_IOCTL(0xA18)
#define IOCTL_KST_GET_DEVICE_PROPERTIES KST_IOCTL(0xA48)
#define IOCTL_KST_SET_DEVICE_PROPERTIES KST_IOCTL(0xA49)
#define IOCTL_KST_GET_CPU_SETTINGS KST_IOCTL(0xAA0)
#define IOCTL_KST_SET_CPU_SETTINGS KST_IOCTL(0xAA1)
#define IOCTL_KST_GET_BUFFER_SETTINGS KST_IOCTL(0xAA2)
#define IOCTL_KST_SET_BUFFER_SETTINGS KST_IOCTL(0xAA3)
#define IOCTL_KST_GET_CLOCK_INFO KST_IOCTL(0xA30)
#define IOCTL_KST_SET_SAMPLE_RATE KST_IOCTL(0xA31)
#define IOCTL_KST_SET_SYNC_OPTION KST_IOCTL(0xA23)
#define IOCTL_KST_GET_SYNC_MODE_INFO KST_IOCTL(0xA40)
#define IOCTL_KST_SET_SYNC_MODE KST_IOCTL(0xA41)
#define IOCTL_KST_SET_SYNC_MASTER KST_IOCTL(0xA21)
#define IOCTL_KST_RESUME KST_IOCTL(0xA80)
#define IOCTL_KST_SUSPEND KST_IOCTL(0xA81)
#define IOCTL_KST_GET_CAPABILITIES KST_IOCTL(0xB02)
#define IOCTL_KST_AVC_COMMAND KST_IOCTL(0xC01)
// These are the generation-1 unit-list requests. Their function numbers 0x810 and 0x811 shift to
// 0x2040 and 0x2044.
#define IOCTL_KST_GET_DEVICE_IDS_V1 KST_IOCTL(0x810)
#define IOCTL_KST_GET_DEVICE_PROPERTIES_V1 KST_IOCTL(0x811)

// These asserts pin every code to its exact value. Any edit to KST_DEVICE_TYPE, KST_IOCTL or a
// function number that changes what goes to the driver stops the build.
static_assert(IOCTL_KST_GET_DRIVER_VERSION == 0x80882804u, "code");
static_assert(IOCTL_KST_GET_DEVICE_FLAG == 0x80882810u, "code");
static_assert(IOCTL_KST_SET_DEVICE_FLAG == 0x80882814u, "code");
static_assert(IOCTL_KST_REGISTER_EVENT == 0x80882820u, "code");
static_assert(IOCTL_KST_GET_NOTIFICATION == 0x80882828u, "code");
static_assert(IOCTL_KST_GET_DEVICE_IDS == 0x80882860u, "code");
static_assert(IOCTL_KST_GET_DEVICE_PROPERTIES == 0x80882920u, "code");
static_assert(IOCTL_KST_SET_DEVICE_PROPERTIES == 0x80882924u, "code");
static_assert(IOCTL_KST_GET_CPU_SETTINGS == 0x80882a80u, "code");
static_assert(IOCTL_KST_SET_CPU_SETTINGS == 0x80882a84u, "code");
static_assert(IOCTL_KST_GET_BUFFER_SETTINGS == 0x80882a88u, "code");
static_assert(IOCTL_KST_SET_BUFFER_SETTINGS == 0x80882a8cu, "code");
static_assert(IOCTL_KST_GET_CLOCK_INFO == 0x808828c0u, "code");
static_assert(IOCTL_KST_SET_SAMPLE_RATE == 0x808828c4u, "code");
static_assert(IOCTL_KST_SET_SYNC_OPTION == 0x8088288cu, "code");
static_assert(IOCTL_KST_GET_SYNC_MODE_INFO == 0x80882900u, "code");
static_assert(IOCTL_KST_SET_SYNC_MODE == 0x80882904u, "code");
static_assert(IOCTL_KST_SET_SYNC_MASTER == 0x80882884u, "code");
static_assert(IOCTL_KST_RESUME == 0x80882a00u, "code");
static_assert(IOCTL_KST_SUSPEND == 0x80882a04u, "code");
static_assert(IOCTL_KST_GET_CAPABILITIES == 0x80882c08u, "code");
static_assert(IOCTL_KST_AVC_COMMAND == 0x80883004u, "code");
static_assert(IOCTL_KST_GET_DEVICE_IDS_V1 == 0x80882040u, "code");
static_assert(IOCTL_KST_GET_DEVICE_PROPERTIES_V1 == 0x80882044u, "code");

// ---- result codes ---------------------------------------------------------------------------
#define KST_E_FAILED 0xE0000001u
#define KST_E_NOT_OPEN 0xE0000013u
#define KST_E_DRIVER_VERSION 0xE0000014u
#define KST_E_ALREADY_OPEN 0xE0000030u
#define KST_E_NO_EVENT 0xE0000100u
#define KST_E_OPEN_FAILED 0xE0008001u
#define KST_E_CTRL_NOT_OPEN 0xE0008002u
#define KST_E_INVALID_PARAMETER 0xE0008008u
#define KST_E_NO_MORE_DEVICES 0xE0008010u
#define KST_E_OUT_OF_MEMORY 0xE0008020u

// ---- records (packed, little-endian) --------------------------------------------------------
#define KST_MAX_DEVICES 64
// This bounds Modes. A reply with a larger dwModeCount is cut to this many entries.
#define KST_MAX_SYNC_MODES 16

#define KST_SYNC_TYPE_INTERNAL 1
#define KST_SYNC_TYPE_NON_MASTER 2
#define KST_SYNC_TYPE_SPDIF 5

#define KST_CPU_HIGH 1000
#define KST_CPU_MEDIUM 2000
#define KST_CPU_LOW 4000

// KstBuildAvcRequest writes this value into dwParam of every command block.
#define KST_AVC_PARAM 2000
// This is the capacity of the Frame field. The 8 header bytes plus these 512 make the 520-byte
// block.
#define KST_AVC_MAX_FRAME 512

#pragma pack(push, 1)
// Open accepts major 2 with minor 13 or more. The other 10 bytes only pad the reply to 12.
struct _KST_DRIVER_VERSION {
    BYTE bMajor;
    BYTE bMinor;
    BYTE Reserved[10];
};

// dwType is signed (LONG) even though its name suggests a DWORD.
struct _KST_NOTIFICATION {
    LONG dwType;
    BYTE Reserved[8];
};

// The size is 4 + 64 * 4 = 260 bytes. Only the first dwCount entries are meaningful.
struct _KST_DEVICE_ID_LIST {
    DWORD dwCount;
    DWORD dwDeviceIds[KST_MAX_DEVICES];
};

// The size is 4 + 4 + 40 + 384 = 432 bytes. The same record is read with GET_DEVICE_PROPERTIES and
// written back whole with SET_DEVICE_PROPERTIES.
struct _KST_DEVICE_PROPERTIES {
    DWORD dwDeviceId;
    DWORD dwOrder;
    CHAR szName[40];
    CHAR szSerialNumber[384];
};

// generation 1 form of the same record
struct _KST_DEVICE_PROPERTIES_V1 {
    DWORD dwDeviceId;
    DWORD dwOrder;
    CHAR szName[40];
    CHAR szSerialNumber[376];
};

struct _KST_SYNC_MODE_ENTRY {
    DWORD dwType;
    DWORD dwValue;
    BYTE Reserved[40];
};

// The layout is the id at 0, the current mode at 4 (48 bytes), the count at 52 and the mode table
// at 56. The size is 56 + 16 * 48 = 824.
struct _KST_DEVICE_SYNCH_MODE_INFO {
    DWORD dwDeviceId;
    _KST_SYNC_MODE_ENTRY CurrentMode;
    DWORD dwModeCount;
    _KST_SYNC_MODE_ENTRY Modes[KST_MAX_SYNC_MODES];
};

// This is the input of SET_SYNC_MODE. ApplySyncModes fills it from a record's id and the type and
// value of its current mode.
struct _KST_SYNC_MODE {
    DWORD dwDeviceId;
    DWORD dwType;
    DWORD dwValue;
};

// This is the 12-byte input of SET_SYNC_MASTER. The master's unit id sits at offset 8.
struct _KST_SYNC_MASTER {
    DWORD dwReserved;
    DWORD dwEnable;
    DWORD dwMasterDeviceId;
};

// Only dwSampleRate at offset 4 is named; the record is 44 bytes.
struct _KST_CLOCK_INFO {
    DWORD Reserved0;
    DWORD dwSampleRate;
    BYTE Reserved[36];
};

struct _KST_BUFFER_SETTINGS {
    DWORD dwBufferTime;
    BYTE Reserved[12];
};

// The setting comes after 12 reserved bytes, at offset 12.
struct _KST_CPU_SETTINGS {
    BYTE Reserved[12];
    DWORD dwCpuSetting;
};

// input of IOCTL_KST_SET_SAMPLE_RATE and IOCTL_KST_SET_SYNC_OPTION
struct _KST_WORD_PAIR {
    DWORD dwZero;
    DWORD dwValue;
};

// dwFrameLength counts the used bytes of Frame. KstBuildAvcRequest refuses any length above 512
// and leaves the rest of the block zeroed.
struct _KST_AVC_REQUEST {
    DWORD dwParam;
    DWORD dwFrameLength;
    BYTE Frame[KST_AVC_MAX_FRAME];
};

struct _KST_AVC_RESPONSE {
    BYTE Data[516];
};

// Kept in two lists of the unit list; no request fills or sends one.
struct _KST_CHANNEL_PROPERTIES {
    DWORD dwChannelId;
    DWORD dwFlags;
};
#pragma pack(pop)

// pack(1) removes all padding, so each size is the plain sum of its fields. If a field is added or
// resized, the build stops here instead of sending a wrong byte count to the driver.
static_assert(sizeof(_KST_DRIVER_VERSION) == 12, "_KST_DRIVER_VERSION");
static_assert(sizeof(_KST_NOTIFICATION) == 12, "_KST_NOTIFICATION");
static_assert(sizeof(_KST_DEVICE_ID_LIST) == 260, "_KST_DEVICE_ID_LIST");
static_assert(sizeof(_KST_DEVICE_PROPERTIES) == 432, "_KST_DEVICE_PROPERTIES");
static_assert(sizeof(_KST_DEVICE_PROPERTIES_V1) == 424, "_KST_DEVICE_PROPERTIES_V1");
static_assert(sizeof(_KST_SYNC_MODE_ENTRY) == 48, "_KST_SYNC_MODE_ENTRY");
static_assert(sizeof(_KST_DEVICE_SYNCH_MODE_INFO) == 824, "_KST_DEVICE_SYNCH_MODE_INFO");
static_assert(sizeof(_KST_SYNC_MODE) == 12, "_KST_SYNC_MODE");
static_assert(sizeof(_KST_SYNC_MASTER) == 12, "_KST_SYNC_MASTER");
static_assert(sizeof(_KST_CLOCK_INFO) == 44, "_KST_CLOCK_INFO");
static_assert(sizeof(_KST_BUFFER_SETTINGS) == 16, "_KST_BUFFER_SETTINGS");
static_assert(sizeof(_KST_CPU_SETTINGS) == 16, "_KST_CPU_SETTINGS");
static_assert(sizeof(_KST_WORD_PAIR) == 8, "_KST_WORD_PAIR");
static_assert(sizeof(_KST_AVC_REQUEST) == 520, "_KST_AVC_REQUEST");
static_assert(sizeof(_KST_AVC_RESPONSE) == 516, "_KST_AVC_RESPONSE");

// Field offsets the driver relies on.
static_assert(offsetof(_KST_NOTIFICATION, dwType) == 0, "_KST_NOTIFICATION");
// The offsets are checked as well as the sizes, because two layouts with equal sizes could still
// place a field differently.
static_assert(offsetof(_KST_DEVICE_ID_LIST, dwDeviceIds) == 4, "_KST_DEVICE_ID_LIST");
static_assert(offsetof(_KST_DEVICE_PROPERTIES, dwOrder) == 4, "_KST_DEVICE_PROPERTIES");
static_assert(offsetof(_KST_DEVICE_PROPERTIES, szName) == 8, "_KST_DEVICE_PROPERTIES");
static_assert(offsetof(_KST_DEVICE_PROPERTIES, szSerialNumber) == 48, "_KST_DEVICE_PROPERTIES");
static_assert(offsetof(_KST_DEVICE_PROPERTIES_V1, szSerialNumber) == 48, "_KST_DEVICE_PROPERTIES_V1");
static_assert(offsetof(_KST_SYNC_MODE_ENTRY, dwValue) == 4, "_KST_SYNC_MODE_ENTRY");
static_assert(offsetof(_KST_DEVICE_SYNCH_MODE_INFO, CurrentMode) == 4, "_KST_DEVICE_SYNCH_MODE_INFO");
static_assert(offsetof(_KST_DEVICE_SYNCH_MODE_INFO, dwModeCount) == 52, "_KST_DEVICE_SYNCH_MODE_INFO");
static_assert(offsetof(_KST_DEVICE_SYNCH_MODE_INFO, Modes) == 56, "_KST_DEVICE_SYNCH_MODE_INFO");
static_assert(offsetof(_KST_SYNC_MASTER, dwMasterDeviceId) == 8, "_KST_SYNC_MASTER");
static_assert(offsetof(_KST_CLOCK_INFO, dwSampleRate) == 4, "_KST_CLOCK_INFO");
static_assert(offsetof(_KST_CPU_SETTINGS, dwCpuSetting) == 12, "_KST_CPU_SETTINGS");
static_assert(offsetof(_KST_AVC_REQUEST, dwFrameLength) == 4, "_KST_AVC_REQUEST");
static_assert(offsetof(_KST_AVC_REQUEST, Frame) == 8, "_KST_AVC_REQUEST");
