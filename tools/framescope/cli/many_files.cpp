#include "cli/many_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/arguments.h"
#include "cli/errors.h"
#include "os/platform.h"
#include "output/output_capture.h"
#include "output/text_output.h"
#include "reading/library_log.h"

namespace fstool {

namespace {

namespace fs = std::filesystem;

// Files begun ahead of the one being written out: enough that the jobs go
// on while the head's thread waits for a processor (on a busy machine, 4 a
// job left them waiting for it most of the time), few enough that what they
// hold in memory stays bounded (kMaxAhead x 2 OutputCapture::kHeldBytes).
constexpr std::size_t kAheadPerJob = 32;
constexpr std::size_t kMaxAhead = 256;

// The regular files under `folder`, sorted by path (symbolic links to files
// are followed, to folders not).
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error);
    const fs::recursive_directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_regular_file(kind)) found.push_back(it->path().string());
    }
    if (error) throw InputError(folder, std::nullopt, "cannot be listed: " + error.message());
    std::sort(found.begin(), found.end());
    return found;
}

// The state the pool's threads share. The file at the head of the order
// writes straight through; whichever thread begins or ends the head file
// writes out what the files after it held, in order, so that no thread
// waits on another to write.
class Batch {
  public:
    Batch(const std::vector<std::string>& files, const BatchSettings& settings, const FileRun& run)
        : files_(files),
          settings_(settings),
          run_(run),
          captures_(files.size()),
          released_(files.size(), false),
          done_(files.size(), false),
          statuses_(files.size(), kExitOk) {}

    int Run() {
        const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t jobs =
            std::min<std::size_t>(settings_.jobs == 0 ? processors : settings_.jobs, files_.size());
        ahead_ = std::min(jobs * kAheadPerJob, kMaxAhead);
        if (jobs > 1) platform::KeepFreedBlocks();
        std::vector<std::thread> pool;
        for (std::size_t j = 0; j < jobs; ++j) {
            pool.emplace_back([this] {
                Work();
                const std::lock_guard lock(mutex_);
                ++finished_;
                ended_.notify_all();
            });
        }
        WaitForThreads(pool);
        for (std::thread& thread : pool) thread.join();
        if (writeFailure_) std::rethrow_exception(writeFailure_);
        if (interrupted_ || platform::Interrupted()) throw InterruptedError();
        bool resynced = false;
        for (const int status : statuses_) {
            if (status == kExitResynced) {
                resynced = true;
            } else if (status != kExitOk) {
                return kExitFailed;
            }
        }
        return resynced ? kExitResynced : kExitOk;
    }

  private:
    // A signal may reach this thread rather than the one blocked in a read
    // (of a pipe, say): it is passed on to every thread of the pool.
    void WaitForThreads(std::vector<std::thread>& pool) {
        std::unique_lock lock(mutex_);
        bool passedOn = false;
        while (finished_ < pool.size()) {
            ended_.wait_for(lock, std::chrono::milliseconds(20));
            if (passedOn || !platform::Interrupted()) continue;
            passedOn = true;
            StopLocked();
            lock.unlock();
            for (std::thread& thread : pool) platform::InterruptThread(thread);
            lock.lock();
        }
    }

    // No file begins any more, and none that waits for its turn waits on.
    void StopLocked() {
        stop_ = true;
        room_.notify_all();
        for (const auto& capture : captures_) {
            if (capture != nullptr) capture->Abandon();
        }
    }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++waiting_;
            room_.wait(lock, [this] {
                return stop_ || next_ >= files_.size() || next_ < written_ + ahead_;
            });
            --waiting_;
            if (stop_ || next_ >= files_.size()) return;
            const std::size_t index = next_++;
            captures_[index] = std::make_unique<OutputCapture>(files_[index]);
            // The head may have been waiting for this file to begin.
            if (index == written_) WriteOut(lock);
            lock.unlock();
            const int status = RunOne(index);
            lock.lock();
            statuses_[index] = status;
            done_[index] = true;
            if (index == written_) WriteOut(lock);
        }
    }

    // Moves the head on past the files that are done, writing out each
    // one's heading and what it held, up to one still at work (from then on
    // writing through) or not begun. Called with `lock` held; one thread
    // writes at a time, and one that finds another writing leaves the work
    // to it: the writer looks at the state again before it stops.
    void WriteOut(std::unique_lock<std::mutex>& lock) {
        if (writing_) return;
        writing_ = true;
        for (;;) {
            const std::size_t index = written_;
            if (stop_ || index == files_.size() || captures_[index] == nullptr ||
                (released_[index] && !done_[index])) {
                break;
            }
            if (released_[index]) {
                captures_[index].reset();
                ++written_;
                if (waiting_ > 0) room_.notify_all();
                continue;
            }
            OutputCapture& capture = *captures_[index];
            lock.unlock();
            try {
                if (!settings_.json) {
                    StandardOutput().Write((index == 0 ? "==> " : "\n==> ") + files_[index] +
                                           " <==\n");
                }
                if (!capture.Release()) {
                    const int error = errno;
                    if (platform::BrokenPipe()) throw InterruptedError();
                    throw OutputError(std::string("standard output: write failed: ") +
                                      std::strerror(error));
                }
            } catch (...) {
                lock.lock();
                writeFailure_ = std::current_exception();
                StopLocked();
                break;
            }
            lock.lock();
            released_[index] = true;
        }
        writing_ = false;
    }

    int RunOne(std::size_t index) {
        const ScopedCapture scope(*captures_[index]);
        const int status = RunCaptured(index);
        EndFileLibraryRecords();
        return status;
    }

    int RunCaptured(std::size_t index) {
        const std::string& file = files_[index];
        CommandRun run;
        try {
            return run_(file, run);
        } catch (const InterruptedError&) {
            const std::lock_guard lock(mutex_);
            interrupted_ = true;
            StopLocked();
            return kExitFailed;
        } catch (const UsageError& error) {
            return Failed(file, run, error.what(), std::nullopt, kExitUsage);
        } catch (const InputError& error) {
            return Failed(file, run, error.what(), ErrorJson(error), kExitFailed);
        } catch (const std::exception& error) {
            return Failed(file, run, error.what(), std::nullopt, kExitFailed);
        }
    }

    // The file's message, and its failure document unless it wrote its own.
    int Failed(const std::string& file, const CommandRun& run, const std::string& message,
               std::optional<Json> error, int status) {
        WriteStandardError("framescope: " + message + "\n");
        if (settings_.json && !run.documentWritten) {
            if (!error) error = ErrorJson("framescope: " + message, message);
            const Json document = {
                {"schema", kJsonSchemaVersion}, {"command", settings_.command}, {"error", *error}};
            try {
                StandardOutput().Write(JsonText(WithFile(document, file)) + "\n");
            } catch (const std::exception&) {
                // A write that failed is said where the output is written out.
            }
        }
        return status;
    }

    const std::vector<std::string>& files_;
    const BatchSettings& settings_;
    const FileRun& run_;
    std::mutex mutex_;               // the state below
    std::mutex writeMutex_;          // one thread writes out at a time, in order
    std::condition_variable room_;   // the head moved on, or the batch stopped
    std::condition_variable ended_;  // a thread of the pool ended
    std::size_t finished_ = 0;       // threads of the pool that ended
    std::vector<std::unique_ptr<OutputCapture>> captures_;
    std::vector<bool> released_;  // the file's turn came: it writes through
    std::vector<bool> done_;
    std::vector<int> statuses_;
    std::size_t next_ = 0;     // the next file to begin
    std::size_t written_ = 0;  // the head: files before it are all out
    std::size_t ahead_ = 1;
    std::size_t waiting_ = 0;  // threads waiting for room
    bool writing_ = false;     // a thread is writing out (one at a time, in order)
    bool stop_ = false;
    bool interrupted_ = false;
    std::exception_ptr writeFailure_;
};

}  // namespace

std::vector<std::string> ExpandFiles(const FileArguments& arguments) {
    if (arguments.files.size() > 1 &&
        std::find(arguments.files.begin(), arguments.files.end(), "-") != arguments.files.end()) {
        throw UsageError("- (standard input) cannot be one of several files");
    }
    std::vector<std::string> files;
    for (const std::string& given : arguments.files) {
        std::error_code error;
        if (arguments.recursive && given != "-" && fs::is_directory(given, error)) {
            std::vector<std::string> under = FilesUnder(given);
            files.insert(files.end(), std::make_move_iterator(under.begin()),
                         std::make_move_iterator(under.end()));
        } else {
            files.push_back(given);  // a folder without --recursive fails as a file
        }
    }
    if (files.empty()) throw UsageError("no file found in the folders given");
    return files;
}

std::optional<Key> CopyKey(const std::optional<Key>& key) {
    if (!key) return std::nullopt;
    return Key(std::vector<std::uint8_t>(key->Bytes().begin(), key->Bytes().end()));
}

Json WithFile(const Json& document, const std::string& file) {
    Json out = Json::object();
    if (document.contains("schema")) out["schema"] = document["schema"];
    out["file"] = file;
    for (const auto& [name, value] : document.items()) {
        if (name != "schema") out[name] = value;
    }
    return out;
}

int RunFiles(const std::vector<std::string>& files, const BatchSettings& settings,
             const FileRun& run) {
    Batch batch(files, settings, run);
    return batch.Run();
}

}  // namespace fstool
