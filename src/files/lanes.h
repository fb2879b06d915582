// Reading one file on several threads at once, for an operation that
// streams a large file from its start to its end and writes what it makes
// of it in the file's order: each thread copies its own chunks from the
// system and works on them where they landed, so that reading the file
// takes a fraction of the time one thread takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "files/error.h"
#include "files/system.h"

namespace files {

class lanes_run;
class lane;

// The stretch of a file a lane reads at a time, unless told another: small
// enough that a lane's chunk stays in its processor's cache, large enough
// that the turns (below) come at most every few microseconds.
inline constexpr std::size_t lane_stretch = std::size_t{32} * 1024;

// A chunk's place in the order of the output. The work on a chunk runs
// beside the work on other chunks; before it writes anything it waits for
// its turn, which comes once the work on every chunk before it is over.
class turn {
  public:
    // The turn of work that runs alone, in the file's order: it has come.
    turn() = default;

    // Waits for the turn. False when the stream ended before this chunk (a
    // failure, or a line too long, in a chunk before it): its output is
    // dropped.
    [[nodiscard]] bool wait();

    // For work whose output may wait, so that its lane goes on with later
    // chunks: `writer` writes what the work gathered, in the chunk's turn
    // (so wait() is true at once there). Until the writer ran, the work's
    // buffer of slot() stays this chunk's; the lane's next chunk gets the
    // other slot.
    void write_later(std::function<void()> writer);
    // Which of two buffers of its lane the work on this chunk may use, 0 or 1.
    [[nodiscard]] unsigned slot() const { return slot_; }

  private:
    friend class lanes_run;
    friend class lane;
    turn(lanes_run& shared, std::int64_t chunk) : run_(&shared), chunk_(chunk) {}

    lanes_run* run_ = nullptr;
    lane* lane_ = nullptr;  // whose output that waits comes before this chunk's
    std::int64_t chunk_ = 0;
    unsigned slot_ = 0;
    bool waited_ = false;
    bool may_write_ = false;
    std::function<void()> writer_;
};

// The work on one chunk of whole lines: which lane it runs in (0 to the
// number of lanes less one; the chunks of one lane come in the file's
// order), the chunk, and its turn.
using lane_work = std::function<void(unsigned lane, std::string_view chunk, turn& order)>;

// The bytes [from, to) of `file` in lines, as line_reader gives them (see
// readers.h): every line whole, with its line end, split at "\r\n", '\n'
// and a lone '\r'; a last line without a line end; NUL bytes after the last
// line end left out; a line longer than `longest` ending the stream with a
// refusal. The file is cut into stretches of `stretch` bytes, and a chunk
// holds the lines that begin in one stretch, the last of them read on past
// its end. `lanes` threads take the chunks one after another, each calling
// work() on the chunks it took, while the calling thread waits for them
// (one lane is the calling thread itself). What ends the stream (a failure
// to read, a line too long) comes back once every chunk before it was
// worked on; the work on the chunks after it is dropped at its turn.
// Memory is a few stretches a lane, more only for a line longer than a
// stretch.
[[nodiscard]] io_result read_in_lanes(sys::file file, const std::string& path, std::int64_t from,
                                      std::int64_t to, unsigned lanes, const lane_work& work,
                                      std::size_t longest, std::size_t stretch);

}  // namespace files
