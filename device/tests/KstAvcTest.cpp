// AV/C frames and the command block that carries them, byte for byte.
#include <KstAvc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Copies only the first dwLength bytes, so each case is compared with the part of the frame that
// is in use and not with the rest of its buffer.
Bytes FrameBytes(const KST_AVC_FRAME& frame) { return Bytes(frame.Bytes, frame.Bytes + frame.dwLength); }

// Takes every byte of the block, padding included, so the tests see exactly what a request would
// carry: 4 bytes of dwParam, 4 of length and 512 of frame, 520 in all.
Bytes BlockBytes(const _KST_AVC_REQUEST& block)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(&block);
    return Bytes(p, p + sizeof block);
}

// The name doubles as the generated test name and as the message on a failed comparison.
struct FrameCase {
    const char* name;
    KST_AVC_FRAME frame;
    Bytes expected;
};

class AvcFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(AvcFrames, HaveTheExactBytes)
{
    const FrameCase& c = GetParam();
    EXPECT_EQ(FrameBytes(c.frame), c.expected) << c.name;
}

// Across the cases the fifth byte follows the first argument, the eighth the channel (the master
// channel gives 0x00), the ninth is 0x02 for volume and 0x03 for balance, and the last two are the
// value bytes in the order given; selector frames are 9 bytes long with 0x80 in place of 0x81.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AvcFrames,
    ::testing::Values(
        // input pair Mic 1/2, left channel, -14 dB
        FrameCase{"volume",
                  KstFeatureVolumeCommand(5, 1, 0xF2, 0x00),
                  {0x00, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x01, 0x02, 0x02, 0xF2, 0x00}},
        // playback level muted: minus infinity on the master channel
        FrameCase{"volume_minus_infinity",
                  KstFeatureVolumeCommand(9, KST_AVC_CHANNEL_MASTER, 0x80, 0x00),
                  {0x00, 0x08, 0xB8, 0x81, 0x09, 0x10, 0x02, 0x00, 0x02, 0x02, 0x80, 0x00}},
        // input boost of channels 1 and 2: +12 dB
        FrameCase{"volume_boost",
                  KstFeatureVolumeCommand(0x0A, 1, 0x0C, 0x00),
                  {0x00, 0x08, 0xB8, 0x81, 0x0A, 0x10, 0x02, 0x01, 0x02, 0x02, 0x0C, 0x00}},
        FrameCase{"balance",
                  KstFeatureBalanceCommand(7, 2, 0xFF, 0x00),
                  {0x00, 0x08, 0xB8, 0x81, 0x07, 0x10, 0x02, 0x02, 0x03, 0x02, 0xFF, 0x00}},
        // the balance's one end carries low byte 0xFE
        FrameCase{"balance_end",
                  KstFeatureBalanceCommand(5, 1, 0x7F, 0xFE),
                  {0x00, 0x08, 0xB8, 0x81, 0x05, 0x10, 0x02, 0x01, 0x03, 0x02, 0x7F, 0xFE}},
        FrameCase{
            "selector_phones_mix", KstSelectorCommand(4, 4), {0x00, 0x08, 0xB8, 0x80, 0x04, 0x10, 0x02, 0x04, 0x01}},
        FrameCase{
            "selector_output_off", KstSelectorCommand(0, 0), {0x00, 0x08, 0xB8, 0x80, 0x00, 0x10, 0x02, 0x00, 0x01}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// The block is zero-filled on every build, whatever it held before.
_KST_AVC_REQUEST DirtyBlock()
{
    // Filling with 0xAA means any byte the builder does not write stays non-zero and fails the
    // comparison.
    _KST_AVC_REQUEST block;
    std::memset(&block, 0xAA, sizeof block);
    return block;
}

void ExpectBlock(const _KST_AVC_REQUEST& block, const Bytes& frame)
{
    Bytes bytes = BlockBytes(block);
    // 520 is 4 + 4 + 512; a different size means the block's layout changed.
    ASSERT_EQ(bytes.size(), 520u);
    // dwParam 2000 and the frame length, little-endian
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
              (Bytes{0xD0, 0x07, 0x00, 0x00, static_cast<BYTE>(frame.size()), 0x00, 0x00, 0x00}));
    // The length word is built with a one-byte cast, which holds only for frames under 256 bytes,
    // as both callers' 12- and 9-byte frames are.
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 8 + frame.size()), frame);
    Bytes rest(bytes.begin() + 8 + frame.size(), bytes.end());
    EXPECT_EQ(rest, Bytes(512 - frame.size(), 0x00));
}

TEST(AvcCommandBlock, FeatureFrameIsFollowedBy500ZeroBytes)
{
    _KST_AVC_REQUEST block = DirtyBlock();
    KST_AVC_FRAME frame = KstFeatureVolumeCommand(6, 2, 0xF2, 0x00);
    // A 12-byte feature frame leaves 512 - 12 = 500 zero bytes after it.
    ASSERT_TRUE(KstBuildAvcRequest(&block, frame));
    EXPECT_EQ(block.dwFrameLength, 12u);
    ExpectBlock(block, FrameBytes(frame));
    EXPECT_EQ(512 - FrameBytes(frame).size(), 500u);
}

TEST(AvcCommandBlock, SelectorFrameIsFollowedBy503ZeroBytes)
{
    _KST_AVC_REQUEST block = DirtyBlock();
    KST_AVC_FRAME frame = KstSelectorCommand(6, 3);
    // A 9-byte selector frame leaves 512 - 9 = 503 zero bytes.
    ASSERT_TRUE(KstBuildAvcRequest(&block, frame));
    EXPECT_EQ(block.dwFrameLength, 9u);
    ExpectBlock(block, FrameBytes(frame));
    EXPECT_EQ(512 - FrameBytes(frame).size(), 503u);
}

TEST(AvcCommandBlock, TakesFramesUpTo512Bytes)
{
    Bytes frame(512, 0x5A);
    _KST_AVC_REQUEST block = DirtyBlock();
    // 512 bytes fill the frame area exactly, the largest size the builder takes.
    ASSERT_TRUE(KstBuildAvcRequest(&block, frame.data(), 512));
    EXPECT_EQ(block.dwParam, 2000u);
    EXPECT_EQ(block.dwFrameLength, 512u);
    // Checked field by field here, because ExpectBlock's one-byte length cast would turn 512 into
    // 0.
    EXPECT_EQ(Bytes(block.Frame, block.Frame + 512), frame);
}

TEST(AvcCommandBlock, RefusesWhatDoesNotFitAndLeavesTheBlockZeroed)
{
    Bytes frame(513, 0x5A);
    _KST_AVC_REQUEST block = DirtyBlock();
    // One byte over the frame area: refused, and the block still ends up all zeros instead of
    // keeping the 0xAA fill.
    EXPECT_FALSE(KstBuildAvcRequest(&block, frame.data(), 513));
    EXPECT_EQ(BlockBytes(block), Bytes(520, 0x00));

    block = DirtyBlock();
    // No data with a non-zero length is refused the same way.
    EXPECT_FALSE(KstBuildAvcRequest(&block, nullptr, 12));
    EXPECT_EQ(BlockBytes(block), Bytes(520, 0x00));

    KST_AVC_FRAME corrupt = KstSelectorCommand(1, 1);
    corrupt.dwLength = 200;  // longer than any frame this type holds
    block = DirtyBlock();
    // A frame object whose length exceeds its own buffer is refused before anything is copied from
    // it.
    EXPECT_FALSE(KstBuildAvcRequest(&block, corrupt));
    EXPECT_EQ(BlockBytes(block), Bytes(520, 0x00));

    // A null block is refused; there is nothing left to inspect.
    EXPECT_FALSE(KstBuildAvcRequest(nullptr, KstSelectorCommand(1, 1)));
}

}  // namespace
