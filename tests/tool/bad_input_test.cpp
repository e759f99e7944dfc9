// Damaged stream files and wrong usage: a message that says where and what,
// exit status 1 or 2, no crash, no hang, no output file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framebuild.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace bad_input_test {

using framebuild::FrameHeaderFields;

// Word2 21 is one of the codec codes, so a fault in the first frame after this header gets the
// plain message without the "not a stream file?" hint. The header is 88 bytes long, which is why
// frame 0 starts at offset 88 in the expected messages.
Bytes StreamHeader() { return framebuild::MakeStreamHeader(1, 21, 25); }

// Takes a by value and appends to that copy, so a shared buffer such as good can be joined into
// several files and stays as it was.
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Its header time (43200) differs from its time item (86400).
Bytes GoodFrame() {
    // The item's 86400 seconds are 1970-01-02T00:00:00Z, the header's 43200 are noon of the day
    // before. Output that shows the first as the frame's time proves that the time item wins over
    // the header. Frame id 7 differs from the frame's index 0, so mixing up the two would show.
    framebuild::FrameOptions options;
    options.frameId = 7;
    options.absTime = 43200;
    return framebuild::MakeFrame(
        framebuild::MakeAccessUnit(
            framebuild::Codec::H264,
            framebuild::MakeUserDataSei(
                framebuild::Codec::H264,
                framebuild::MakeContainer({{0xFED3, framebuild::TimeItemData(86400)}}))),
        options);
}

// A frame header alone, with no body, for lengths that may contradict each other or the file. They
// agree when frameLen is 32 + dataLen + blocks * blockSize: Header(32, 0) would fit, while
// Header(33, 0) is one byte off and serves the tests below as their usual invalid frame.
Bytes Header(std::uint32_t frameLen, std::uint32_t dataLen, std::uint8_t blocks = 0,
             std::uint16_t blockSize = 0) {
    FrameHeaderFields fields;
    fields.frameLen = frameLen;
    fields.dataLen = dataLen;
    fields.blockNumA = blocks;
    fields.blockSize = blockSize;
    return framebuild::EncodeFrameHeader(fields);
}

// One damaged file and the message every command must print for it. The name becomes the test's
// name and part of its directory's name, so it must be unique and made of letters, digits and
// underscores.
struct DamageCase {
    const char* name;
    Bytes file;
    std::string message;  // after "<file>: "
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name;
// without it a case would show up as a dump of the struct's raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::vector<DamageCase> DamageCases() {
    const Bytes good = GoodFrame();
    // Five bytes short at the end, so the header of this frame is whole and valid and only its
    // body runs out.
    const Bytes cut(good.begin(), good.end() - 5);
    // Where the second frame starts: behind the 88 bytes of stream header and the whole first
    // frame. Frames are counted from 0, so the messages call it frame 1.
    const std::size_t second = 88 + good.size();
    const std::string at2 = "offset " + std::to_string(second) + ": frame 1: ";
    // The numbers decide which check speaks. In inconsistent_lengths the parts make 32 + 50 + 2 *
    // 16 = 114 bytes against a stated 100, and 32 + 68 = 100 are there, so the file's end is not
    // the fault. The 0x400000 header agrees with itself and fails on the limit. In
    // data_len_above_limit, 0xFFFFFFF0 + 32 would wrap to 16 in 32 bits; the message must name the
    // limit, not the sum. A length of 0x300000 is just allowed, so that frame fails only because
    // 32 + 40 = 72 bytes are left.
    return {
        {"empty", {}, "offset 0: empty file: no stream header"},
        {"short_stream_header", Bytes(10, 0x11),
         "offset 0: stream header cut short: 10 of 88 bytes"},
        {"short_frame_header", Join(StreamHeader(), Bytes(12, 0)),
         "offset 88: frame 0: frame header cut short: 12 of 32 bytes"},
        {"inconsistent_lengths", Join(Join(StreamHeader(), Header(100, 50, 2, 16)), Bytes(68, 0)),
         "offset 88: frame 0: invalid frame header: uiFrameLen 100 differs from the 114 bytes of "
         "header, uiDataLen 50 and 2 extension blocks of 16 bytes"},
        {"frame_len_above_limit", Join(StreamHeader(), Header(0x400000, 0x400000 - 32)),
         "offset 88: frame 0: invalid frame header: uiFrameLen 4194304 is above the limit 3145728"},
        {"data_len_above_limit", Join(StreamHeader(), Header(64, 0xFFFFFFF0u)),
         "offset 88: frame 0: invalid frame header: uiDataLen 4294967280 is above the limit "
         "3145728"},
        {"three_megabyte_frame_in_small_file",
         Join(Join(StreamHeader(), Header(0x300000, 0x300000 - 32)), Bytes(40, 0)),
         "offset 88: frame 0: frame runs past the end of the file: uiFrameLen 3145728 but only 72 "
         "bytes are left from its start"},
        {"second_frame_cut_short", Join(Join(StreamHeader(), good), cut),
         at2 + "frame runs past the end of the file: uiFrameLen " + std::to_string(good.size()) +
             " but only " + std::to_string(cut.size()) + " bytes are left from its start"},
        {"second_frame_header_invalid", Join(Join(StreamHeader(), good), Header(33, 0)),
         at2 + "invalid frame header: uiFrameLen 33 differs from the 32 bytes of header, uiDataLen "
               "0 and 0 extension blocks of 0 bytes"},
    };
}

class DamagedStreamTest : public ::testing::TestWithParam<DamageCase> {};

// Every reading command stops at the damage with the same message.
TEST_P(DamagedStreamTest, EveryCommandNamesOffsetAndFault) {
    const fs::path dir = WorkDir(std::string("damaged_") + GetParam().name);
    const fs::path file = dir / "damaged.fss";
    WriteBytes(file, GetParam().file);
    const fs::path key = dir / "k";
    // A usable key of 8 bytes, so that decrypt gets past its key checks and fails on the stream; a
    // bad key would end with status 2 instead.
    WriteText(key, "some key\n");
    // Standard error must equal this line as a whole, so a second message or a warning from a
    // command fails the test too.
    const std::string expected = "framescope: " + file.string() + ": " + GetParam().message + "\n";

    const std::vector<std::vector<std::string>> commands = {
        {"info", file.string()},
        {"info", file.string(), "--json"},
        {"userdata", file.string()},
        {"decrypt", file.string(), "-o", (dir / "out.fss").string(), "--key-file", key.string()},
    };
    for (const auto& args : commands) {
        // Adds the third argument where there is one: the two info runs then read "info" and "info
        // --json", and decrypt reads "decrypt -o".
        SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, expected);
    }
    // Only the two files written above may remain: decrypt must leave neither out.fss nor a
    // temporary file, even where a good first frame came before the damage.
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"damaged.fss", "k"}));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedStreamTest, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What was read before the damage is shown: the first frame's row, items
// and totals, and in JSON the error with its offset.
TEST(DamagedStream, InfoAndUserDataShowWhatCameBefore) {
    const fs::path dir = WorkDir("damaged_after_one_frame");
    const fs::path file = dir / "damaged.fss";
    const Bytes good = GoodFrame();
    WriteBytes(file, Join(Join(StreamHeader(), good), Header(33, 0)));

    const RunResult info = RunTool({"info", file.string()});
    // The status is 1 although a table is printed, so a caller has to look at the status and not
    // just at the output.
    EXPECT_EQ(info.status, 1);
    // The row shows index 0, offset 88, frame id 7 and the time taken from the time item.
    EXPECT_NE(info.out.find("    0         88    1          7  1970-01-02T00:00:00Z"),
              std::string::npos)
        << info.out;
    // The frame with the bad header is not counted, hence one frame and the singular word.
    EXPECT_NE(info.out.find("totals: 1 frame (0 encrypted, 1 not encrypted)"), std::string::npos)
        << info.out;

    const RunResult json = RunTool({"info", file.string(), "--json"});
    EXPECT_EQ(json.status, 1);
    // parse throws on broken JSON, so this line also checks that the document is completed after
    // the damage.
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["frames"].size(), 1u);
    EXPECT_EQ(doc["frames"][0]["seconds"], 86400);
    EXPECT_EQ(doc["frames"][0]["time"], "1970-01-02T00:00:00Z");
    EXPECT_EQ(doc["frames"][0]["header_seconds"], 43200);
    EXPECT_EQ(doc["totals"]["frames"], 1);
    // The offset is where the bad frame starts, and it stands in a field of its own; detail
    // therefore begins with "frame 1" and lacks the "offset N:" of the text message.
    EXPECT_EQ(doc["error"]["offset"], 88 + good.size());
    EXPECT_EQ(doc["error"]["detail"],
              "frame 1: invalid frame header: uiFrameLen 33 differs from the 32 bytes of header, "
              "uiDataLen 0 and 0 extension blocks of 0 bytes");

    const RunResult items = RunTool({"userdata", file.string()});
    EXPECT_EQ(items.status, 1);
    EXPECT_EQ(items.out, "frame=0 type=time length=4 value=1970-01-02T00:00:00Z seconds=86400\n");
}

// "not a stream file?" is said only when the stream header names no codec
// and its first frame is not valid either; a codec code, or a valid frame
// before the damage, keeps the plain message.
TEST(DamagedStream, NotAStreamFileOnlyWithoutCodecAndFrame) {
    const fs::path dir = WorkDir("not_a_stream_file");
    const fs::path file = dir / "f.fss";
    const Bytes good = GoodFrame();
    struct Case {
        const char* name;
        std::uint16_t word2;
        bool frameBefore;
        bool hint;
    };
    // 21, 22 and 23 are codec codes; 0 and 24 are not, 24 being the first value past them. The
    // first two rows share word2 0 and differ only in the valid frame before the damage, which
    // alone takes the hint away.
    const Case cases[] = {
        {"unknown_code_first_frame", 0, false, true},
        {"unknown_code_second_frame", 0, true, false},
        {"h264_code_first_frame", 21, false, false},
        {"h264_alt_code_first_frame", 22, false, false},
        {"h265_code_first_frame", 23, false, false},
        {"code_24_first_frame", 24, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = framebuild::MakeStreamHeader(1, c.word2, 25);
        if (c.frameBefore) bytes = Join(bytes, good);
        WriteBytes(file, Join(bytes, Header(33, 0)));
        const RunResult run = RunTool({"info", file.string()});
        EXPECT_EQ(run.status, 1);
        // Built with the row's own word2, also for 21, 22 and 23, where this text must not appear.
        const std::string hint = " (the stream header's word2 " + std::to_string(c.word2) +
                                 " is no codec code 21, 22 or 23 and no frame follows it: not a "
                                 "stream file?)\n";
        // An ends-with test in two steps: the size check comes first because the subtraction would
        // wrap for a shorter message. The result is compared with c.hint, so a missing hint and an
        // unwanted one both fail.
        EXPECT_EQ(run.err.size() > hint.size() &&
                      run.err.compare(run.err.size() - hint.size(), hint.size(), hint) == 0,
                  c.hint)
            << run.err;
    }
}

// A frame of exactly the largest length the format allows is read like
// any other; one byte more is refused with its offset, by every reader.
TEST(FrameLengthLimit, AtAndOnePastTheEdge) {
    const fs::path dir = WorkDir("frame_length_limit");
    const Bytes sei = framebuild::MakeUserDataSei(
        framebuild::Codec::H264,
        framebuild::MakeContainer({{0xFED3, framebuild::TimeItemData(86400)}}));
    // Delimiter (6 bytes), SEI, slice NAL header (5), filler, frame header.
    const auto frameOf = [&](std::size_t length) {
        framebuild::FrameOptions options;
        options.absTime = 5;
        // The other parts have fixed sizes, so the filler takes up the rest: for 0x300000 it is
        // 3145728 - 43 - sei.size() bytes. The 43 are the frame header's 32, the delimiter's 6 and
        // the slice header's 5.
        const std::size_t filler = length - 32 - 6 - sei.size() - 5;
        return framebuild::MakeFrame(
            framebuild::MakeAccessUnit(framebuild::Codec::H264, sei, filler), options);
    };
    const Bytes atLimit = frameOf(0x300000);
    const Bytes pastLimit = frameOf(0x300001);
    // Proves the sum in frameOf before anything depends on it. If the built parts changed size,
    // the frames would miss the edge and the test would check some other length; ASSERT stops it
    // here.
    ASSERT_EQ(atLimit.size(), 0x300000u);
    ASSERT_EQ(pastLimit.size(), 0x300001u);
    const fs::path file = dir / "edge.fss";
    // One file shows both sides of the edge: frame 0 at the limit must be read in full, frame 1
    // with one byte more must be refused.
    WriteBytes(file, Join(Join(StreamHeader(), atLimit), pastLimit));
    // The second frame starts at 88 + 3145728 = 3145816, so the offset also shows that the reader
    // passed over the first frame by its exact length.
    const std::string expected = "framescope: " + file.string() + ": offset " +
                                 std::to_string(88 + 0x300000) +
                                 ": frame 1: invalid frame header: uiFrameLen 3145729 is above "
                                 "the limit 3145728\n";

    const RunResult items = RunTool({"userdata", file.string()});
    EXPECT_EQ(items.status, 1);
    EXPECT_EQ(items.out, "frame=0 type=time length=4 value=1970-01-02T00:00:00Z seconds=86400\n");
    EXPECT_EQ(items.err, expected);

    const RunResult info = RunTool({"info", file.string(), "--json"});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, expected);
    const nlohmann::json doc = nlohmann::json::parse(info.out);
    // An ASSERT, since the lines below index the first frame, and indexing a missing element of a
    // const json array is undefined.
    ASSERT_EQ(doc["frames"].size(), 1u);
    EXPECT_EQ(doc["frames"][0]["frame_len"], 0x300000);
    EXPECT_EQ(doc["frames"][0]["items"]["time"], 1);
    EXPECT_EQ(doc["error"]["offset"], 88 + 0x300000);

    // The largest frame alone is a whole stream.
    WriteBytes(file, Join(StreamHeader(), atLimit));
    // With the second frame gone no error is left, so status 0 proves that the limit itself is
    // allowed; the runs above end with 1 because of frame 1.
    const RunResult whole = RunTool({"userdata", file.string(), "--json"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(Lines(whole.out).size(), 1u);
}

// One command line that must be refused. A placeholder is recognised only as a whole argument,
// apart from {dir}/, which stands at the front of a path into the case's directory. The message is
// searched for anywhere in standard error, so a row can leave out paths that depend on where the
// test runs.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // {} stands for the sample file, {out} for an output
    std::string message;            // a part of standard error
    int status;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// Writes the same set of input files for every row, replaces the placeholders in the row's
// arguments and runs the tool once. A new row that needs another file has to have it written here.
TEST_P(UsageTest, RefusedWithReason) {
    const fs::path dir = WorkDir(std::string("usage_") + GetParam().name);
    const fs::path sample = dir / "sample.fss";
    // The sample holds 8 frames, numbered 0 to 7, which the rows on frame selection rely on.
    // Without it the rows that use {} would fail for another reason, hence the ASSERT.
    ASSERT_EQ(RunTool({"sample", "-o", sample.string()}).status, 0);
    // The 17 characters are one more than a key may have; the newline at the end is not counted.
    WriteText(dir / "long.key", "0123456789abcdefX\n");
    // The length is passed because the text starts with a zero byte, where a plain C string would
    // end.
    WriteText(dir / "zero.key", std::string("\0abc", 4));
    // 32 digits make a key of 16 bytes when read as hex but are too long as a raw key, which is
    // when the message suggests --key-format hex.
    WriteText(dir / "hex32.key", "00112233445566778899aabbccddeeff\n");
    WriteText(dir / "big.key", std::string(1000, 'k'));
    // This file and the next three are read as hex: 5 digits are an odd number, the x is the last
    // of an even six (byte 6, counted from 1), 00ff decodes to a leading zero byte, and 34 digits
    // are two more than the 32 allowed.
    WriteText(dir / "odd.key", "a1b2c\n");
    WriteText(dir / "nothex.key", "a1b2cx\n");
    WriteText(dir / "zerohex.key", "00ff\n");
    WriteText(dir / "longhex.key", std::string(34, 'a') + "\n");
    WriteText(dir / "text.es", "this is not a video stream at all\n");
    WriteBytes(dir / "zeros.es", Bytes(5000, 0));
    // With the parameter sets taken out, only the NAL headers are left to show the codec, so a
    // wrong --codec has to be noticed from them.
    WriteBytes(dir / "bare.264", WithoutParameterSets(ReadBytes(FixturePath("h264_raw.264")),
                                                      framebuild::Codec::H264));
    WriteBytes(dir / "bare.265", WithoutParameterSets(ReadBytes(FixturePath("h265_raw.265")),
                                                      framebuild::Codec::H265));
    // The zero in front may still belong to a start code; the j is the first byte that cannot, so
    // the expected offset is 1 and not 0.
    Bytes junk = {0, 'j', 'u', 'n', 'k'};
    const Bytes raw = ReadBytes(FixturePath("h264_raw.264"));
    junk.insert(junk.end(), raw.begin(), raw.end());
    WriteBytes(dir / "junk.es", junk);
    // Two access units of slices alone: Annex B, but nothing tells the codec.
    WriteBytes(dir / "slices.es", {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x01, 0x88, 0, 0, 1, 0x01});
    Bytes random(600);
    // A fixed seed and arithmetic that wraps at 32 bits give the same 600 bytes on every platform,
    // so the expected message can quote the numbers read from them. The size also covers the 88
    // bytes of a stream header and the 32 of a frame header, so neither is cut short.
    std::uint32_t state = 12345;
    for (std::uint8_t& b : random) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, as the lowest bits of such a generator repeat after few steps.
        b = static_cast<std::uint8_t>(state >> 16);
    }
    WriteBytes(dir / "random.bin", random);
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        if (arg == "{}") {
            args.push_back(sample.string());
        } else if (arg == "{out}") {
            args.push_back((dir / "out.fss").string());
        } else if (arg.rfind("{dir}/", 0) == 0) {
            // rfind with position 0 tests for the prefix, and substr(6) drops its six characters:
            // {dir}/long.key becomes long.key in the case's directory.
            args.push_back((dir / arg.substr(6)).string());
        } else {
            args.push_back(arg);
        }
    }
    // key_variable_unset needs this name to be absent; a value inherited from the surrounding
    // environment would let that row get further.
    UnsetEnvironment("FS_TOOL_TEST_UNSET");
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // A refused command must not leave a new stream file, whether its arguments were wrong or its
    // input turned out to be no stream.
    EXPECT_FALSE(fs::exists(dir / "out.fss"));
}

// Status 2 stands for wrong usage, including keys and selections that cannot be used, status 1 for
// an input that cannot be opened or read as a stream. Several pack rows give a bad --fps or
// --start-time with text.es, which would itself fail with status 1, as pack_not_annexb and
// pack_text_without_codec show; expecting 2 pins that these options are checked first. Some
// numbers sit just past an edge: 18446744073709551616 is 2 to the 64th, --fps 1001 follows the
// limit 1000, and --frame 8 follows the last frame, 7.
const UsageCase kUsageCases[] = {
    {"no_subcommand", {}, "framescope: a command is needed\n", 2},
    {"unknown_subcommand", {"frobnicate"}, "framescope: unknown command frobnicate (info,", 2},
    {"missing_file", {"info"}, "framescope: info: FILE is required (framescope info --help", 2},
    {"unknown_option",
     {"info", "{}", "--bogus"},
     "framescope: info: the following argument was not expected: --bogus",
     2},
    {"negative_frame",
     {"userdata", "{}", "--frame", "-1"},
     "framescope: userdata: --frame -1: expected N, A:B (frames A to B-1), A: or :B",
     2},
    {"hexadecimal_frame", {"userdata", "{}", "--frame", "0x1"}, "--frame 0x1: expected N", 2},
    {"frame_with_exponent", {"userdata", "{}", "--frame", "1e3"}, "--frame 1e3: expected N", 2},
    {"frame_past_64_bits",
     {"userdata", "{}", "--frame", "18446744073709551616"},
     "--frame 18446744073709551616: expected N",
     2},
    {"fps_zero",
     {"pack", "{dir}/text.es", "-o", "{out}", "--codec", "h264", "--fps", "0"},
     "framescope: pack: --fps: 0 is not a frame rate: N or N/D frames a second (30000/1001 for "
     "29.97), from 1 to 1000",
     2},
    {"fps_one_past_the_limit",
     {"pack", "{dir}/text.es", "-o", "{out}", "--codec", "h264", "--fps", "1001"},
     "--fps: 1001 is not a frame rate",
     2},
    {"fps_decimal_fraction",
     {"pack", "{dir}/text.es", "-o", "{out}", "--codec", "h264", "--fps", "29.97"},
     "--fps: 29.97 is not a frame rate: N or N/D",
     2},
    {"fps_ratio_under_one",
     {"pack", "{dir}/text.es", "-o", "{out}", "--codec", "h264", "--fps", "1/2"},
     "--fps: 1/2 is not a frame rate",
     2},
    {"fps_zero_denominator",
     {"pack", "{dir}/text.es", "-o", "{out}", "--codec", "h264", "--fps", "30/0"},
     "--fps: 30/0 is not a frame rate",
     2},
    {"existing_output_without_force",
     {"sample", "-o", "{}"},
     "sample.fss exists: -f/--force replaces it\n",
     2},
    {"prompt_on_standard_input",
     {"decrypt", "-", "-o", "{out}"},
     "FILE is standard input, so the key cannot be typed there",
     2},
    {"key_as_argument",
     {"decrypt", "{}", "-o", "{out}", "--key", "framescope-demo"},
     "a key is never taken from the command line",
     2},
    {"two_key_sources",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/long.key", "--key-env", "X"},
     "framescope: decrypt: --key-file and --key-env cannot both be given: give one of them "
     "(framescope decrypt --help for more)\n",
     2},
    // The parser's refusals in the tool's words: the option, what is wrong,
    // the extra arguments in the order given.
    {"option_given_twice",
     {"info", "{}", "--frames", "1", "--frames", "2"},
     "framescope: info: --frames is given 2 times: give it once (framescope info --help for "
     "more)\n",
     2},
    // info, userdata and report take several FILEs: decrypt takes one.
    {"extra_arguments_in_order",
     {"decrypt", "{}", "x", "-q", "-o", "{out}"},
     "framescope: decrypt: the following arguments were not expected: x -q (framescope decrypt "
     "--help",
     2},
    {"option_without_its_value",
     {"decrypt", "{}", "x", "-o"},
     "framescope: decrypt: --output needs a value: the new stream file (- writes standard "
     "output) (framescope decrypt --help for more)\n",
     2},
    {"flag_given_a_value",
     {"info", "{}", "--json=x"},
     "framescope: info: --json takes no value (framescope info --help for more)\n",
     2},
    {"unknown_option_before_the_command",
     {"--bogus"},
     "framescope: the following argument was not expected: --bogus (framescope --help for more)",
     2},
    {"frame_and_frames_together",
     {"userdata", "{}", "--frame", "1", "--frames", "2"},
     "framescope: userdata: --frames and --frame cannot both be given: give one of them",
     2},
    // An empty text is no selection of every frame, nor a time of now.
    {"frames_empty",
     {"info", "{}", "--frames", ""},
     "framescope: info: --frames \"\": an empty selection: give N, A:, :B or A:B, or leave "
     "--frames out for every frame (framescope info --help for more)\n",
     2},
    {"frame_empty", {"userdata", "{}", "--frame", ""}, "userdata: --frame \"\": an empty", 2},
    {"time_empty",
     {"extract", "{}", "-o", "{out}", "--time", ""},
     "framescope: extract: --time \"\": an empty selection: give FROM/, /TO or FROM/TO, or leave "
     "--time out for every frame (framescope extract --help for more)\n",
     2},
    // Nor is an empty name a file, a variable or a choice.
    {"file_empty",
     {"info", ""},
     "framescope: info: an empty name for a stream file: give its path, or - for standard input "
     "(framescope info --help for more)\n",
     2},
    {"annexb_empty", {"pack", "", "-o", "{out}"}, "pack: an empty name for an Annex B stream", 2},
    {"output_empty",
     {"decrypt", "{}", "-o", "", "--key-file", "{}.key"},
     "framescope: decrypt: --output: an empty name: give a path, or - for standard output "
     "(framescope decrypt --help for more)\n",
     2},
    {"key_file_empty",
     {"info", "{}", "--key-file", ""},
     "framescope: info: --key-file: empty: give the key file's path (framescope info --help",
     2},
    {"key_variable_empty",
     {"decrypt", "{}", "-o", "{out}", "--key-env", ""},
     "framescope: decrypt: --key-env: empty: give the variable's name",
     2},
    {"type_empty",
     {"userdata", "{}", "--type", ""},
     "userdata: --type: \"\" is not one of time, 0001",
     2},
    {"start_time_empty",
     {"pack", "{dir}/text.es", "-o", "{out}", "--start-time", ""},
     "framescope: pack: --start-time \"\": an empty time: give YYYY-MM-DDTHH:MM:SSZ or seconds "
     "since 1970, or leave --start-time out for now (framescope pack --help for more)\n",
     2},
    {"unknown_item_type", {"userdata", "{}", "--type", "fed1"}, "fed1", 2},
    {"unknown_codec", {"info", "{}", "--codec", "vp9"}, "vp9", 2},
    {"unknown_field",
     {"info", "{}", "--fields", "index,bogus"},
     "framescope: info: --fields: bogus is not a field; the fields are index, offset, frame_len, ",
     2},
    {"field_named_twice", {"info", "{}", "--fields", "time,time"}, "time is named twice", 2},
    {"no_field", {"info", "{}", "--fields", ""}, "--fields: a field name is missing", 2},
    // CSV is the frame table alone: neither JSON nor a summary without one.
    {"csv_and_json",
     {"info", "{}", "--csv", "--json"},
     "info: --json and --csv cannot both be given: give one of them",
     2},
    {"summary_and_csv",
     {"info", "{}", "--summary", "--csv"},
     "info: --summary and --csv cannot both be given",
     2},
    {"summary_and_fields",
     {"info", "{}", "--summary", "--fields", "time"},
     "info: --summary and --fields cannot both be given: give one of them",
     2},
    {"frame_past_the_end",
     {"userdata", "{}", "--frame", "8"},
     "--frame 8: the stream has 8 frames",
     2},
    {"frames_past_the_end",
     {"userdata", "{}", "--frames", "9"},
     "--frames 9: the stream has 8 frames",
     2},
    {"frames_not_a_number",
     {"info", "{}", "--frames", "-1"},
     "framescope: info: --frames -1: expected N, A:B (frames A to B-1), A: or :B with frame "
     "numbers counted from 0 (framescope info --help for more)\n",
     2},
    {"frames_empty_range",
     {"extract", "{}", "-o", "{out}", "--frames", "5:5"},
     "--frames 5:5: selects no frame: B must be greater than A (A:B is A to B-1)",
     2},
    {"time_backwards",
     {"decrypt", "{}", "-o", "{out}", "--time", "1700000005/1700000001"},
     "--time 1700000005/1700000001: selects no time: TO must be later than FROM",
     2},
    {"time_leap_day_of_a_common_year",
     {"userdata", "{}", "--time", "2023-02-29T00:00:00Z/"},
     "framescope: userdata: --time 2023-02-29T00:00:00Z/: expected FROM/TO, each "
     "YYYY-MM-DDTHH:MM:SSZ",
     2},
    // Near misses of a UTC time get the reason.
    {"time_with_an_offset",
     {"userdata", "{}", "--time", "2024-01-01T12:00:00+01:00/"},
     "2024-01-01T12:00:00+01:00: an offset from UTC (+01:00): give the time in UTC, ending in Z",
     2},
    {"time_with_fractional_seconds",
     {"info", "{}", "--time", "/2024-01-01T12:00:00.250Z"},
     "2024-01-01T12:00:00.250Z: fractional seconds: the frames' times are whole seconds "
     "(2024-01-01T12:00:00Z)",
     2},
    {"time_a_date_alone",
     {"userdata", "{}", "--time", "2024-01-01/"},
     "2024-01-01: a date alone: give the time of day too, 2024-01-01T00:00:00Z",
     2},
    {"time_without_z",
     {"userdata", "{}", "--time", "2024-01-01T12:00:00/"},
     "no Z at the end: the time is UTC, written 2024-01-01T12:00:00Z",
     2},
    {"time_past_2106",
     {"userdata", "{}", "--time", "2200-01-01T00:00:00Z/"},
     "outside the times a stream holds, 1970-01-01T00:00:00Z to 2106-02-07T06:28:15Z",
     2},
    {"start_time_with_an_offset",
     {"pack", "{dir}/text.es", "-o", "{out}", "--start-time", "2024-01-01T12:00:00-05:00"},
     "framescope: pack: --start-time 2024-01-01T12:00:00-05:00: not a UTC time "
     "YYYY-MM-DDTHH:MM:SSZ from 1970 to 2106-02-07T06:28:15Z, nor a count of seconds: an offset "
     "from UTC (-05:00): give the time in UTC, ending in Z (framescope pack --help for more)\n",
     2},
    {"unreadable_key_file",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/no-such.key"},
     "cannot read key file ",
     2},
    {"key_too_long",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/long.key"},
     "long.key is 17 bytes long; a key has 1 to 16 bytes",
     2},
    {"key_with_leading_zero",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/zero.key"},
     "zero.key begins with a zero byte",
     2},
    // Files longer than a key are refused with their true length; hex text
    // given as a raw key gets a hint.
    {"hex_key_read_raw",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/hex32.key"},
     "hex32.key is 32 bytes long; a key has 1 to 16 bytes (it reads as hexadecimal digits: give "
     "--key-format hex)",
     2},
    {"key_file_of_1000_bytes",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/big.key"},
     "big.key is 1000 bytes long; a key has 1 to 16 bytes",
     2},
    {"hex_key_odd_digits",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/odd.key", "--key-format", "hex"},
     "odd.key has an odd number of hexadecimal digits (5); a key in hex is 2 to 32 hexadecimal "
     "digits, an even number",
     2},
    {"hex_key_not_hex",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/nothex.key", "--key-format", "hex"},
     "nothex.key holds a character that is no hexadecimal digit at byte 6",
     2},
    {"hex_key_with_leading_zero",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/zerohex.key", "--key-format", "hex"},
     "zerohex.key begins with a zero byte",
     2},
    {"hex_key_too_long",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{dir}/longhex.key", "--key-format", "hex"},
     "longhex.key is 34 bytes long; a key in hex is 2 to 32 hexadecimal digits",
     2},
    {"unknown_key_format",
     {"decrypt", "{}", "-o", "{out}", "--key-file", "{}.key", "--key-format", "base64"},
     "base64 is not one of raw, hex",
     2},
    {"key_variable_unset",
     {"decrypt", "{}", "-o", "{out}", "--key-env", "FS_TOOL_TEST_UNSET"},
     "environment variable FS_TOOL_TEST_UNSET is not set",
     2},
    // The prompt's line ends before the message, also without a terminal.
    {"no_key_typed",
     {"decrypt", "{}", "-o", "{out}"},
     "Key: \nframescope: no key: standard input ended",
     2},
    {"output_is_input",
     {"decrypt", "{}", "-o", "{}", "--key-file", "{}.key"},
     "is the input file; the input is never written",
     2},
    {"bad_start_time",
     {"pack", "{dir}/text.es", "-o", "{out}", "--codec", "h264", "--start-time",
      "2024-02-30T00:00:00Z"},
     "--start-time 2024-02-30T00:00:00Z: not a UTC time",
     2},
    // No codec can be read from text; the message names the conversion of
    // a video in a container.
    {"pack_text_without_codec",
     {"pack", "{dir}/text.es", "-o", "{out}"},
     "text.es: offset 0: not an Annex B stream: data before the first start code (a video in an "
     "MP4 or MKV file converts to one with `ffmpeg -i in.mp4 -c:v copy -bsf:v h264_mp4toannexb",
     1},
    // A --codec that the NAL headers contradict, where no parameter set
    // tells the codec.
    {"pack_h264_as_h265",
     {"pack", "{dir}/bare.264", "-o", "{out}", "--codec", "h265"},
     "bare.264: 13 of the 14 NAL units of the first 8 access units are no h265 NAL units: the "
     "stream is not h265 as --codec says (is it h264?)",
     1},
    {"pack_h265_as_h264",
     {"pack", "{dir}/bare.265", "-o", "{out}", "--codec", "h264"},
     "the stream is not h264 as --codec says (is it h265?)",
     1},
    // Nothing but zeros: the problem is at the start, not at the end.
    {"pack_zeros",
     {"pack", "{dir}/zeros.es", "-o", "{out}"},
     "zeros.es: offset 0: not an Annex B stream: the first 5000 bytes are zeros, with no start "
     "code",
     1},
    {"pack_without_parameter_sets",
     {"pack", "{dir}/slices.es", "-o", "{out}"},
     "slices.es: no H.264 or H.265 parameter set in the first 16 bytes to tell the codec: give "
     "--codec h264 or --codec h265",
     1},
    {"pack_leap_day_of_a_common_year",
     {"pack", "{dir}/text.es", "-o", "{out}", "--start-time", "2023-02-29T00:00:00Z"},
     "--start-time 2023-02-29T00:00:00Z: not a UTC time",
     2},
    {"random_bytes_are_no_stream",
     {"info", "{dir}/random.bin"},
     "random.bin: offset 88: frame 0: invalid frame header: uiFrameLen 1563874023 is above the "
     "limit 3145728 (the stream header's word2 43621 is no codec code 21, 22 or 23 and no frame "
     "follows it: not a stream file?)",
     1},
    {"missing_input", {"info", "{dir}/no-such.fss"}, "no-such.fss: cannot open", 1},
    {"pack_not_annexb",
     {"pack", "{dir}/text.es", "-o", "{out}", "--codec", "h264"},
     "text.es: no access unit found: not an H.264/H.265 Annex B stream",
     1},
    {"pack_junk_first",
     {"pack", "{dir}/junk.es", "-o", "{out}", "--codec", "h264"},
     "junk.es: offset 1: not an Annex B stream: data before the first start code",
     1},
};

// GoogleTest stops at start-up when two rows share a name or a name holds anything but letters,
// digits and underscores, so a new row needs a fresh name of that form.
INSTANTIATE_TEST_SUITE_P(Arguments, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace bad_input_test
}  // namespace tooltest
