// No exported call touches the heap. This executable defines the C
// library's allocation functions and operator new/delete itself; the dynamic
// linker looks the executable up first, so the library's references, and
// those of every other library in the process, reach these definitions. It
// also stands in for the host's logging library, without allocating, so that
// the failure reports are part of the counted calls too.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "corelog.h"
#include "framebuild.h"
#include "framescope.h"

// ---------------------------------------------------------------------------
// Counting allocation functions, forwarding to the C library's own. They are
// exported from the executable (default visibility, whatever the build's
// default), or the other libraries' references would not reach them.

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_heapCalls{0};

void Note() {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    }
}

// Counts every allocation and release between its construction and count().
class HeapWindow {
  public:
    HeapWindow() {
        g_heapCalls.store(0);
        g_counting.store(true);
    }
    ~HeapWindow() { g_counting.store(false); }
    HeapWindow(const HeapWindow&) = delete;
    HeapWindow& operator=(const HeapWindow&) = delete;

    int Close() {
        g_counting.store(false);
        return g_heapCalls.load();
    }
};

}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

FS_VISIBLE void* malloc(std::size_t size) noexcept {
    Note();
    return __libc_malloc(size);
}
FS_VISIBLE void* calloc(std::size_t count, std::size_t size) noexcept {
    Note();
    return __libc_calloc(count, size);
}
FS_VISIBLE void* realloc(void* block, std::size_t size) noexcept {
    Note();
    return __libc_realloc(block, size);
}
FS_VISIBLE void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    Note();
    return __libc_memalign(alignment, size);
}
FS_VISIBLE void* memalign(std::size_t alignment, std::size_t size) noexcept {
    Note();
    return __libc_memalign(alignment, size);
}
FS_VISIBLE int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    Note();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
FS_VISIBLE void free(void* block) noexcept {
    if (block != nullptr) Note();
    __libc_free(block);
}
}  // extern "C"

FS_VISIBLE void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
FS_VISIBLE void* operator new[](std::size_t size) { return operator new(size); }
FS_VISIBLE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
FS_VISIBLE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}
FS_VISIBLE void operator delete(void* block) noexcept { std::free(block); }
FS_VISIBLE void operator delete[](void* block) noexcept { std::free(block); }
FS_VISIBLE void operator delete(void* block, std::size_t) noexcept { std::free(block); }
FS_VISIBLE void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// ---------------------------------------------------------------------------
// The host's logging interface, counting records and allocating nothing.

namespace {
std::atomic<int> g_reports{0};
std::atomic<const char*> g_lastReport{nullptr};  // the message text, a library constant
}  // namespace

extern "C" {
void FS_STDCALL sdk_log_buf_lock(void) {}
void FS_STDCALL sdk_log_buf_date(void) {}
void FS_CDECL sdk_log_buf_msg(const char*, ...) {}
void FS_CDECL sdk_err_buf_msg_unlock(const char* text) {
    g_lastReport.store(text);
    g_reports.fetch_add(1);
}
}

namespace {

using framebuild::Bytes;
using framebuild::Codec;

const Bytes kKey = {'f', 'r', 'a', 'm', 'e', '-', 'k', 'e', 'y'};
const Bytes kWrongKey = {'w', 'r', 'o', 'n', 'g'};

// A frame whose user data holds an item of every decoded type.
Bytes UserDataFrame(Codec codec) {
    const Bytes outputs[] = {Bytes(20, 0x41), Bytes(20, 0x42)};
    const Bytes container = framebuild::MakeContainer({
        {0xFED3, framebuild::TimeItemData(1700000000)},
        {0x0001, Bytes(40, 0x11)},
        {0xFEDA, Bytes(100, 0x22)},
        {0xFED9, Bytes(60, 0x33)},
        {0xFED5, framebuild::OutputsItemData(2, outputs)},
    });
    return framebuild::MakeFrame(
        framebuild::MakeAccessUnit(codec, framebuild::MakeUserDataSei(codec, container), 256));
}

// The largest frame the format allows, its data without a marker: the whole
// of it is searched.
Bytes LargeFrameWithoutUserData() {
    Bytes data(SA_FRAME_MAX_LEN - SA_FRAME_HEADER_SIZE);
    std::uint32_t state = 12345;
    for (std::uint8_t& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>((state >> 16) | 1u);  // never 00: no start code
    }
    return framebuild::MakeFrame(data);
}

int g_notifications = 0;

void FS_CALL CountNotify(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t,
                         const tInfo*, void*) {
    ++g_notifications;
}

struct ExportCall {
    std::string name;
    std::function<std::int32_t()> call;
    std::int32_t expected;
    bool reported;  // whether the call writes a failure report
};

class NoHeapTest : public testing::Test {
  protected:
    NoHeapTest()
        : h264_(UserDataFrame(Codec::H264)),
          h265_(UserDataFrame(Codec::H265)),
          large_(LargeFrameWithoutUserData()),
          streamHead_(framebuild::MakeStreamHeader(1, 2, 3)),
          encrypted_(h264_) {
        framebuild::EncryptFrame(encrypted_, kKey);
        badHeader_ = h264_;
        badHeader_[4] ^= 0x01;  // uiFrameLen no longer adds up
        all_.stLpr.iSize = 20;  // keep 20 bytes of each output
        lpr_.iSize = 20;
    }

    std::int32_t QueryEx(const Bytes& frame, std::int32_t type, std::int32_t videoType) {
        InParam param{};
        param.iSize = sizeof param;
        param.iType = type;
        param.pucFrameBuf = frame.data();
        param.iFrameLen = static_cast<std::int32_t>(frame.size());
        param.iVideoType = videoType;
        param.pfnNotify = CountNotify;
        if (type == GET_USERDATA_INFO_LPR) {
            return SA_GetUserDataInfoEx(&param, sizeof param, &lpr_, sizeof lpr_);
        }
        return SA_GetUserDataInfoEx(&param, sizeof param, &all_, sizeof all_);
    }

    std::int32_t Decrypt(Bytes& frame, const Bytes& key) {
        return SA_DecryptOneFrame(frame.data(), static_cast<std::int32_t>(frame.size()), key.data(),
                                  static_cast<std::int32_t>(key.size()));
    }

    std::vector<ExportCall> Calls() {
        const auto len = [](const Bytes& b) { return static_cast<std::int32_t>(b.size()); };
        void* out = &all_;
        const std::int32_t outLen = sizeof all_;
        return {
            {"UserDataEx all types, H.264", [=, this] { return QueryEx(h264_, 255, 21); }, 0,
             false},
            {"UserDataEx all types, H.265", [=, this] { return QueryEx(h265_, 255, 23); }, 0,
             false},
            {"UserDataEx time only", [=, this] { return QueryEx(h264_, 0, 21); }, 0, false},
            {"UserDataEx outputs only", [=, this] { return QueryEx(h264_, 7, 22); }, 0, false},
            {"UserDataEx 3 MiB frame without user data",
             [=, this] { return QueryEx(large_, 255, 21); }, SA_ERR_USERDATA_PARSE, false},
            {"UserDataEx unknown codec type", [=, this] { return QueryEx(h264_, 255, 0); },
             SA_ERR_USERDATA_PARSE, true},
            {"UserDataEx type out of range", [=, this] { return QueryEx(h264_, 9, 21); },
             SA_ERR_TYPE_RANGE, true},
            {"UserDataEx invalid header", [=, this] { return QueryEx(badHeader_, 255, 21); },
             SA_ERR_FRAME_HEADER, true},
            {"UserDataEx null record",
             [=] { return SA_GetUserDataInfoEx(nullptr, 32, out, outLen); }, SA_ERR_NULL_ARGUMENT,
             true},
            {"UserData all types",
             [=, this] { return SA_GetUserDataInfo(255, h264_.data(), len(h264_), out, outLen); },
             0, false},
            {"UserData null output",
             [=, this] { return SA_GetUserDataInfo(0, h264_.data(), len(h264_), nullptr, 0); },
             SA_ERR_NULL_ARGUMENT, true},
            {"StreamInfo",
             [=, this] {
                 return SA_GetStreamInfo(streamHead_.data(), 88, h264_.data(), 0, out, 28);
             },
             0, false},
            {"StreamInfo short stream header",
             [=, this] {
                 return SA_GetStreamInfo(streamHead_.data(), 87, h264_.data(), 0, out, 28);
             },
             SA_STREAMINFO_ERR_SHORT_STREAM_HEADER, false},
            {"StreamInfo invalid frame header",
             [=, this] {
                 return SA_GetStreamInfo(streamHead_.data(), 88, badHeader_.data(), 0, out, 28);
             },
             SA_STREAMINFO_ERR_FRAME_HEADER, false},
            {"Decrypt", [this] { return Decrypt(encrypted_, kKey); }, 0, false},
            {"Decrypt a decrypted frame", [this] { return Decrypt(encrypted_, kKey); },
             SA_DECRYPT_ERR_FAILED, true},
            {"Decrypt with a wrong key", [this] { return Decrypt(reencrypted_, kWrongKey); },
             SA_DECRYPT_ERR_FAILED, true},
            {"Decrypt a plain frame", [this] { return Decrypt(h264_, kKey); },
             SA_DECRYPT_ERR_NOT_ENCRYPTED, false},
            {"Decrypt null key",
             [this] {
                 return SA_DecryptOneFrame(reencrypted_.data(),
                                           static_cast<std::int32_t>(reencrypted_.size()), nullptr,
                                           4);
             },
             SA_DECRYPT_ERR_KEY, true},
            {"Decrypt null frame",
             [] {
                 return SA_DecryptOneFrame(nullptr, 96, kKey.data(),
                                           static_cast<std::int32_t>(kKey.size()));
             },
             SA_ERR_NULL_ARGUMENT, true},
        };
    }

    Bytes h264_;
    Bytes h265_;
    Bytes large_;
    Bytes streamHead_;
    Bytes encrypted_;
    Bytes reencrypted_ = [this] {
        Bytes frame = h264_;
        framebuild::EncryptFrame(frame, kKey);
        return frame;
    }();
    Bytes badHeader_;
    tUserDataAll all_{};
    tLpr lpr_{};
};

// The window sees what other libraries allocate on the process's behalf: a
// library's heap use could not go unnoticed.
TEST_F(NoHeapTest, TheWindowCountsAllocationsOfOtherLibraries) {
    // Called through volatile pointers: an optimiser may drop an allocation
    // whose memory nobody uses (clang does), which would leave nothing to count.
    char* (*volatile duplicate)(const char*) = strdup;
    void (*volatile release)(void*) = std::free;
    void* (*volatile allocate)(std::size_t) = static_cast<void* (*)(std::size_t)>(::operator new);
    void (*volatile deallocate)(void*) noexcept =
        static_cast<void (*)(void*) noexcept>(::operator delete);
    HeapWindow window;
    release(duplicate("counted"));  // the C library allocates with malloc
    deallocate(allocate(sizeof(int)));
    EXPECT_EQ(window.Close(), 4);
}

TEST_F(NoHeapTest, NoExportedCallAllocates) {
    for (ExportCall& c : Calls()) {
        SCOPED_TRACE(c.name);
        g_notifications = 0;
        g_reports = 0;
        HeapWindow window;
        const std::int32_t result = c.call();
        const int heapCalls = window.Close();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(heapCalls, 0);
        EXPECT_EQ(g_reports.load() != 0, c.reported)
            << "last report: " << (g_lastReport.load() != nullptr ? g_lastReport.load() : "none");
        if (c.expected == 0 && c.name.rfind("UserDataEx", 0) == 0) {
            EXPECT_GT(g_notifications, 0);
        }
    }
}

}  // namespace
