// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/document/piece_writer.h"

#include <utility>

namespace vestrel {

// Each value counts 1, plus what it holds. A map with a three-item list and a scalar weighs 1 + (1
// + 3) + 1 = 6 with levels 1, but 1 + 2 = 3 with levels 0, where only its members are counted.
std::size_t piece_weight(const Value& v, std::size_t levels) {
    if (const List* l = v.list()) return 1 + l->size();
    if (const Map* m = v.map()) {
        if (levels == 0) return 1 + m->size();
        std::size_t w = 1;
        for (const Entry& e : *m) w += piece_weight(e.value, levels - 1);
        return w;
    }
    return 1;
}

bool may_cut(const Value& v) {
    if (const Map* m = v.map()) return !m->empty() && v.map_ref().use_count() == 1;
    if (const List* l = v.list()) return !l->empty() && v.list_ref().use_count() == 1;
    return false;
}

PieceWriter::PieceWriter(OutputSink& out, RepeatBudget& budget, unsigned threads, Format format, Redo redo)
    : out_(out), budget_(budget), ahead_(threads), format_(std::move(format)), redo_(std::move(redo)) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PieceWriter::~PieceWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a worker about to sleep cannot miss the wake-up. Pieces still
        // queued are dropped, while one being formatted is finished before join() returns;
        // pending_ must keep it alive until then.
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void PieceWriter::add(std::unique_ptr<Piece> p) {
    if (!in_pieces_) {
        // Back on one thread: what is pending goes first, then this in order.
        while (!pending_.empty()) write_front();
        redo(*p);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue only borrows the piece; pending_ owns it and keeps the output order.
        queue_.push_back(p.get());
    }
    wake_.notify_one();
    pending_.push_back(std::move(p));
    // A few pieces ahead at most: their buffers are the memory this costs.
    while (pending_.size() > std::size_t{ahead_} + 2) write_front();
}

void PieceWriter::add_text(std::string text, std::size_t distinct) {
    auto p = std::make_unique<Piece>();
    p->walked = false;
    p->text = std::move(text);
    p->distinct = distinct;
    // Already done, so it never enters the queue, and write_front() does not wait for it.
    p->state = Piece::kClean;
    pending_.push_back(std::move(p));
}

void PieceWriter::finish() {
    while (!pending_.empty()) write_front();
}

void PieceWriter::write_front() {
    Piece& p = *pending_.front();
    wait(p);
    if (p.state == Piece::kClean) {
        out_.write(p.text);
        budget_.add(p.distinct);
        if (p.walked) {
            // The buffer, to fill again: fresh memory for every piece would
            // cost more in page faults than the formatting saves.
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(p.text));
        }
    } else {
        // From here add() walks new pieces in place. Those already pending still pass through
        // write_front(), and clean ones are written from their buffers.
        in_pieces_ = false;
        redo(p);
    }
    pending_.pop_front();
}

void PieceWriter::redo(const Piece& p) {
    if (p.walked) {
        redo_(p);
    } else {
        out_.write(p.text);
        budget_.add(p.distinct);
    }
}

void PieceWriter::wait(const Piece& p) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Once the state has left kWaiting the worker no longer touches the piece, so the caller may
    // read its text without the lock and then destroy it.
    done_.wait(lock, [&] { return p.state != Piece::kWaiting; });
}

void PieceWriter::work() {
    while (true) {
        Piece* p;
        std::string buffer;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            p = queue_.front();
            queue_.pop_front();
            if (!spare_.empty()) {
                buffer = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        Piece::State state = format(*p, std::move(buffer));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Changing the state under the mutex also publishes the text and count that format()
            // stored without it.
            p->state = state;
        }
        done_.notify_all();
    }
}

Piece::State PieceWriter::format(Piece& p, std::string buffer) const {
    try {
        TextSink sink;
        // Clearing empties a reused buffer but keeps its memory.
        buffer.clear();
        sink.text = std::move(buffer);
        const std::optional<std::size_t> distinct = format_(p, sink);
        // The sink has its own buffer, so its text is complete only after this.
        sink.flush();
        if (!distinct) return Piece::kRedo;
        p.text = std::move(sink.text);
        p.distinct = *distinct;
        return Piece::kClean;
    } catch (...) {
        return Piece::kRedo;  // the walk in order meets it again and reports it
    }
}

}  // namespace vestrel
