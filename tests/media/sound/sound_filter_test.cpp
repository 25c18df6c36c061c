// The sound filter base: conversions, exact output sizes; the WAV module.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "quillcore/core/streams/streams.h"
#include "tests/media/pictures/filter_folder.h"
#include "tests/media/sound/sound_fixture.h"

namespace quilltest {
namespace {

using namespace quillwriters;

// Feeds known bytes through the sound filters and compares what comes out. MemoryFilter hands raw
// source bytes to the base class through ReadRaw, so the first two tests exercise the base alone:
// SetOutputFormat settles the conversion, then Read pulls the source and converts it.
// WavModuleTest takes in-memory streams through the filter manager or the sound manager, which
// pick a loaded module. Stream ownership follows the call: LoadSound with 1 as its second argument
// takes the stream over, while with 0, or with CSoundFilterMgr_CreateForStream, the test deletes
// it.
std::string WavData(const char* name) {
    return (std::filesystem::path(QUILL_TEST_DATA_DIR) / "wav" / name).string();
}

// Source samples held in memory, in the source format.
class MemoryFilter : public CSoundFilter {
public:
    MemoryFilter(plat::WaveFormat format, std::vector<uint8_t> bytes) : data(std::move(bytes)) {
        sourceFormat = format;
        outputFormat = format;
    }
    // A request past the end gives what is left, then 0 bytes, and still returns 0: running out of
    // samples is no error here.
    uint32_t ReadRaw(void* destination, uint32_t bytes, uint32_t* read) override {
        uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(data.size()) - position);
        std::memcpy(destination, data.data() + position, n);
        position += n;
        *read = n;
        return 0;
    }
    std::vector<uint8_t> data;
    uint32_t position = 0;
};

// Puts the low byte first, as the 16-bit samples lie in the source: -301 (0xFED3) becomes D3 FE.
std::vector<uint8_t> Words(std::initializer_list<int16_t> values) {
    std::vector<uint8_t> out;
    for (int16_t v : values) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

// 8-bit samples are unsigned around 128, so 255 becomes (255 - 128) * 256 = 32512 and, the other
// way, -1 becomes 127. Stereo folds to the mean, cut toward zero: (-100 - 301) / 2 gives -200.
// Halving the rate keeps the first frame of each pair; doubling it repeats each frame.
TEST(SoundFilterTest, Conversions) {
    struct Case {
        const char* name;
        plat::WaveFormat from, to;
        std::vector<uint8_t> in, out;
    } cases[] = {
        {"8 to 16", plat::MakePcmFormat(8000, 1, 8), plat::MakePcmFormat(8000, 1, 16), {0, 128, 255},
         Words({-32768, 0, 32512})},
        {"16 to 8", plat::MakePcmFormat(8000, 1, 16), plat::MakePcmFormat(8000, 1, 8), Words({-32768, 0, 32767, -1}),
         {0, 128, 255, 127}},
        {"stereo to mono", plat::MakePcmFormat(8000, 2, 16), plat::MakePcmFormat(8000, 1, 16),
         Words({100, 300, -100, -301}), Words({200, -200})},
        {"8-bit mono to stereo copies", plat::MakePcmFormat(8000, 1, 8), plat::MakePcmFormat(8000, 2, 8), {128, 200},
         {128, 128, 200, 200}},
        {"x2", plat::MakePcmFormat(11025, 1, 16), plat::MakePcmFormat(22050, 1, 16), Words({1, 2}), Words({1, 1, 2, 2})},
        {"/2", plat::MakePcmFormat(22050, 1, 16), plat::MakePcmFormat(11025, 1, 16), Words({1, 2, 3, 4}), Words({1, 3})},
        {"/2 to 8-bit stereo", plat::MakePcmFormat(22050, 1, 16), plat::MakePcmFormat(11025, 2, 8),
         Words({256, 2, 512, 4}), {129, 129, 130, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFilter filter(c.from, c.in);
        ASSERT_EQ(filter.SetOutputFormat(&c.to), 0u);
        EXPECT_EQ(filter.converting, 1);
        std::vector<uint8_t> out(c.out.size() + 8, 0xEE);
        uint32_t read = 0;
        ASSERT_EQ(filter.Read(out.data(), static_cast<uint32_t>(c.out.size()), &read), 0u);
        EXPECT_EQ(read, c.out.size());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + read), c.out);
        EXPECT_EQ(out[c.out.size()], 0xEE); // nothing past the request
    }
    // Same formats: no conversion.
    MemoryFilter same(plat::MakePcmFormat(8000, 1, 8), {1, 2});
    ASSERT_EQ(same.SetOutputFormat(&same.sourceFormat), 0u);
    EXPECT_EQ(same.converting, 0);
    EXPECT_FLOAT_EQ(same.ratio, 1.0f);
}

// 48000 / 22050 is about 2.18, so the whole step of 2 alone cannot say how much source a request
// needs. The three reads follow one another through the source and together ask for less than the
// 88200 bytes that one second gives, so none is cut short by its end.
TEST(SoundFilterTest, NonIntegerDownSamplingWritesExactlyTheBytesAsked) {
    std::vector<uint8_t> source(48000 * 4); // 1 s of 16-bit stereo
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
    MemoryFilter filter(plat::MakePcmFormat(48000, 2, 16), source);
    plat::WaveFormat out = plat::MakePcmFormat(22050, 2, 16);
    ASSERT_EQ(filter.SetOutputFormat(&out), 0u);
    EXPECT_EQ(filter.step, 2);
    for (uint32_t asked : {4000u, 4002u, 52920u}) {
        std::vector<uint8_t> destination(asked); // exact size: the sanitizer sees any overrun
        uint32_t read = 0;
        ASSERT_EQ(filter.Read(destination.data(), asked, &read), 0u);
        // Stereo frames of 16 bits take 4 bytes, so a request for 4002 yields 4000.
        EXPECT_EQ(read, asked - asked % 4);
    }
    // Copies own their conversion buffer.
    MemoryFilter copy(filter);
    // Two null pointers would fail this too, so the check relies on the conversion above having
    // left a buffer in the filter.
    EXPECT_NE(copy.conversionBuffer, filter.conversionBuffer);
    // Here the target already holds a buffer of its own, a case the copy constructor never meets.
    copy = filter;
    EXPECT_NE(copy.conversionBuffer, filter.conversionBuffer);
}

class WavModuleTest : public SoundTest {
protected:
    // The stream of a file's bytes (owned by the loader).
    static CInputFile* Bytes(const std::vector<uint8_t>& bytes) {
        auto* stream = new CInputMemFile;
        stream->Allocate(static_cast<uint32_t>(bytes.size()));
        std::memcpy(stream->block, bytes.data(), bytes.size());
        return stream;
    }
    // A file that cannot be opened gives an empty vector, which the caller has to check for.
    static std::vector<uint8_t> File(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<uint8_t> Wav(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate,
                                    const std::vector<uint8_t>& samples, bool junk = false) {
        return WavBytes(tag, channels, bits, rate, samples, junk);
    }
    // The WAV filter, and one that claims WAV files but fails to open them.
    void SetUp() override {
        // Must come before the base SetUp, which loads the filter modules from this folder.
        filterFolder = folder.widePath();
        SoundTest::SetUp();
    }
    FilterFolder folder{"wav.sft", "wavfail.sft"};
};

TEST_F(WavModuleTest, ReadsTheSamplesSoxReports) {
    std::vector<uint8_t> file = File(WavData("stereo16.wav"));
    ASSERT_FALSE(file.empty());
    CInputFile* stream = Bytes(file);
    CSoundFilter* filter = CSoundFilterMgr_CreateForStream(filters, stream);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(+filter->sourceFormat.samplesPerSec, 8000u);
    EXPECT_EQ(+filter->sourceFormat.channels, 2);
    EXPECT_EQ(filter->GetSize(), 128u);
    std::vector<int16_t> samples(64);
    uint32_t read = 0;
    // Asks for twice what the file holds: 32 frames of 4 bytes are 128, and the read has to stop
    // there.
    ASSERT_EQ(filter->Read(samples.data(), 256, &read), 0u);
    EXPECT_EQ(read, 128u);
    std::ifstream report(WavData("stereo16.txt"));
    std::string line;
    size_t frame = 0;
    while (std::getline(report, line)) {
        if (line.empty() || line[0] == ';') continue;
        std::istringstream fields(line);
        double time, left, right;
        fields >> time >> left >> right;
        ASSERT_LT(frame, 32u);
        // The report gives samples as fractions of full scale, so 0.5 stands for 16384. Rounding
        // takes up the digits lost in the text.
        EXPECT_EQ(samples[2 * frame], std::lround(left * 32768)) << frame;
        EXPECT_EQ(samples[2 * frame + 1], std::lround(right * 32768)) << frame;
        ++frame;
    }
    // Also catches a report that is missing or empty, for which the loop above would compare
    // nothing.
    EXPECT_EQ(frame, 32u);
    filter->Close();
    filter->Release();
    stream->Delete();
}

TEST_F(WavModuleTest, DamagedFilesAreRefusedGoodOnesPlay) {
    // 2205 one-byte samples at 22050 Hz last 100 ms, the length checked at the end of the test.
    std::vector<uint8_t> good = Wav(1, 1, 8, 22050, std::vector<uint8_t>(2205, 200), true);
    std::vector<uint8_t> threeChannels = Wav(1, 3, 16, 22050, std::vector<uint8_t>(60));
    std::vector<uint8_t> noWave = good;
    // Offset 8 is where a RIFF file names its form, "WAVE".
    noWave[8] = 'X';
    // Forty bytes end inside the headers, before any sample.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
    // A rate beyond any recording: 1.2 s of it is a 4 GB buffer.
    std::vector<uint8_t> tooFast = Wav(1, 2, 8, 0xFFFF5444, std::vector<uint8_t>(64));
    // One above the 384000 Hz that loads further down, so the two together pin the limit.
    std::vector<uint8_t> aboveTheTop = Wav(1, 1, 16, 384001, std::vector<uint8_t>(64));
    for (const auto* bytes : {&threeChannels, &noWave, &truncated, &tooFast, &aboveTheTop}) {
        CInputFile* stream = Bytes(*bytes);
        EXPECT_EQ(manager->LoadSound(stream, 0, 0), nullptr);
        stream->Delete();
    }
    // Not PCM: opened, refused by the load.
    CInputFile* other = Bytes(Wav(3, 1, 32, 22050, std::vector<uint8_t>(40)));
    EXPECT_EQ(manager->LoadSound(other, 0, 0), nullptr);
    other->Delete();
    // A data chunk longer than the file is cut to it.
    std::vector<uint8_t> longData = good;
    // With the 2205 sample bytes last in the file, the four bytes before them are the data chunk's
    // size, low byte first. 2205 is 0x089D, so this makes it 0x08FF, or 2303: 98 bytes more than
    // there are.
    longData[longData.size() - 2205 - 4] = 0xFF;
    CSound* cut = manager->LoadSound(Bytes(longData), 1, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->filter->GetSize(), 2205u);
    cut->Release();
    CSound* fastest = manager->LoadSound(Bytes(Wav(1, 2, 16, 384000, std::vector<uint8_t>(64))), 1, 0);
    ASSERT_NE(fastest, nullptr);
    fastest->Release();
    CSound* sound = manager->LoadSound(Bytes(good), 1, 0);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetLengthMs(), 100u);
    ASSERT_EQ(sound->Play(), 1);
    sound->Release();
}

TEST_F(WavModuleTest, AModuleThatCannotOpenHandsOverToTheNext) {
    ASSERT_EQ(filters->GetCount(), 3); // with the tone filter put first
    // The module that fails to open stands before the working one, so the stream meets it first.
    // Were the order the other way round, the test would pass without any handing over.
    EXPECT_EQ(filters->GetID(1), MakeFilterId('W', 'A', 'V', 'F'));
    CInputFile* stream = Bytes(Wav(1, 2, 16, 44100, Words({1, 2, 3, 4})));
    CSoundFilter* filter = CSoundFilterMgr_CreateForStream(filters, stream);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetSize(), 8u);
    // 44 is 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header. The count is
    // right only if parsing began at the start of the stream, whatever earlier modules had read
    // from it.
    EXPECT_EQ(stream->GetPosition(), 44u); // at the data, opened by the second module
    filter->Close();
    filter->Release();
    stream->Delete();
}

} // namespace
} // namespace quilltest
