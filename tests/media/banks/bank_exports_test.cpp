/*
 * Pins export ordinals to operation names by handing one table of pairs to the shared checker
 * ExpectExports. A program that imports by ordinal binds to the number alone, so a shifted number
 * would give it another function.
 */
#include <gtest/gtest.h>

#include "tests/support/exports_check.h"

namespace {

// The pairs stand in ascending order and the numbering has gaps: 157, for one, is not listed.
// Narrow and wide forms of an operation have ordinals of their own, such as 175 for Bank_AddFontA
// and 1068 for Bank_AddFontW, so neither can stand in for the other.
TEST(BankExports, OrdinalsCarryTheOperationNames) {
    quilltest::ExpectExports({
        {5, "Bank_FreeTable"},           {6, "Bank_BeginUpdate"},          {7, "Bank_EndUpdate"},
        {8, "Bank_Compact"},             {9, "Bank_GetEntry"},             {10, "Bank_GetHighestHandle"},
        {39, "Bank_CreateFont"},         {53, "Window_SetFullScreenMode"}, {54, "Window_RestoreFullScreenMode"},
        {55, "Display_GetScreenFormats"}, {150, "DIB_BuildHeader"},        {151, "DIB_Fill"},
        {152, "DIB_FitToPalette"},       {153, "Bank_GetImageInfo"},       {154, "Bank_IsImageTransparent"},
        {155, "Bank_GetImageData"},      {156, "Bank_StretchImageTo"},     {158, "Bank_LockImage"},
        {159, "Bank_GetImageDIB"},       {160, "Bank_AddImageFromDIB"},    {161, "Bank_AddImageFromDIBEx"},
        {162, "Bank_AddImage"},          {163, "Bank_DeleteImage"},        {166, "Image_GetDataSize"},
        {167, "Bank_DrawImageAt"},       {168, "Bank_DrawImage"},          {169, "Bank_MakeSurface"},
        {175, "Bank_AddFontA"},          {176, "Bank_UnlockFont"},         {177, "Bank_LockFont"},
        {178, "Bank_GetFontA"},          {179, "LogFont16ToNarrow"},       {180, "LogFontNarrowTo16"},
        {181, "Font_CreateFrom16"},      {786, "Bank_GetImageInfoScaled"}, {980, "Bank_FreeDrawSurface"},
        {981, "Bank_GetDrawSurface"},    {1068, "Bank_AddFontW"},          {1072, "Bank_GetFontW"},
        {1075, "LogFont16ToWide"},       {1076, "LogFontWideTo16"},        {2766, "Bank_AddImageSized"},
    });
}

} // namespace
