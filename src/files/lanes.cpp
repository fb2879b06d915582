#include "files/lanes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "files/buffer.h"
#include "files/text.h"

namespace files {

// What the lanes of one run share: which chunk comes next, which are done,
// and where the stream ends.
//
// A chunk is done once its work is over. The chunks done from the first on
// are counted in done_; the others done are marked in a ring. Work that
// writes nothing never waits for a turn, so a lookup that finds few lines
// runs as fast as its lanes read; a chunk's turn to write comes once
// done_ reaches it.
class lanes_run {
  public:
    explicit lanes_run(std::int64_t chunks) : stop_at_(chunks) {
        for (std::atomic<std::int64_t>& slot : finished_) {
            slot.store(-1);
        }
    }

    // The next chunk for a lane, or nothing when none is left.
    std::optional<std::int64_t> take() {
        const std::int64_t chunk = next_chunk_.fetch_add(1);
        if (chunk >= stop_at_.load()) {
            return std::nullopt;
        }
        return chunk;
    }

    // True when the work on `chunk` may begin: it is not too far ahead of
    // the first chunk not done. wait_to_begin() waits for that.
    [[nodiscard]] bool may_begin(std::int64_t chunk) const {
        return chunk < done_.load() + ring || chunk >= stop_at_.load();
    }
    void wait_to_begin(std::int64_t chunk) {
        wait_until([&] { return may_begin(chunk); });
    }

    // The work on `chunk` is over.
    void finish(std::int64_t chunk) {
        finished_[slot_of(chunk)].store(chunk);
        bool moved = false;
        std::int64_t first = done_.load();
        while (finished_[slot_of(first)].load() == first) {
            if (done_.compare_exchange_weak(first, first + 1)) {
                ++first;
                moved = true;
            }
        }
        if (moved) {
            wake();
        }
    }

    // Ends the stream after `chunk` (-1: before the first): its lines are
    // still written, none after them. Of several ends the first in the
    // file's order holds, and its failure, if any, is why_it_ended().
    void end_after(std::int64_t chunk, io_result why) {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            if (chunk + 1 < stop_at_.load()) {
                stop_at_.store(chunk + 1);
                why_ = std::move(why);
            }
        }
        changed_.notify_all();
    }

    // True when the chunks before `chunk` are done or the stream ended
    // before it.
    [[nodiscard]] bool turn_came(std::int64_t chunk) const {
        return done_.load() >= chunk || chunk >= stop_at_.load();
    }
    // Waits for turn_came(); true when the stream did not end before the
    // chunk.
    bool turn_of(std::int64_t chunk) {
        wait_until([&] { return turn_came(chunk); });
        return chunk < stop_at_.load();
    }

    turn turn_for(std::int64_t chunk) { return {*this, chunk}; }

    // The lanes' threads wait here until the calling thread has made them
    // all (see read_in_lanes()) and lets them start.
    void wait_for_start() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return started_; });
    }
    void start() {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            started_ = true;
        }
        changed_.notify_all();
    }

    [[nodiscard]] io_result why_it_ended() {
        const std::lock_guard<std::mutex> hold(mutex_);
        return why_;
    }

  private:
    // How many chunks from the first one not done may be worked on.
    static constexpr std::int64_t ring = 256;

    static std::size_t slot_of(std::int64_t chunk) {
        return static_cast<std::size_t>(chunk % ring);
    }

    // Waits until ready() holds: it looks for a while, then sleeps.
    template <typename Ready>
    void wait_until(const Ready& ready);

    // Wakes the lanes that sleep, if any.
    void wake() {
        if (sleepers_.load() > 0) {
            { const std::lock_guard<std::mutex> hold(mutex_); }
            changed_.notify_all();
        }
    }

    // All of these are read and written in one order for all lanes (the
    // atomics' default), which finish() and wake() rely on.
    std::atomic<std::int64_t> next_chunk_{0};
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> stop_at_;  // the first chunk past the end of the stream
    std::array<std::atomic<std::int64_t>, ring> finished_;
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;  // for the lanes that sleep, for why_ and started_
    std::condition_variable changed_;
    io_result why_;
    bool started_ = false;
};

namespace {

// A chunk's turn usually comes within the time the lanes before it take to
// write their output, some microseconds each, and a lane that sleeps takes
// some tens of them to wake; a lane that waits longer than this sleeps.
constexpr auto look_for = std::chrono::microseconds(200);

// How much a lane reads past the end of its stretch for the line that
// begins in it and ends after it, before it reads more.
constexpr std::size_t margin = 4096;

// Has the lanes' threads take their memory from the heap the calling
// thread takes it from. With the GNU C library a thread's first free()
// (the C++ library's, of the thread's own state, at its end) makes it a
// heap of its own, in calls that take the process's memory map lock: some
// hundreds of microseconds of every run of lanes, as the calling thread
// waits for the last lane's thread to end. The lanes hardly take memory.
void share_one_heap() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

template <typename Ready>
void lanes_run::wait_until(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + look_for;
    for (int round = 1; !ready(); ++round) {
        relax();
        if (round % 64 == 0 && std::chrono::steady_clock::now() > until) {
            ++sleepers_;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                changed_.wait(hold, ready);
            }
            --sleepers_;
            return;
        }
    }
}

// Writes what `l` holds for a turn before the chunk it works on now.
void write_held_output(lane& l);

bool turn::wait() {
    if (run_ == nullptr) {
        return true;
    }
    if (lane_ != nullptr) {
        write_held_output(*lane_);  // its turn comes first
    }
    if (!waited_) {
        may_write_ = run_->turn_of(chunk_);
        waited_ = true;
    }
    return may_write_;
}

void turn::write_later(std::function<void()> writer) {
    if (run_ == nullptr) {
        writer();  // the turn of work that runs alone has come
    } else {
        writer_ = std::move(writer);
    }
}

namespace {

// The bytes [at, end) of the file, as one lane holds them.
class held_bytes {
  public:
    held_bytes(sys::file file, std::int64_t file_end, std::size_t room)
        : file_(file), file_end_(file_end), start_end_(file_end), bytes_(room) {}

    // Holds [at, end) in place of what was held; fewer bytes when the file
    // ends sooner (then shorter() is true).
    int hold(std::int64_t at, std::int64_t end) {
        at_ = at;
        end_ = at;
        return read_to(end);
    }

    // Holds more, up to `end`.
    int read_to(std::int64_t end) {
        end = std::min(end, file_end_);
        if (end <= end_) {
            return 0;
        }
        const auto want = static_cast<std::size_t>(end - at_);
        if (bytes_.size() < want) {
            bytes_.resize(std::max(want, bytes_.size() * 2));
        }
        std::size_t got = 0;
        const auto held = static_cast<std::size_t>(end_ - at_);
        const int err = sys::read_at(file_, end_, bytes_.data() + held, want - held, got);
        end_ += static_cast<std::int64_t>(got);
        if (err == 0 && got < want - held) {
            file_end_ = end_;  // the file is shorter than it was at the start
        }
        return err;
    }

    [[nodiscard]] char at(std::int64_t p) const {
        return bytes_[static_cast<std::size_t>(p - at_)];
    }
    [[nodiscard]] std::int64_t end() const { return end_; }
    [[nodiscard]] std::int64_t file_end() const { return file_end_; }
    // True when the file turned out shorter than it was at the start.
    [[nodiscard]] bool shorter() const { return file_end_ < start_end_; }
    [[nodiscard]] std::string_view view(std::int64_t from, std::int64_t to) const {
        return {bytes_.data() + (from - at_), static_cast<std::size_t>(to - from)};
    }

  private:
    sys::file file_;
    std::int64_t file_end_;
    std::int64_t start_end_;
    raw_buffer bytes_;
    std::int64_t at_ = 0;
    std::int64_t end_ = 0;
};

}  // namespace

// One lane's work on its chunks.
class lane {
  public:
    lane(lanes_run& shared, sys::file file, const std::string& path, std::int64_t from,
         std::int64_t to, std::size_t longest, std::size_t stretch)
        : run_(shared),
          path_(path),
          from_(from),
          longest_(static_cast<std::int64_t>(longest)),
          stretch_(static_cast<std::int64_t>(stretch)),
          chunk_bytes_(file, to, stretch + margin + 1) {}

    void work_on_chunks(unsigned index, const lane_work& work) {
        for (std::optional<std::int64_t> chunk = run_.take(); chunk; chunk = run_.take()) {
            if (!run_.may_begin(*chunk)) {
                write_held();  // the first chunk not done may be the one held
                run_.wait_to_begin(*chunk);
            }
            const unsigned slot = held_slot_ ? 1 - *held_slot_ : 0;
            turn& order = turns_[slot];
            order = run_.turn_for(*chunk);
            order.lane_ = this;
            order.slot_ = slot;
            const std::optional<std::string_view> lines = lines_of(*chunk);
            if (!lines) {
                continue;  // the stream ends before this chunk
            }
            if (!lines->empty()) {
                work(index, *lines, order);
            }
            if (!order.writer_) {
                run_.finish(*chunk);
            } else {
                write_held();  // a lane holds the output of one chunk at most
                held_slot_ = slot;
            }
            if (held_slot_ && run_.turn_came(turns_[*held_slot_].chunk_)) {
                write_held();
            }
        }
        write_held();
    }

  private:
    friend void write_held_output(lane& l);

    // Writes the output held for its turn, once the turn came, and ends the
    // work on its chunk.
    void write_held() {
        if (!held_slot_) {
            return;
        }
        turn& order = turns_[*held_slot_];
        held_slot_.reset();
        order.lane_ = nullptr;
        if (order.wait()) {
            order.writer_();
        }
        order.writer_ = nullptr;
        run_.finish(order.chunk_);
    }

    // True when a line begins at `p`, which must be held, or is the end of
    // the file. Nothing when that takes the byte after the held ones.
    [[nodiscard]] std::optional<bool> line_begins(std::int64_t p) const {
        if (p == from_ || p >= chunk_bytes_.file_end()) {
            return true;
        }
        const char before = chunk_bytes_.at(p - 1);
        if (before == '\n') {
            return true;
        }
        if (before != '\r') {
            return false;
        }
        if (p >= chunk_bytes_.end()) {
            return std::nullopt;
        }
        return chunk_bytes_.at(p) != '\n';
    }

    // Reads the chunk and says which of its bytes are its lines, or nothing
    // when the stream ended before it.
    std::optional<std::string_view> lines_of(std::int64_t chunk) {
        const std::int64_t stretch_start = from_ + chunk * stretch_;
        if (!read_ok(chunk, chunk_bytes_.hold(
                                chunk == 0 ? stretch_start : stretch_start - 1,
                                stretch_start + stretch_ + static_cast<std::int64_t>(margin)))) {
            return std::nullopt;
        }
        const std::int64_t stretch_end =
            std::min(stretch_start + stretch_, chunk_bytes_.file_end());
        // The first line that begins in the stretch, and the last.
        std::int64_t first = stretch_start;
        while (first < stretch_end && !*line_begins(first)) {
            ++first;
        }
        if (first >= stretch_end) {
            return ended_if_shorter(chunk, std::string_view());
        }
        std::int64_t last = stretch_end - 1;
        while (last > first && !*line_begins(last)) {
            --last;
        }
        // Where the last one ends: where the next line begins, read on for
        // as far as a line may reach.
        std::int64_t end = stretch_end;
        while (end - last <= longest_) {
            if (end >= chunk_bytes_.file_end()) {
                end = chunk_bytes_.file_end();
                break;
            }
            if (end >= chunk_bytes_.end()) {
                const std::int64_t more = std::max(chunk_bytes_.end() - last, stretch_);
                if (!read_ok(chunk, chunk_bytes_.read_to(std::min(chunk_bytes_.end() + more,
                                                                  last + longest_ + 2)))) {
                    return std::nullopt;
                }
                continue;
            }
            if (*line_begins(end)) {
                break;
            }
            ++end;
        }
        if (too_long(last, end)) {
            run_.end_after(chunk, io_error{path_, "", io_step::read, static_cast<int>(longest_),
                                           refusal::line_too_long});
            return chunk_bytes_.view(first, last);
        }
        if (end == chunk_bytes_.file_end() && is_nul_tail(last, end)) {
            end = last;
        }
        return ended_if_shorter(chunk, chunk_bytes_.view(first, end));
    }

    // True when a read of the chunk's bytes went well (`err` is 0); else
    // the stream ends before the chunk.
    bool read_ok(std::int64_t chunk, int err) {
        if (err != 0) {
            run_.end_after(chunk - 1, io_error{path_, "", io_step::read, err});
        }
        return err == 0;
    }

    // The lines, and the end of the stream after them when the file turned
    // out shorter than it was at the start (a program that writes it in
    // place) and now ends within the chunk's stretch: what follows is not
    // what was there. Where it ends past the stretch, lines still begin
    // after the stretch, and the chunk of the stretch where it ends ends
    // the stream.
    std::optional<std::string_view> ended_if_shorter(std::int64_t chunk, std::string_view lines) {
        if (chunk_bytes_.shorter() && chunk_bytes_.file_end() <= from_ + (chunk + 1) * stretch_) {
            run_.end_after(chunk, {});
        }
        return lines;
    }

    // True when the line [line, end) is refused as a line reader refuses
    // it: no line end among its first `longest` bytes, where a '\r' in the
    // last of them does not count, since it may begin a "\r\n", and the
    // file holds that many bytes from the line's beginning.
    [[nodiscard]] bool too_long(std::int64_t line, std::int64_t end) const {
        if (chunk_bytes_.file_end() - line < longest_) {
            return false;
        }
        for (std::int64_t p = line; p < std::min(end, line + longest_); ++p) {
            const char c = chunk_bytes_.at(p);
            if (c == '\n' || (c == '\r' && p < line + longest_ - 1)) {
                return false;
            }
        }
        return true;
    }

    // True when the last line [line, end) has no line end and holds NUL
    // bytes only: what a crash leaves where an append never reached the
    // disk, no line.
    [[nodiscard]] bool is_nul_tail(std::int64_t line, std::int64_t end) const {
        for (std::int64_t p = line; p < end; ++p) {
            if (chunk_bytes_.at(p) != '\0') {
                return false;
            }
        }
        return true;
    }

    lanes_run& run_;
    std::array<turn, 2> turns_;          // of the chunk worked on and of the one held
    std::optional<unsigned> held_slot_;  // the slot whose output waits for its turn
    const std::string& path_;
    std::int64_t from_;
    std::int64_t longest_;
    std::int64_t stretch_;
    held_bytes chunk_bytes_;
};

void write_held_output(lane& l) {
    l.write_held();
}

io_result read_in_lanes(sys::file file, const std::string& path, std::int64_t from, std::int64_t to,
                        unsigned lanes, const lane_work& work, std::size_t longest,
                        std::size_t stretch) {
    if (to <= from) {
        return {};
    }
    const auto step = static_cast<std::int64_t>(stretch);
    lanes_run shared((to - from + step - 1) / step);
    // The lanes' buffers are made here, so that a lane's thread needs no
    // memory of its own.
    std::vector<lane> all;
    all.reserve(lanes);
    for (unsigned index = 0; index < std::max(lanes, 1U); ++index) {
        all.emplace_back(shared, file, path, from, to, longest, stretch);
    }
    if (all.size() == 1) {
        all[0].work_on_chunks(0, work);
        return shared.why_it_ended();
    }
    share_one_heap();
    // The calling thread makes the lanes' threads and waits for them. A
    // thread that a young process makes first is often put on its maker's
    // processor: a lane of the calling thread would then take turns with
    // it, and the lane made first could take the processor before the
    // others are made and read most of the file alone. So the lanes wait
    // until all are made, and the calling thread does no lane of its own.
    // (The wait is a condition variable's: the C++ library's std::latch
    // lost the wake-up now and then in the Windows build.)
    std::vector<std::thread> threads;
    threads.reserve(all.size());
    for (unsigned index = 0; index < all.size(); ++index) {
        try {
            threads.emplace_back([&shared, &all, &work, index] {
                shared.wait_for_start();
                all[index].work_on_chunks(index, work);
            });
        } catch (const std::system_error&) {
            break;  // the lanes there are take all the chunks
        }
    }
    shared.start();
    if (threads.empty()) {
        all[0].work_on_chunks(0, work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return shared.why_it_ended();
}

}  // namespace files
