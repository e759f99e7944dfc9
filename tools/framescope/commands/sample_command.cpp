// `sample -o OUT`: the built-in sample stream, and its key beside it in
// OUT.key. Eight real H.264 frames, one a second, with user data of every
// item type; frames 1, 4 and 7 are encrypted with the sample key.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "annexb.h"
#include "building/stream_builder.h"
#include "cli/command_table.h"
#include "cli/errors.h"
#include "cli/option_helpers.h"
#include "commands/sample_data.h"
#include "framebuild.h"
#include "output/output_file.h"
#include "output/text_output.h"

namespace fstool {

namespace {

using framebuild::Bytes;
using framebuild::Item;

constexpr std::uint32_t kStartSeconds = 1700000000;  // 2023-11-14T22:13:20Z
constexpr std::uint32_t kFirstFrameId = 1000;
constexpr char kSampleKey[] = "framescope-demo";

// A field of exactly `size` bytes: shorter text is padded with zeros, longer text would be cut.
// "cam-07 lane-2" has 13 characters and gets 3 zeros in a field of 16.
Bytes Text(const std::string& text, std::size_t size) {
    Bytes bytes(text.begin(), text.end());
    bytes.resize(size, 0);
    return bytes;
}

// Deterministic bytes, with runs of zeros that need emulation prevention.
Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Three zeros start each run of 11 bytes (0 to 2, 11 to 13 and so on); the others are the
        // low byte of the sum, such as 31 + 21 = 52 for seed 1 at index 3.
        bytes[i] = i % 11 < 3 ? 0 : static_cast<std::uint8_t>(seed * 31u + i * 7u);
    }
    return bytes;
}

// One item for all the texts, each in a field of 12 bytes; the count passed along comes from the
// list, so the two cannot disagree.
Item Outputs(const std::vector<std::string>& plates) {
    std::vector<Bytes> outputs;
    for (const std::string& plate : plates) outputs.push_back(Text(plate, 12));
    return {0xFED5,
            framebuild::OutputsItemData(static_cast<std::int32_t>(outputs.size()), outputs)};
}

// Identifier and time both advance by one per frame: index 3 gives 1003 and 1700000003. The switch
// adds the items that vary.
FramePlan PlanFor(std::size_t index) {
    FramePlan plan;
    plan.frameId = kFirstFrameId + static_cast<std::uint32_t>(index);
    plan.seconds = kStartSeconds + static_cast<std::uint32_t>(index);
    switch (index) {
        case 0:
            plan.extraItems = {{0x0001, Text("cam-07 lane-2", 16)},
                               Outputs({"B-FS 1024", "M-XY 77"})};
            break;
        case 1:
            plan.extraItems = {{0xFEDA, Pattern(40, 1)}};
            break;
        case 2:
            plan.extraItems = {{0xFED9, Pattern(24, 2)}, {0x0001, Text("cam-07 lane-3", 16)}};
            break;
        case 3:
            plan.extraItems = {Outputs({"HH-AB 12", "K-CD 345", "D-EF 6789"})};
            // The other frames leave these three fields at the defaults of FramePlan.
            plan.blockNumA = 1;
            plan.blockNumB = 1;
            plan.blockSize = 16;
            break;
        case 4:
            plan.extraItems = {{0x0001, Text("cam-07 lane-1", 16)}};
            break;
        case 5:
            plan.extraItems = {{0xFEDA, Pattern(300, 5)}};
            break;
        case 6:
            plan.extraItems = {{0xFED9, Pattern(32, 6)}, Outputs({"S-GH 4242"})};
            break;
        // Index 7, and any later one if the built-in stream grows: the items would repeat while
        // identifier and time go on counting.
        default:
            plan.extraItems = {{0x0001, Text("cam-07 lane-2", 16)}, {0xFEDA, Pattern(64, 7)}};
            break;
    }
    return plan;
}

bool Encrypted(std::size_t index) { return index % 3 == 1; }

struct SampleOptions {
    std::string out;
    bool force = false;
};

// Both outputs are opened and checked before anything is written, and both are written in full
// before either is committed, so a failed write leaves neither a stream without its key nor a key
// without its stream.
int RunSample(const SampleOptions& options) {
    OutputFile stream(options.out, {options.force, 0666});
    // The key goes beside a stream file; standard output, a device or a
    // FIFO has no folder of its own to put it in.
    std::optional<OutputFile> keyFile;
    // Mode 0600 lets only the owner read the key, while the stream asks for the ordinary 0666. The
    // optional stays empty for direct output, and the later steps test it.
    if (!stream.Direct()) keyFile.emplace(options.out + ".key", OutputRules{options.force, 0600});
    // A key written into a device or a FIFO (OUT.key a link to /dev/null,
    // say) would be gone while the message says where it is.
    if (keyFile && keyFile->Direct()) {
        throw UsageError(keyFile->Name() +
                         " is there and is no regular file (a device, a FIFO or a link to one): "
                         "the key would not be kept in it; remove it or choose another OUT");
    }
    TextOutput messages = MessagesOutput(stream.IsStandardOutput());

    const std::span<const std::uint8_t> annexb(kSampleAnnexB, kSampleAnnexBSize);
    const framebuild::Codec codec = framebuild::Codec::H264;
    const std::vector<framebuild::AccessUnit> units = framebuild::SplitAccessUnits(codec, annexb);
    // sizeof counts the terminating zero, which is no part of the key: 16 - 1 leaves 15 bytes.
    const Bytes key(kSampleKey, kSampleKey + sizeof kSampleKey - 1);

    // The 1 is the frame rate word, in step with PlanFor, which sets the frames one second apart.
    stream.Write(ToolStreamHeader(codec, 1));
    std::size_t encrypted = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::vector<framebuild::NalUnit> nals = units[i].nals;
        // The offsets count from the start of the whole stream, but BuildFrame gets the bytes of
        // one unit. A NAL unit at 504 in a unit that starts at 500 becomes 4. This is done on a
        // copy, as `units` is const.
        for (framebuild::NalUnit& nal : nals) nal.offset -= units[i].offset;
        Bytes frame = BuildFrame(codec, framebuild::BytesOf(annexb, units[i]), nals, PlanFor(i));
        if (Encrypted(i)) {
            // Encrypts in place, so it has to happen before the write below.
            framebuild::EncryptFrame(frame, key);
            ++encrypted;
        }
        stream.Write(frame);
    }
    if (keyFile) {
        // The line end goes on a copy, for the file alone; the frames were encrypted without it.
        Bytes keyLine = key;
        keyLine.push_back('\n');
        keyFile->Write(keyLine);
    }
    stream.Commit();
    if (keyFile) keyFile->Commit();
    const std::string name = stream.IsStandardOutput() ? "standard output" : options.out;
    if (keyFile) {
        messages.Printf("wrote %s: %zu frames, %zu encrypted; the key is in %s\n", name.c_str(),
                        units.size(), encrypted, keyFile->Name().c_str());
    } else {
        messages.Printf(
            "wrote %s: %zu frames, %zu encrypted; no key file beside it (sample -o "
            "FILE writes the key to FILE.key)\n",
            name.c_str(), units.size(), encrypted);
    }
    messages.Flush();
    return kExitOk;
}

}  // namespace

Command AddSampleCommand(CLI::App& app, SharedOptions&) {
    auto options = std::make_shared<SampleOptions>();
    CLI::App* command =
        app.add_subcommand("sample", "the built-in sample stream and its key (OUT.key)");
    command->footer(ExitStatusHelp({"OUT written", "a failed write (nothing written)"}));
    command->add_option("-o,--output", options->out, kOutHelp)->required();
    AddForce(*command, options->force);
    // The captured pointer keeps the options alive until the command runs, after this function has
    // returned.
    return {command, [options](CommandRun&) { return RunSample(*options); }};
}

}  // namespace fstool
