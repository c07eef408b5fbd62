/*
 * Builds AV/C control frames for the function blocks of audio subunit 0 and copies them into the
 * driver's request record. The volume and balance commands share one helper that lays out the
 * function block, the channel, a control selector and a two-byte value. The selector command has
 * its own shorter layout, with the plug in place of the channel and no value bytes.
 */
#include <KstAvc.h>

#include <cstring>

namespace {

KST_AVC_FRAME FeatureCommand(BYTE functionBlockId, BYTE channel, BYTE controlSelector, BYTE valueHigh, BYTE valueLow)
{
    // The length field is the fixed frame-size constant. Any bytes of the array past the listed
    // ones are zero through aggregate initialization.
    return KST_AVC_FRAME{KST_AVC_FEATURE_FRAME_SIZE,
                         {KST_AVC_CTYPE_CONTROL, KST_AVC_SUBUNIT_AUDIO_0, KST_AVC_OPCODE_FUNCTION_BLOCK,
                          KST_AVC_FB_FEATURE, functionBlockId, KST_AVC_ATTRIBUTE_CURRENT, KST_AVC_SELECTOR_LENGTH,
                          channel, controlSelector, KST_AVC_CONTROL_DATA_LENGTH, valueHigh, valueLow}};
}

}  // namespace

KST_AVC_FRAME KstFeatureVolumeCommand(BYTE functionBlockId, BYTE channel, BYTE valueHigh, BYTE valueLow)
{
    return FeatureCommand(functionBlockId, channel, KST_AVC_CS_VOLUME, valueHigh, valueLow);
}

KST_AVC_FRAME KstFeatureBalanceCommand(BYTE functionBlockId, BYTE channel, BYTE valueHigh, BYTE valueLow)
{
    return FeatureCommand(functionBlockId, channel, KST_AVC_CS_LR_BALANCE, valueHigh, valueLow);
}

KST_AVC_FRAME KstSelectorCommand(BYTE functionBlockId, BYTE plug)
{
    return KST_AVC_FRAME{
        KST_AVC_SELECTOR_FRAME_SIZE,
        {KST_AVC_CTYPE_CONTROL, KST_AVC_SUBUNIT_AUDIO_0, KST_AVC_OPCODE_FUNCTION_BLOCK, KST_AVC_FB_SELECTOR,
         functionBlockId, KST_AVC_ATTRIBUTE_CURRENT, KST_AVC_SELECTOR_LENGTH, plug, KST_AVC_CS_SELECTOR}};
}

BOOL KstBuildAvcRequest(_KST_AVC_REQUEST* pRequest, const BYTE* pFrame, DWORD dwLength)
{
    if (!pRequest) return FALSE;
    std::memset(pRequest, 0, sizeof *pRequest);
    // Rejects a length larger than the record's frame area, and a nonzero length with no data. A
    // zero length with a null frame is accepted and gives an empty request. The record was zeroed
    // first, so a rejected call leaves no stale bytes.
    if (dwLength > sizeof pRequest->Frame || (dwLength && !pFrame)) return FALSE;
    pRequest->dwParam = KST_AVC_PARAM;
    pRequest->dwFrameLength = dwLength;
    if (dwLength) std::memcpy(pRequest->Frame, pFrame, dwLength);
    return TRUE;
}

BOOL KstBuildAvcRequest(_KST_AVC_REQUEST* pRequest, const KST_AVC_FRAME& frame)
{
    // This check stops a frame whose length field exceeds its own byte array from being read out
    // of bounds. As on the other failure path, the record is zeroed.
    if (frame.dwLength > sizeof frame.Bytes) {
        if (pRequest) std::memset(pRequest, 0, sizeof *pRequest);
        return FALSE;
    }
    return KstBuildAvcRequest(pRequest, frame.Bytes, frame.dwLength);
}
