// AV/C audio-subunit commands: the three frames the programs send and the 520-byte command
// block that carries one frame in IOCTL_KST_AVC_COMMAND.
//
// Every frame is a CONTROL command (ctype 0x00) to audio subunit 0 (0x08) with the opcode
// FUNCTION BLOCK (0xB8), addressing the CURRENT attribute (0x10) of one control of one
// function block.
#pragma once

#include <KstIoctl.h>

// ---- frame bytes ----------------------------------------------------------------------------
#define KST_AVC_CTYPE_CONTROL 0x00
#define KST_AVC_SUBUNIT_AUDIO_0 0x08
#define KST_AVC_OPCODE_FUNCTION_BLOCK 0xB8
#define KST_AVC_FB_SELECTOR 0x80
#define KST_AVC_FB_FEATURE 0x81
#define KST_AVC_ATTRIBUTE_CURRENT 0x10
#define KST_AVC_SELECTOR_LENGTH 0x02
#define KST_AVC_CS_SELECTOR 0x01
#define KST_AVC_CS_VOLUME 0x02
#define KST_AVC_CS_LR_BALANCE 0x03
#define KST_AVC_CONTROL_DATA_LENGTH 0x02

// Audio channel numbers within a feature function block.
#define KST_AVC_CHANNEL_MASTER 0
#define KST_AVC_CHANNEL_LEFT 1
#define KST_AVC_CHANNEL_RIGHT 2

// High byte of minus infinity (the value 0x8000 in 1/256 dB).
#define KST_AVC_VALUE_MINUS_INFINITY 0x80

#define KST_AVC_FEATURE_FRAME_SIZE 12
#define KST_AVC_SELECTOR_FRAME_SIZE 9

// One frame as built, at most KST_AVC_FEATURE_FRAME_SIZE bytes long.
struct KST_AVC_FRAME {
    DWORD dwLength;
    BYTE Bytes[KST_AVC_FEATURE_FRAME_SIZE];
};

// `feature volume command`: volume of `channel` of feature block `functionBlockId`. The value
// is a signed 16-bit number in 1/256 dB, given as its high and low byte.
KST_AVC_FRAME KstFeatureVolumeCommand(BYTE functionBlockId, BYTE channel, BYTE valueHigh, BYTE valueLow);

// `feature LR balance command`: left-right balance of `channel` of feature block
// `functionBlockId`, value as above.
KST_AVC_FRAME KstFeatureBalanceCommand(BYTE functionBlockId, BYTE channel, BYTE valueHigh, BYTE valueLow);

// `selector command`: selects input plug `plug` of selector block `functionBlockId`.
KST_AVC_FRAME KstSelectorCommand(BYTE functionBlockId, BYTE plug);

// Fills the command block for one frame: the whole block zeroed, dwParam 2000, dwFrameLength
// and the frame bytes. A frame longer than the block holds (512 bytes) or a null frame with
// a non-zero length is refused: the result is FALSE and the block is left zeroed.
BOOL KstBuildAvcRequest(_KST_AVC_REQUEST* pRequest, const BYTE* pFrame, DWORD dwLength);
BOOL KstBuildAvcRequest(_KST_AVC_REQUEST* pRequest, const KST_AVC_FRAME& frame);
