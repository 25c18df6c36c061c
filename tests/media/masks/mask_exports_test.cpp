/*
 * Hands ExpectExports one table of ordinal and name pairs, covering window, sprite, background
 * mask, single mask, image bank and transformed rectangle entry points. The ordinals are written
 * out as plain numbers, so the table does not follow a change made elsewhere and has to be edited
 * along with it.
 */
#include <gtest/gtest.h>

#include "tests/support/exports_check.h"

namespace {

TEST(MaskExports, EveryOrdinalIsListed) {
    // The numbers have gaps, such as 111 followed by 113, so an entry's place in the list says
    // nothing about its ordinal.
    quilltest::ExpectExports({
        {68, "Window_SetFineCollisions"},
        {92, "Sprite_GetMask"},
        {101, "BgMask_Create"},
        {102, "BgMask_Resize"},
        {103, "BgMask_Free"},
        {104, "BgMask_Fill"},
        {105, "BgMask_FillRect"},
        {106, "BgMask_PutImageMask"},
        {107, "BgMask_PutImagePlatform"},
        {108, "BgMask_TestPoint"},
        {109, "BgMask_TestRect"},
        {110, "BgMask_TestSprite"},
        {111, "BgMask_Scroll"},
        {113, "BgMask_SetClipRect"},
        {114, "BgMask_SetOrigin"},
        {115, "Mask_TestBit"},
        {116, "Mask_TestRect"},
        {117, "Mask_TestMask"},
        {164, "Bank_BuildImageMask"},
        {165, "Bank_FreeImageMasks"},
        {171, "Bank_GetImageMask"},
        {789, "BgMask_PutMask"},
        {790, "BgMask_PutPlatformMask"},
        {996, "Mask_TestMaskRotated"},
        {997, "Mask_TestMaskScaled"},
        {998, "Mask_TestMaskScaledRotated"},
        {989, "Sprite_GetNewMask"},
        {999, "Mask_TestTransformedRect"},
        {1008, "Mask_TestTransformed"},
        {1009, "Rect_TransformedOverlap"},
        {1011, "Mask_TestRectTransformed"},
    });
}

} // namespace
