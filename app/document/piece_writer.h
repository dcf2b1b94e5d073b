// SPDX-License-Identifier: GPL-3.0-or-later
// Formats a big tree in pieces on several threads for the M3U and JSON
// writers.
//
// A writer's plan cuts the tree into runs of a level's members or items and
// hands them out in order; worker threads format each run into a buffer of
// its own, with a budget of its own, and the calling thread writes the
// buffers to the sink in order. A piece that failed, or met a node held more
// than once (whose repeats only a walk in order counts right), is written
// again on the calling thread in its place, and everything after it in
// order: so the bytes, and where an error stops them, are those of the walk
// on one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/document/output_sink.h"
#include "app/document/repeat_budget.h"
#include "app/document/value.h"

namespace vestrel {

// Collects what a piece writes.
class TextSink : public OutputSink {
public:
    std::string text;

protected:
    void write_out(const char* data, std::size_t n) override { text.append(data, n); }
};

// Levels a plan walks down into; below them a piece is a whole value.
constexpr std::size_t kPlanLevels = 4;

// How much a value holds: its members and items, without looking inside a
// sequence's items (records: looking would touch them all) or below levels.
std::size_t piece_weight(const Value& v, std::size_t levels);

// A level a plan may cut: not empty and held once (a node held more than once
// is left to the walk in order, see above).
bool may_cut(const Value& v);

// One run of the walk. A writer derives its own with what its walk needs.
struct Piece {
    virtual ~Piece() = default;

    bool walked = true;        // false: bytes and counts the plan made itself
    std::string text;          // the output, once done
    std::size_t distinct = 0;  // what the walk in order would have counted for it
    enum State { kWaiting, kClean, kRedo } state = kWaiting;
};

class PieceWriter {
public:
    // Walks a piece on a worker thread into out, with a budget of its own.
    // Returns what the budget counted, or nothing when it met a node held more
    // than once; what it throws sends the piece back to the calling thread.
    using Format = std::function<std::optional<std::size_t>(const Piece&, OutputSink& out)>;
    // Walks a piece in place on the calling thread, with the real budget.
    using Redo = std::function<void(const Piece&)>;

    // budget is the walk in order's; out and budget must outlive this.
    PieceWriter(OutputSink& out, RepeatBudget& budget, unsigned threads, Format format, Redo redo);
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // The next run in order, to format on a worker (or in place, once a piece
    // has gone back to the calling thread).
    void add(std::unique_ptr<Piece> p);
    // Bytes the plan wrote itself and what they count, next in order.
    void add_text(std::string text, std::size_t distinct);
    // Writes everything still pending.
    void finish();

private:
    void write_front();
    void redo(const Piece& p);
    void wait(const Piece& p);
    void work();
    Piece::State format(Piece& p, std::string buffer) const;

    OutputSink& out_;
    RepeatBudget& budget_;
    const unsigned ahead_;
    const Format format_;
    const Redo redo_;
    bool in_pieces_ = true;
    std::deque<std::unique_ptr<Piece>> pending_;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Piece*> queue_;
    std::vector<std::string> spare_;
    bool stop_ = false;
    std::vector<std::thread> threads_;  // joined by the destructor, before the pieces go
};

}  // namespace vestrel
