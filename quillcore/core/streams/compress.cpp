/*
 * Turns bytes from an input stream into a zlib stream on an output stream, and back. The entry
 * points at the end wrap handles and memory blocks in stream objects and come down to one
 * DeflateJob or InflateJob, which frees its buffers and coder state in its destructor on every
 * return path. Data moves in slices: the job reads input, runs the coder and passes on what came
 * out. File outputs are buffered, so their entry points end in Finish, which flushes and settles
 * which error is answered.
 */
#include "quillcore/core/streams/compress.h"

#include <algorithm>
#include <typeinfo>

#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/stream_alloc.h"
#include "quillcore/core/streams/streams.h"

namespace {

using quill::StreamAlloc;
using quill::StreamFree;

constexpr uint32_t kDeflateOutput = kCompressChunk + kCompressChunk / 4 + 12; // 10252

uint32_t InitCode(int zresult) { return zresult == Z_MEM_ERROR ? QERR_MEMORY : QERR_DATA; }

// Writes what the coder put into `buffer` since it was handed `size` bytes.
uint32_t WriteProduced(COutputFile* output, const z_stream& z, const uint8_t* buffer, uint32_t size) {
    // The coder counts avail_out down from the size it was given: 10252 given and 10000 left means
    // 252 bytes. Zero is normal, since deflate may hold data back for several calls.
    uint32_t produced = size - z.avail_out;
    return produced ? output->Write(buffer, produced) : QERR_OK;
}

// One compression run.
struct DeflateJob {
    CInputFile* input = nullptr;
    COutputFile* output = nullptr;
    int ownsInput = 0;  // the job deletes the stream when done
    int ownsOutput = 0;
    uint8_t* inBuffer = nullptr;
    uint8_t* outBuffer = nullptr;
    uint32_t chunkSize = kCompressChunk;
    uint32_t outSize = kDeflateOutput;
    z_stream z{};
    // Set once deflateInit has succeeded, because deflateEnd may only see a state that was set up;
    // Run can return before that when a buffer is missing.
    int initialised = 0;

    ~DeflateJob() {
        if (initialised) deflateEnd(&z);
        StreamFree(inBuffer);
        StreamFree(outBuffer);
        if (ownsInput) input->Delete();
        if (ownsOutput) delete output;
    }

    uint32_t Run(uint32_t size, int level) {
        // Z_DEFAULT_COMPRESSION is -1 and has to get past the clamp, which would turn it into 0.
        // Level 12 becomes 9 and -5 becomes 0.
        if (level != Z_DEFAULT_COMPRESSION) level = std::clamp(level, 0, 9);
        inBuffer = static_cast<uint8_t*>(StreamAlloc(chunkSize));
        outBuffer = static_cast<uint8_t*>(StreamAlloc(outSize));
        if (!inBuffer || !outBuffer) return QERR_MEMORY;
        int r = deflateInit(&z, level);
        if (r != Z_OK) return InitCode(r);
        initialised = 1;

        uint32_t remaining = size;
        // For a size of 20000 the slices are 8192, 8192 and 3616. A new slice is read only when
        // the last is used up, because next_in still points into inBuffer, while the output buffer
        // is emptied after each call and offered whole again.
        for (;;) {
            if (z.avail_in == 0) {
                if (remaining == 0) break;
                uint32_t n = std::min(chunkSize, remaining);
                if (uint32_t code = input->Read(inBuffer, n)) return code;
                remaining -= n;
                z.next_in = inBuffer;
                z.avail_in = n;
            }
            z.next_out = outBuffer;
            z.avail_out = outSize;
            if (deflate(&z, Z_NO_FLUSH) != Z_OK) return QERR_DATA;
            if (uint32_t code = WriteProduced(output, z, outBuffer, outSize)) return code;
        }
        // The coder still holds data back, which Z_FINISH brings out one buffer at a time; Z_OK
        // asks for another round. An empty input comes straight here and still gets a complete
        // zlib stream.
        for (;;) {
            z.next_out = outBuffer;
            z.avail_out = outSize;
            r = deflate(&z, Z_FINISH);
            if (r != Z_OK && r != Z_STREAM_END) return QERR_DATA;
            if (uint32_t code = WriteProduced(output, z, outBuffer, outSize)) return code;
            if (r == Z_STREAM_END) return QERR_OK;
            if (z.avail_out == outSize) return QERR_DATA; // no progress and no end
        }
    }
};

// One expansion run: reads through the input's Read, writes through the
// output's Write.
struct InflateJob {
    CInputFile* input = nullptr;
    COutputFile* output = nullptr;
    uint8_t* inBuffer = nullptr;
    uint8_t* outBuffer = nullptr;
    uint32_t bufferSize = kCompressChunk;
    z_stream z{};
    int initialised = 0;

    ~InflateJob() {
        if (initialised) inflateEnd(&z);
        StreamFree(inBuffer);
        StreamFree(outBuffer);
    }

    uint32_t Run(uint32_t size) {
        // A caller's fixed memory block is expanded into in place: the same
        // bytes as through its Write, without copying each slice twice.
        auto* block = typeid(*output) == typeid(COutputMemFile) ? static_cast<COutputMemFile*>(output) : nullptr;
        // Only a borrowed block has a fixed end that the coder can be pointed at. A block the
        // stream owns may have to grow and move, which is left to its Write.
        if (block && (block->owned || !block->block)) block = nullptr;

        inBuffer = static_cast<uint8_t*>(StreamAlloc(bufferSize));
        outBuffer = block ? nullptr : static_cast<uint8_t*>(StreamAlloc(bufferSize));
        if (!inBuffer || (!block && !outBuffer)) return QERR_MEMORY;
        int r = inflateInit(&z);
        if (r != Z_OK) return InitCode(r);
        initialised = 1;
        return block ? RunIntoBlock(block, size) : RunThroughWrite(size);
    }

    // Reads the next slice of compressed input when the coder has used up the
    // last one; *spent tells that nothing is left to read.
    uint32_t Feed(uint32_t& remaining, bool* spent) {
        *spent = false;
        if (z.avail_in) return QERR_OK;
        if (remaining == 0) {
            *spent = true;
            return QERR_OK;
        }
        uint32_t n = std::min(bufferSize, remaining);
        if (uint32_t code = input->Read(inBuffer, n)) return code;
        remaining -= n;
        z.next_in = inBuffer;
        z.avail_in = n;
        return QERR_OK;
    }

    // Lets the coder write from the cursor to the end of the block, then updates the stream's
    // fields as Write would have. With a capacity of 1000 and the cursor at 200 the room is 800;
    // if 300 is left, the cursor moves to 700, and size rises to 700 unless it was already larger.
    uint32_t RunIntoBlock(COutputMemFile* out, uint32_t size) {
        uint8_t* start = out->cursor;
        uint32_t room = out->capacity - static_cast<uint32_t>(start - out->block);
        z.next_out = start;
        z.avail_out = room;
        uint32_t code = ExpandIntoBlock(size);
        // What was expanded stays written, failure or not.
        uint32_t produced = room - z.avail_out;
        out->cursor = start + produced;
        uint32_t end = static_cast<uint32_t>(out->cursor - out->block);
        if (end > out->size) out->size = end;
        return code;
    }

    // Each turn either makes progress (Z_OK) or settles the result. After the last slice Z_FINISH
    // is used, with which a stream that does not end gives Z_BUF_ERROR, so the loop cannot run on
    // without input.
    uint32_t ExpandIntoBlock(uint32_t size) {
        uint32_t remaining = size;
        for (;;) {
            bool spent = false;
            if (uint32_t code = Feed(remaining, &spent)) return code;
            int r = inflate(&z, spent ? Z_FINISH : Z_NO_FLUSH);
            if (r == Z_STREAM_END) return QERR_OK;
            if (r == Z_OK) continue;
            if (r != Z_BUF_ERROR) return QERR_DATA;
            // No progress: the block is full, or (at the input's end) the
            // stream is truncated. One more byte tells them apart.
            if (z.avail_out == 0) {
                uint8_t probe = 0;
                z.next_out = &probe;
                z.avail_out = 1;
                inflate(&z, spent ? Z_FINISH : Z_NO_FLUSH);
                bool more = z.avail_out == 0;
                // RunIntoBlock works out the byte count from avail_out, so the probe's byte must
                // not show there: the block was full and has to count as full.
                z.avail_out = 0;
                if (more) return QERR_BLOCK_FULL;
            }
            return QERR_DATA;
        }
    }

    uint32_t RunThroughWrite(uint32_t size) {
        int r;
        uint32_t remaining = size;
        for (;;) {
            bool spent = false;
            if (uint32_t code = Feed(remaining, &spent)) return code;
            if (spent) break;
            z.next_out = outBuffer;
            z.avail_out = bufferSize;
            r = inflate(&z, Z_NO_FLUSH);
            // Feed has made sure of input and the output buffer is empty, so Z_BUF_ERROR is not
            // expected here.
            if (r != Z_OK && r != Z_STREAM_END) return QERR_DATA;
            if (uint32_t code = WriteProduced(output, z, outBuffer, bufferSize)) return code;
            if (r == Z_STREAM_END) return QERR_OK; // bytes after the stream's end are not read
        }
        // The input is spent: drain what the coder still holds. A stream that
        // never reaches its end is truncated.
        for (;;) {
            z.next_out = outBuffer;
            z.avail_out = bufferSize;
            // Z_FINISH answers Z_BUF_ERROR when the stream's end is not reached, so a cut-off
            // stream, or a compressed size of 0, comes out as QERR_DATA.
            r = inflate(&z, Z_FINISH);
            if (r != Z_OK && r != Z_STREAM_END) return QERR_DATA;
            if (uint32_t code = WriteProduced(output, z, outBuffer, bufferSize)) return code;
            if (r == Z_STREAM_END) return QERR_OK;
            if (z.avail_out == bufferSize) return QERR_DATA;
        }
    }
};

// A negative size asks for the whole stream and not for the rest of it, so the input should then
// stand at its start: from position 10 of 100 bytes it would run into the end.
uint32_t SizeOf(CInputFile* input, int32_t size) { return size < 0 ? input->GetSize() : static_cast<uint32_t>(size); }

// The buffered file output of the operations below is flushed here, so that a
// failure to write its last bytes is answered rather than lost.
uint32_t Finish(uint32_t code, COutputBufFile& output) {
    // Flushes even after a failure, so that the file gets what was produced before it; the first
    // error is the one answered.
    uint32_t flushed = output.Flush();
    return code ? code : flushed;
}

uint32_t InflateIntoBlock(void* destination, uint32_t capacity, int inputHandle, int32_t compressedSize) {
    CInputBufFile input;
    if (uint32_t code = input.AttachHandle(inputHandle)) return code;
    COutputMemFile output;
    output.SetBuffer(destination, capacity);
    return Inflate_StreamToStream(&output, &input, compressedSize);
}

} // namespace

uint32_t Deflate_StreamToFile(COutputFile* output, CInputFile* input, int32_t size, int32_t level) {
    if (!output || !input) return QERR_DATA;
    DeflateJob job;
    job.input = input;
    job.output = output;
    return job.Run(SizeOf(input, size), level);
}

// A plain pointer has no size to ask for, so a negative size here means an empty input and not
// everything.
uint32_t Deflate_MemoryToFile(int outputHandle, const void* source, int32_t size, int32_t level) {
    CInputMemFile input;
    input.Open(source, size < 0 ? 0 : static_cast<uint32_t>(size));
    COutputBufFile output;
    output.Attach(outputHandle, kCompressFileBuffer);
    return Finish(Deflate_StreamToFile(&output, &input, size, level), output);
}

// AttachHandle takes the range from the handle's position to the file's end, so a size of -1
// compresses the rest of the file. Neither stream has a name, so neither closes its handle.
uint32_t Deflate_FileToFile(int outputHandle, int inputHandle, int32_t size, int32_t level) {
    CInputBufFile input;
    if (uint32_t code = input.AttachHandle(inputHandle)) return code;
    COutputBufFile output;
    output.Attach(outputHandle, kCompressFileBuffer);
    return Finish(Deflate_StreamToFile(&output, &input, size, level), output);
}

uint32_t Inflate_StreamToStream(COutputFile* output, CInputFile* input, int32_t compressedSize) {
    if (!output || !input) return QERR_DATA;
    InflateJob job;
    job.input = input;
    job.output = output;
    return job.Run(SizeOf(input, compressedSize));
}

uint32_t Inflate_MemoryToFile(int outputHandle, const void* source, int32_t compressedSize) {
    CInputMemFile input;
    input.Open(source, compressedSize < 0 ? 0 : static_cast<uint32_t>(compressedSize));
    COutputBufFile output;
    output.Attach(outputHandle, kCompressFileBuffer);
    return Finish(Inflate_StreamToStream(&output, &input, compressedSize), output);
}

uint32_t Inflate_FileToMemory(void* destination, int inputHandle, int32_t compressedSize) {
    return InflateIntoBlock(destination, kInflateMemoryCapacity, inputHandle, compressedSize);
}

uint32_t Inflate_FileToMemoryBounded(void* destination, uint32_t capacity, int inputHandle, int32_t compressedSize) {
    uint32_t code = InflateIntoBlock(destination, capacity, inputHandle, compressedSize);
    return code == QERR_BLOCK_FULL ? QERR_DATA : code;
}

uint32_t Inflate_FileToFile(int outputHandle, int inputHandle, int32_t compressedSize) {
    CInputBufFile input;
    if (uint32_t code = input.AttachHandle(inputHandle)) return code;
    COutputBufFile output;
    output.Attach(outputHandle, kCompressFileBuffer);
    return Finish(Inflate_StreamToStream(&output, &input, compressedSize), output);
}
