/*
 * Checks the library's export table by number: lists of number and name pairs go to ExpectExports,
 * and ExportAddress turns a number into an address to compare or call. One name may stand under
 * several numbers, so a name match alone does not show that two numbers lead to the same code. The
 * first test therefore also compares some addresses and calls two exports through function
 * pointers.
 */
#include <gtest/gtest.h>

#include "quillcore/core/quillcore.h"
#include "tests/support/exports_check.h"

namespace {

TEST(Exports, MemoryTextAndWrappers) {
    quilltest::ExpectExports({
        {621, "Mem_Alloc"},           {623, "Mem_AllocZero"},        {627, "Mem_Realloc"},
        {624, "Mem_Free"},            {628, "Mem_Size"},             {625, "Mem_Compact"},
        {626, "Mem_BeginUpdate"},     {630, "Mem_EndUpdate"},        {1048, "ToNarrow"},
        {1049, "ToWide"},             {1036, "FreeConvertedString"}, {1038, "GetLibraryCodePage"},
        {1067, "SetLibraryCodePage"}, {1055, "InitWideSupport"},     {1062, "LogFontToWide"},
        {1063, "LogFontToNarrow"},    {1028, "CreateFontIndirectAW"}, {1034, "FindFirstFileAW"},
        {1035, "FindNextFileAW"},     {1060, "LoadLibraryAW"},       {1061, "LoadStringAW"},
        {328, "PtrArray_Add"},        {352, "PtrArray_Get"},         {467, "PtrArray_Get"},
        {326, "PtrArray_GetUnchecked"}, {470, "PtrArray_GetUnchecked"}, {471, "PtrArray_GetUnchecked"},
        {1092, "PtrArray_GetUnchecked"}, {851, "ReceiveBlitEx"},     {875, "Object_GetWord"},
        {11, "GetLibraryVersion"},
    });
    // Aliases share one body.
    EXPECT_EQ(quilltest::ExportAddress(328), quilltest::ExportAddress(329));
    // Both numbers are listed as PtrArray_Get; equal addresses show that they reach one function,
    // not two of the same name.
    EXPECT_EQ(quilltest::ExportAddress(467), quilltest::ExportAddress(353));
    EXPECT_EQ(quilltest::ExportAddress(1092), quilltest::ExportAddress(326));

    using Fifteen = int (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                            intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    // The cast switches off type checking, so the fifteen-argument type has to be kept in step
    // with the export by hand.
    auto receive = reinterpret_cast<Fifteen>(quilltest::ExportAddress(851));
    ASSERT_NE(receive, nullptr);
    // All fifteen arguments are non-zero and different, so an answer of 0 cannot be one of them
    // handed back.
    EXPECT_EQ(receive(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), 0);
    auto word = reinterpret_cast<int32_t (*)(const void*)>(quilltest::ExportAddress(875));
    // No element is 0, so the expected 0 cannot be a value read from this array.
    int32_t object[4] = {1, 2, 3, 4};
    EXPECT_EQ(word(object), 0);
}

TEST(Exports, PointerArraysAndHandleLists) {
    // Seven of these pairs, such as 328 and 1092, also stand in the first test's list, so
    // renumbering one of them means changing both.
    quilltest::ExpectExports({
        {254, "PtrArray_Init"},          {329, "PtrArray_Add"},           {1088, "PtrArray_Add"},
        {328, "PtrArray_Add"},           {353, "PtrArray_Get"},           {468, "PtrArray_Get"},
        {352, "PtrArray_Get"},           {467, "PtrArray_Get"},           {326, "PtrArray_GetUnchecked"},
        {470, "PtrArray_GetUnchecked"},  {471, "PtrArray_GetUnchecked"},  {1092, "PtrArray_GetUnchecked"},
        {719, "PtrArray_SetAt"},         {1094, "PtrArray_SetAt"},        {687, "PtrArray_ClearAt"},
        {722, "PtrArray_Set"},           {598, "PtrArray_InsertAt"},      {402, "PtrArray_RemoveRange"},
        {1089, "PtrArray_RemoveRange"},  {785, "PtrArray_SetSize"},       {280, "PtrArray_Clear"},
        {685, "PtrArray_Clear"},         {255, "HandleList_Init"},        {281, "HandleList_Free"},
        {686, "HandleList_Free"},        {723, "HandleList_SetGrowth"},   {335, "HandleList_Reserve"},
        {333, "HandleList_AddLast"},     {330, "HandleList_AddFirst"},    {596, "HandleList_InsertAfter"},
        {599, "HandleList_InsertBefore"}, {688, "HandleList_Remove"},     {634, "HandleList_Move"},
        {449, "HandleList_Find"},        {469, "HandleList_GetValue"},    {720, "HandleList_SetValue"},
        {536, "HandleList_Next"},        {562, "HandleList_Prev"},        {395, "PtrVec_Grow"},
        {396, "PtrVec_Resize"},          {397, "PtrVec_RemoveAt"},
    });
}

} // namespace
