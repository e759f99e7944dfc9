// Every variant of the byte-string search against an independent reference
// (std::search) on random and adversarial inputs: the same first offset, and
// no read outside the data. The vector variants are tested directly where
// the processor has them, and skipped, saying so, where it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cpu_features.h"
#include "find_pattern.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using streamanalyze::FindPatternPath;
using Bytes = std::vector<std::uint8_t>;
using SearchFn = std::int32_t (*)(const std::uint8_t*, std::int32_t, const std::uint8_t*,
                                  std::int32_t);

const Bytes kH264Marker = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF0};
const Bytes kH265Marker = {0x00, 0x00, 0x00, 0x01, 0x4E, 0x01, 0xF0};
const Bytes kEscape = {0x00, 0x00, 0x03};
// The searches the library makes, and a few more lengths the contract allows:
// one byte, two, and one longer than a 32-byte vector.
const std::vector<Bytes> kPatterns = {
    kH264Marker,
    kH265Marker,
    kEscape,
    {0x00},
    {0x00, 0x01},
    Bytes{0x00, 0x00, 0x00, 0x01, 0x06, 0xF0, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00,
          0x00, 0x01, 0x4E, 0x01, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};

std::int32_t Reference(const std::uint8_t* data, std::size_t len, const Bytes& pattern) {
    if (pattern.empty() || len < pattern.size()) return -1;
    const std::uint8_t* end = data + len;
    const std::uint8_t* hit = std::search(data, end, pattern.begin(), pattern.end());
    return hit == end ? -1 : static_cast<std::int32_t>(hit - data);
}

struct Path {
    std::string name;
    SearchFn search;
    bool available;
    const char* lacking;  // what the processor lacks when unavailable
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

std::vector<Path> AllPaths() {
    const platform::CpuFeatures cpu = platform::QueryCpuFeatures();
    std::vector<Path> paths = {{"Plain", streamanalyze::FindPatternPlain, true, ""}};
#if FS_HAVE_X86_KERNELS
    paths.push_back({"Sse2", streamanalyze::FindPatternSse2, cpu.sse2, "SSE2"});
    paths.push_back({"Avx2", streamanalyze::FindPatternAvx2, cpu.avx2, "AVX2"});
    paths.push_back({"Avx512", streamanalyze::FindPatternAvx512, cpu.avx512bw, "AVX-512 F and BW"});
#else
    static_cast<void>(cpu);
#endif
    paths.push_back({"Dispatched", streamanalyze::FindPattern, true, ""});
    return paths;
}

// The data at a chosen alignment in a heap block that ends with its last
// byte, so that the address sanitizer sees any read past the end.
class ExactBlock {
  public:
    ExactBlock(std::size_t alignment, const std::uint8_t* bytes, std::size_t len)
        : base_(static_cast<std::uint8_t*>(
              ::operator new (alignment + len, std::align_val_t{kAlign}))),
          data_(base_ + alignment),
          size_(len) {
        std::copy(bytes, bytes + len, data_);
    }
    ~ExactBlock() { ::operator delete (base_, std::align_val_t{kAlign}); }
    ExactBlock(const ExactBlock&) = delete;
    ExactBlock& operator=(const ExactBlock&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::int32_t size() const { return static_cast<std::int32_t>(size_); }

  private:
    static constexpr std::size_t kAlign = 64;
    std::uint8_t* base_;
    std::uint8_t* data_;
    std::size_t size_;
};

class SearchPathTest : public testing::TestWithParam<Path> {
  protected:
    void SetUp() override {
        if (!GetParam().available) {
            GTEST_SKIP() << "this processor lacks " << GetParam().lacking << ": the "
                         << GetParam().name << " search is not tested here";
        }
    }

    // The path agrees with the reference for every pattern, on `len` bytes
    // at offset `alignment` of a 64-byte aligned block that ends with them.
    void ExpectAgreement(const Bytes& bytes, std::size_t alignment, const std::string& what) {
        const ExactBlock block(alignment, bytes.data(), bytes.size());
        for (const Bytes& pattern : kPatterns) {
            const std::int32_t expected = Reference(block.data(), bytes.size(), pattern);
            const std::int32_t found = GetParam().search(block.data(), block.size(), pattern.data(),
                                                         static_cast<std::int32_t>(pattern.size()));
            if (found != expected) {
                ADD_FAILURE() << what << ", alignment " << alignment << ", length " << bytes.size()
                              << ", pattern length " << pattern.size() << ": found " << found
                              << ", expected " << expected;
                return;
            }
        }
    }
};

// Bytes from a small alphabet, mostly zeros: start codes, escapes and
// partial markers everywhere.
Bytes DenseBytes(std::mt19937& rng, std::size_t len) {
    static const std::uint8_t kAlphabet[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x03,
                                             0x06, 0x4E, 0xF0, 0x01, 0xFF};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
    Bytes bytes(len);
    for (std::uint8_t& b : bytes) b = kAlphabet[pick(rng)];
    return bytes;
}

// Whole markers, escapes, near misses and stray bytes, end to end.
Bytes TokenBytes(std::mt19937& rng, std::size_t len) {
    static const std::vector<Bytes> kTokens = {kH264Marker,
                                               kH265Marker,
                                               kEscape,
                                               {0x00, 0x00, 0x01},
                                               {0x00, 0x00, 0x00},
                                               {0x00, 0x00, 0x00, 0x01, 0x06, 0xF1},
                                               {0x00, 0x00, 0x01, 0x06, 0xF0},
                                               {0x00, 0x00, 0x00, 0x01, 0x4E, 0x01, 0xF1},
                                               {0x00, 0x00, 0x00, 0x01, 0x26, 0xF0},
                                               {0x00},
                                               {0xF0},
                                               {0x03}};
    std::uniform_int_distribution<std::size_t> pick(0, kTokens.size());
    Bytes bytes;
    while (bytes.size() < len) {
        const std::size_t token = pick(rng);
        if (token == kTokens.size()) {
            bytes.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            bytes.insert(bytes.end(), kTokens[token].begin(), kTokens[token].end());
        }
    }
    bytes.resize(len);
    return bytes;
}

TEST_P(SearchPathTest, AgreesOnEveryLengthUpTo200AtEveryAlignment) {
    for (std::size_t alignment = 0; alignment < 64; ++alignment) {
        for (std::size_t len = 0; len <= 200; ++len) {
            std::mt19937 rng(static_cast<std::uint32_t>(alignment * 1000 + len));
            ExpectAgreement(DenseBytes(rng, len), alignment, "dense bytes");
            ExpectAgreement(TokenBytes(rng, len), alignment, "tokens");
            ExpectAgreement(Bytes(len, 0x00), alignment, "zeros");
            if (HasFailure()) return;
        }
    }
}

TEST_P(SearchPathTest, AgreesOnLongTokenStreamsAndTheirSuffixes) {
    // The unescaping resumes its search at every dropped byte: suffixes too.
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        const Bytes bytes = TokenBytes(rng, 1000 + seed * 97);
        for (std::size_t from = 0; from < bytes.size(); from += 1 + rng() % 61) {
            ExpectAgreement(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()),
                            (seed + from) % 64, "token stream suffix");
        }
        if (HasFailure()) return;
    }
}

// A single marker planted at every offset of a filler, at every alignment:
// it straddles every 16-, 32- and 64-byte boundary, the ends of the first
// chunk of four vectors of every width, and ends at the last byte.
TEST_P(SearchPathTest, FindsAMarkerAtEveryOffsetAcrossVectorBoundaries) {
    const Bytes nearMiss = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF1, 0x00, 0x00, 0x01, 0x06, 0xF0};
    for (const Bytes& marker : {kH264Marker, kH265Marker, kEscape}) {
        for (const bool zeros : {true, false}) {
            constexpr std::size_t kLen = 400;
            Bytes filler(kLen, 0x00);
            if (!zeros) {
                for (std::size_t i = 0; i < kLen; ++i) filler[i] = nearMiss[i % nearMiss.size()];
            }
            for (std::size_t at = 0; at + marker.size() <= kLen; ++at) {
                Bytes bytes = filler;
                std::copy(marker.begin(), marker.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at));
                const std::int32_t expected = Reference(bytes.data(), kLen, marker);
                ASSERT_LE(expected, static_cast<std::int32_t>(at));
                for (std::size_t alignment = 0; alignment < 64; ++alignment) {
                    const ExactBlock block(alignment, bytes.data(), bytes.size());
                    ASSERT_EQ(GetParam().search(block.data(), block.size(), marker.data(),
                                                static_cast<std::int32_t>(marker.size())),
                              expected)
                        << "marker length " << marker.size() << " at " << at << ", alignment "
                        << alignment << (zeros ? ", zero filler" : ", near-miss filler");
                }
            }
        }
    }
}

TEST_P(SearchPathTest, MissesAMarkerCutByTheEndOfTheData) {
    for (const Bytes& marker : {kH264Marker, kH265Marker, kEscape}) {
        for (std::size_t len = marker.size(); len < 100; ++len) {
            Bytes bytes(len, 0x00);
            std::copy(marker.begin(), marker.end(),
                      bytes.end() - static_cast<std::ptrdiff_t>(marker.size()));
            const ExactBlock whole(len % 64, bytes.data(), len);
            EXPECT_EQ(GetParam().search(whole.data(), whole.size(), marker.data(),
                                        static_cast<std::int32_t>(marker.size())),
                      static_cast<std::int32_t>(len - marker.size()));
            // The same bytes with the searched length one short of the marker.
            const ExactBlock cut(len % 64, bytes.data(), len - 1);
            EXPECT_EQ(GetParam().search(cut.data(), cut.size(), marker.data(),
                                        static_cast<std::int32_t>(marker.size())),
                      Reference(cut.data(), len - 1, marker));
        }
    }
}

TEST_P(SearchPathTest, AgreesOnLargeBuffers) {
    std::mt19937 rng(7);
    for (const std::size_t len : {std::size_t{4096}, std::size_t{65537}, std::size_t{3 << 20}}) {
        Bytes random(len);
        for (std::uint8_t& b : random) b = static_cast<std::uint8_t>(rng());
        ExpectAgreement(random, len % 61, "random bytes");
        // (The reference search is slow on long zero runs: no 3 MiB of them.)
        if (len < (1u << 20)) ExpectAgreement(Bytes(len, 0x00), 3, "zeros");
        // Markers near the end and in the middle of otherwise random data.
        Bytes planted = random;
        std::copy(kH265Marker.begin(), kH265Marker.end(), planted.end() - 7);
        std::copy(kH264Marker.begin(), kH264Marker.end(), planted.end() - 40);
        ExpectAgreement(planted, 17, "markers at the end");
        std::copy(kEscape.begin(), kEscape.end(),
                  planted.begin() + static_cast<std::ptrdiff_t>(len / 2));
        ExpectAgreement(planted, 33, "an escape in the middle");
    }
}

struct BadArgs {
    std::int32_t dataLen;
    std::int32_t patternLen;
};

TEST_P(SearchPathTest, FindsNothingForLengthsOutsideTheContract) {
    const Bytes data(16, 0x00);
    const Bytes pattern(4, 0x00);
    for (const BadArgs args : {BadArgs{-1, 3}, BadArgs{-100000, 1}, BadArgs{2, 3}, BadArgs{0, 1},
                               BadArgs{16, 0}, BadArgs{16, -1}}) {
        EXPECT_EQ(GetParam().search(data.data(), args.dataLen, pattern.data(), args.patternLen), -1)
            << "data length " << args.dataLen << ", pattern length " << args.patternLen;
    }
}

// Data that begins right after and ends right before an inaccessible page:
// a read outside it faults on every target, without the sanitizer.
class GuardedPages {
  public:
    explicit GuardedPages(std::size_t dataPages) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        size_ = (dataPages + 2) * page_;
        base_ = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        ok_ = base_ != nullptr && VirtualProtect(base_, page_, PAGE_NOACCESS, &old) != 0 &&
              VirtualProtect(base_ + size_ - page_, page_, PAGE_NOACCESS, &old) != 0;
#else
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size_ = (dataPages + 2) * page_;
        void* mapped =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
        ok_ = base_ != nullptr && mprotect(base_, page_, PROT_NONE) == 0 &&
              mprotect(base_ + size_ - page_, page_, PROT_NONE) == 0;
#endif
    }
    ~GuardedPages() {
        if (base_ == nullptr) return;
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, size_);
#endif
    }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    bool ok() const { return ok_; }
    std::uint8_t* first() const { return base_ + page_; }
    std::uint8_t* end() const { return base_ + size_ - page_; }
    std::size_t capacity() const { return size_ - 2 * page_; }

  private:
    std::uint8_t* base_ = nullptr;
    std::size_t page_ = 0;
    std::size_t size_ = 0;
    bool ok_ = false;
};

TEST_P(SearchPathTest, ReadsNothingBeyondEitherEndOfTheData) {
    GuardedPages pages(2);
    ASSERT_TRUE(pages.ok());
    std::mt19937 rng(11);
    std::vector<std::size_t> lengths;
    for (std::size_t len = 0; len <= 200; ++len) lengths.push_back(len);
    lengths.push_back(pages.capacity() - 1);
    lengths.push_back(pages.capacity());
    for (const std::size_t len : lengths) {
        const Bytes bytes = DenseBytes(rng, len);
        // Once against the end of the readable pages, once against the start.
        for (std::uint8_t* data : {pages.end() - len, pages.first()}) {
            std::copy(bytes.begin(), bytes.end(), data);
            for (const Bytes& pattern : kPatterns) {
                ASSERT_EQ(GetParam().search(data, static_cast<std::int32_t>(len), pattern.data(),
                                            static_cast<std::int32_t>(pattern.size())),
                          Reference(data, len, pattern))
                    << "length " << len << ", pattern length " << pattern.size();
            }
        }
    }
}

// Data in which the search runs to the end and finds nothing: with no
// candidate at all (0xFF bytes; every pattern starts with 0x00), and with a
// candidate, first and last byte right, at every few offsets. Ending at the inaccessible page, at
// every length over a range wider than a chunk of four of the widest
// vectors, so that each loop's last load meets the end in every phase.
TEST_P(SearchPathTest, ReadsNothingBeyondTheEndWhenNoOffsetMatches) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    for (const Bytes& pattern : kPatterns) {
        // (A pattern of one or two bytes has no byte to spoil between them.)
        Bytes nearMiss = pattern;
        if (nearMiss.size() >= 3) nearMiss[1] ^= 0xFF;
        nearMiss.push_back(0xFF);
        for (const bool candidates : {false, true}) {
            if (candidates && pattern.size() < 3) continue;
            for (std::size_t len = pages.capacity() - 320; len <= pages.capacity(); ++len) {
                std::uint8_t* data = pages.end() - len;
                std::fill(data, pages.end(), std::uint8_t{0xFF});
                if (candidates) {
                    for (std::size_t i = 0; i < len; ++i) data[i] = nearMiss[i % nearMiss.size()];
                }
                ASSERT_EQ(GetParam().search(data, static_cast<std::int32_t>(len), pattern.data(),
                                            static_cast<std::int32_t>(pattern.size())),
                          Reference(data, len, pattern))
                    << "length " << len << ", pattern length " << pattern.size()
                    << (candidates ? ", near misses" : ", no candidates");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SearchPathTest, testing::ValuesIn(AllPaths()),
                         [](const testing::TestParamInfo<Path>& info) { return info.param.name; });

TEST(FindPatternDispatch, RunsTheWidestSearchTheProcessorHas) {
    const platform::CpuFeatures cpu = platform::QueryCpuFeatures();
    FindPatternPath expected = FindPatternPath::kPlain;
#if FS_HAVE_X86_KERNELS
    if (cpu.avx512bw) {
        expected = FindPatternPath::kAvx512;
    } else if (cpu.avx2) {
        expected = FindPatternPath::kAvx2;
    } else if (cpu.sse2) {
        expected = FindPatternPath::kSse2;
    }
#endif
    EXPECT_EQ(streamanalyze::SelectedFindPatternPath(), expected);
}

#if FS_HAVE_X86_KERNELS
// What the processor and the OS report, and the search that then runs. An
// extension counts only where the OS saves its registers: XCR0 bits 1-2 for
// AVX2, and bits 5-7 besides for AVX-512 (the mask registers and both halves
// of the ZMM file); XCR0 counts only with OSXSAVE.
struct DispatchRow {
    const char* what;
    platform::CpuidRegisters registers;
    FindPatternPath expected;
};

constexpr std::uint32_t kSse2 = 1u << 26;        // leaf 1 EDX
constexpr std::uint32_t kOsxsaveAvx = 3u << 27;  // leaf 1 ECX: OSXSAVE, AVX
constexpr std::uint32_t kAvx = 1u << 28;         // leaf 1 ECX: AVX alone
constexpr std::uint32_t kAvx2 = 1u << 5;         // leaf 7 EBX
constexpr std::uint32_t kAvx512F = 1u << 16;     // leaf 7 EBX
constexpr std::uint32_t kAvx512Bw = 1u << 30;    // leaf 7 EBX
constexpr std::uint32_t kAvx512All = kAvx2 | kAvx512F | kAvx512Bw;

const DispatchRow kDispatchRows[] = {
    {"nothing", {0, 0, 0, 0}, FindPatternPath::kPlain},
    {"SSE2", {0, kSse2, 0, 0}, FindPatternPath::kSse2},
    {"AVX2, YMM state saved", {kOsxsaveAvx, kSse2, kAvx2, 0x7}, FindPatternPath::kAvx2},
    {"AVX2, upper YMM halves not saved", {kOsxsaveAvx, kSse2, kAvx2, 0x3}, FindPatternPath::kSse2},
    {"AVX2 without OSXSAVE", {kAvx, kSse2, kAvx2, 0x7}, FindPatternPath::kSse2},
    {"AVX-512 F and BW, ZMM state saved",
     {kOsxsaveAvx, kSse2, kAvx512All, 0xE7},
     FindPatternPath::kAvx512},
    {"AVX-512, only YMM state saved",
     {kOsxsaveAvx, kSse2, kAvx512All, 0x7},
     FindPatternPath::kAvx2},
    {"AVX-512, mask registers not saved",
     {kOsxsaveAvx, kSse2, kAvx512All, 0xC7},
     FindPatternPath::kAvx2},
    {"AVX-512, upper ZMM halves not saved",
     {kOsxsaveAvx, kSse2, kAvx512All, 0xA7},
     FindPatternPath::kAvx2},
    {"AVX-512, registers 16-31 not saved",
     {kOsxsaveAvx, kSse2, kAvx512All, 0x67},
     FindPatternPath::kAvx2},
    {"AVX-512 F without BW", {kOsxsaveAvx, kSse2, kAvx2 | kAvx512F, 0xE7}, FindPatternPath::kAvx2},
    {"AVX-512 BW without F", {kOsxsaveAvx, kSse2, kAvx2 | kAvx512Bw, 0xE7}, FindPatternPath::kAvx2},
    {"AVX-512 without OSXSAVE", {kAvx, kSse2, kAvx512All, 0xE7}, FindPatternPath::kSse2},
};

TEST(FindPatternDispatch, RunsOnlyWhatTheProcessorHasAndTheOsSaves) {
    for (const DispatchRow& row : kDispatchRows) {
        EXPECT_EQ(streamanalyze::FindPatternPathFor(platform::FeaturesFromRegisters(row.registers)),
                  row.expected)
            << row.what;
    }
}
#endif

}  // namespace
