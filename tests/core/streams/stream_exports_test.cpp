/*
 * Guards the table of numbered exports through which callers reach the stream and compression
 * functions. Two tests list the expected pairs of number and name. The third takes addresses from
 * the table by number alone, casts them to function types and drives a memory stream from
 * construction to destruction. A changed number, name or parameter list would break callers that
 * were built against the table, so these tests fail when one of them moves.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "quillcore/core/quillcore.h"
#include "tests/support/exports_check.h"

namespace {

// The number is the key that ExportAddress takes, so it must stay with its function. Methods are
// listed under their class, and constructors, destructors and the New functions have entries too,
// which lets a caller manage an object's whole life through the table.
TEST(StreamExports, FileStreams) {
    quilltest::ExpectExports({
        {419, "File_Close"}, {420, "File_CreateA"}, {1031, "File_CreateW"}, {421, "File_ExistsA"},
        {1032, "File_ExistsW"}, {424, "File_OpenA"}, {1033, "File_OpenW"}, {422, "File_GetSize"},
        {423, "File_Tell"}, {430, "File_Seek"}, {431, "File_SeekCurrent"}, {432, "File_SeekEnd"},
        {425, "File_Read"}, {426, "File_ReadRaw"}, {427, "File_ReadBlock32"}, {428, "File_ReadBlock16"},
        {429, "File_ReadString16"}, {433, "File_Write"}, {460, "FreeReadBlock"},
        {398, "CInputFile::Delete"}, {669, "CInputFile::ReadWord"}, {665, "CInputFile::ReadDWord"},
        {675, "CInputFile::ReadWordBE"}, {671, "CInputFile::ReadDWordBE"}, {667, "CInputFile::ReadDWordAlt"},
        {673, "CInputFile::ReadDWordBEAlt"}, {670, "CInputFile::ReadWords"}, {666, "CInputFile::ReadDWords"},
        {668, "CInputFile::ReadDWordsAlt"}, {676, "CInputFile::ReadWordsBE"}, {672, "CInputFile::ReadDWordsBE"},
        {674, "CInputFile::ReadDWordsBEAlt"}, {362, "CInputFile::Attach"},
        {245, "CInputBufFile::CInputBufFile"}, {637, "NewInputBufFile"}, {274, "CInputBufFile::~CInputBufFile"},
        {364, "CInputBufFile::OpenA"}, {1024, "CInputBufFile::OpenW"}, {365, "CInputBufFile::OpenRangeA"},
        {1025, "CInputBufFile::OpenRangeW"}, {337, "CInputBufFile::AttachHandle"},
        {336, "CInputBufFile::AttachRange"}, {363, "CInputBufFile::AttachRange"}, {403, "CInputBufFile::Detach"},
        {658, "CInputBufFile::ReadCount"}, {657, "CInputBufFile::Read"}, {662, "CInputBufFile::ReadByte"},
        {558, "CInputBufFile::GetPosition"}, {713, "CInputBufFile::Seek"}, {472, "CInputBufFile::ReadAlloc"},
        {458, "CInputBufFile::FreeAlloc"}, {496, "CInputBufFile::GetFileNameA"},
        {1039, "CInputBufFile::GetFileNameW"},
        {249, "CInputMemFile::CInputMemFile"}, {638, "NewInputMemFile"}, {276, "CInputMemFile::~CInputMemFile"},
        {366, "CInputMemFile::Open"}, {791, "CInputMemFile::Allocate"}, {660, "CInputMemFile::ReadCount"},
        {659, "CInputMemFile::Read"}, {663, "CInputMemFile::ReadByte"}, {525, "CInputMemFile::GetSize"},
        {714, "CInputMemFile::Seek"}, {473, "CInputMemFile::ReadAlloc"},
        {775, "COutputFile::WriteDWord"}, {776, "COutputFile::WriteDWord"}, {777, "COutputFile::WriteWord"},
        {778, "COutputFile::WriteDWordBE"}, {779, "COutputFile::WriteWordBE"},
        {784, "COutputBufFile::COutputBufFile"}, {277, "COutputBufFile::~COutputBufFile"},
        {368, "COutputBufFile::CreateA"}, {1026, "COutputBufFile::CreateW"}, {367, "COutputBufFile::Attach"},
        {773, "COutputBufFile::Write"}, {453, "COutputBufFile::Flush"}, {526, "COutputBufFile::GetSize"},
        {560, "COutputBufFile::GetPosition"}, {715, "COutputBufFile::Seek"},
        {498, "COutputBufFile::GetFileNameA"}, {1041, "COutputBufFile::GetFileNameW"},
        {253, "COutputMemFile::COutputMemFile"}, {279, "COutputMemFile::~COutputMemFile"},
        {369, "COutputMemFile::Allocate"}, {370, "COutputMemFile::SetBuffer"}, {406, "COutputMemFile::Detach"},
        {774, "COutputMemFile::Write"}, {561, "COutputMemFile::GetPosition"}, {716, "COutputMemFile::Seek"},
    });
    // Aliases share one body.
    EXPECT_EQ(quilltest::ExportAddress(336), quilltest::ExportAddress(363));
    // A name may stand under two numbers, as here and with 336 and 363. Both must lead to the same
    // address, so that callers of either number get identical behavior.
    EXPECT_EQ(quilltest::ExportAddress(775), quilltest::ExportAddress(776));
}

// The zlib functions are exported next to the library's own wrappers. Names such as deflateInit_
// carry an underscore because zlib.h makes deflateInit a macro that calls them with the version
// and the structure size.
TEST(StreamExports, CompressedStreams) {
    quilltest::ExpectExports({
        {781, "Deflate_StreamToFile"}, {780, "Deflate_MemoryToFile"}, {782, "Deflate_FileToFile"},
        {764, "Inflate_StreamToStream"}, {763, "Inflate_MemoryToFile"}, {765, "Inflate_FileToMemory"},
        {766, "Inflate_FileToFile"}, {2765, "Inflate_FileToMemoryBounded"},
        {206, "deflateInit_"}, {207, "deflate"}, {208, "deflateEnd"}, {209, "inflateInit_"}, {210, "inflate"},
        {211, "inflateEnd"}, {212, "deflateInit2_"}, {213, "deflateSetDictionary"}, {214, "deflateCopy"},
        {215, "deflateReset"}, {216, "deflateParams"}, {217, "inflateInit2_"}, {218, "inflateSetDictionary"},
        {219, "inflateSync"}, {220, "inflateReset"}, {221, "compress"}, {222, "compress2"},
        {223, "uncompress"}, {224, "adler32"}, {225, "crc32"}, {226, "zlibVersion"},
    });
}

// A caller that knows only the table builds a memory stream in its own
// storage, reads through it and compresses through it.
TEST(StreamExports, CallableThroughTheTable) {
    using Construct = void (*)(CInputMemFile*);
    using Open = uint32_t (*)(CInputMemFile*, const void*, uint32_t);
    using ReadDWordBE = uint32_t (*)(CInputFile*, uint32_t*);
    using Destruct = void (*)(CInputMemFile*);
    using Uncompress = int (*)(Bytef*, uLongf*, const Bytef*, uLong);
    using Deflate = uint32_t (*)(COutputFile*, CInputFile*, int32_t, int32_t);

    // Raw bytes with the class's size and alignment. No constructor runs here, so the object does
    // not exist until export 249 has been called on it.
    alignas(CInputMemFile) unsigned char storage[sizeof(CInputMemFile)];
    auto* in = reinterpret_cast<CInputMemFile*>(storage);
    // The object's address is passed as an ordinary first argument, and the other method exports
    // used below follow the same pattern.
    reinterpret_cast<Construct>(quilltest::ExportAddress(249))(in);
    const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    // The array is only lent to the stream, so it has to stay in place until the last read.
    EXPECT_EQ(reinterpret_cast<Open>(quilltest::ExportAddress(366))(in, bytes, 4), QERR_OK);
    uint32_t v = 0;
    EXPECT_EQ(reinterpret_cast<ReadDWordBE>(quilltest::ExportAddress(671))(in, &v), QERR_OK);
    // The first byte in memory is the highest: DE AD BE EF gives 0xDEADBEEF. A little-endian read
    // would give 0xEFBEADDE.
    EXPECT_EQ(v, 0xDEADBEEFu);

    // The typed read used up all four bytes. Without this rewind, a size of -1 would find nothing
    // left to compress.
    in->Seek(0, SEEK_FROM_BEGIN);
    COutputMemFile out;
    // An output stream built by ordinary C++ is mixed with an input built through the table, so
    // both ways must agree on the object layout.
    EXPECT_EQ(reinterpret_cast<Deflate>(quilltest::ExportAddress(781))(&out, in, -1, 9), QERR_OK);
    uint8_t plain[8] = {};
    uLongf plainSize = sizeof plain;
    // The table's zlib entry expands what the table's own deflate entry made, which closes the
    // loop without a direct call to either.
    EXPECT_EQ(reinterpret_cast<Uncompress>(quilltest::ExportAddress(223))(plain, &plainSize, out.block, out.GetSize()),
              Z_OK);
    EXPECT_EQ(plainSize, 4u);
    EXPECT_EQ(0, std::memcmp(plain, bytes, 4));
    // The compiler knows only a byte array and will not run a destructor for it, so the test must
    // do so exactly once.
    reinterpret_cast<Destruct>(quilltest::ExportAddress(276))(in);
}

} // namespace
